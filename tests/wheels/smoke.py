"""A smoke test of an installed wheel, run by its venv's interpreter from an
empty folder: python smoke.py EXPECTED_VERSION. Exits non-zero on the first
failed check; prints one line of what it found otherwise."""

import datetime
import pickle
import sys
from importlib import metadata
from pathlib import Path

import quorvane
from quorvane import Date, DateTime, Duration, OffsetDateTime, Time, UtcOffset, Weekday

expected_version = sys.argv[1]
location = Path(quorvane.__file__).resolve()
assert location.is_relative_to(Path(sys.prefix).resolve()), f"{location} is not in {sys.prefix}"
assert quorvane.__version__ == expected_version == metadata.version("quorvane"), \
    (quorvane.__version__, expected_version, metadata.version("quorvane"))

files = metadata.distribution("quorvane").files
(license_file,) = [f for f in files if f.name == "LICENSE"]
assert "MIT License" in license_file.read_text()
(stubs,) = [f for f in files if str(f).replace("\\", "/") == "quorvane-stubs/__init__.pyi"]
assert '"""' in stubs.read_text(), "the stubs carry docstrings"

# Every class once, the 128-bit ints both ways, the datetime bridge, pickling
# and the process-independent hash.
d = Date(2024, 2, 29)
assert d.weekday() is Weekday.THURSDAY and str(d.add_days(365)) == "2025-02-28"
assert hash(Date(2024, 1, 15)) == -5449881968594414549
assert Time.parse("09:05:00.25").nanosecond == 250_000_000
big = Duration.nanoseconds(-(2**127))
assert big.total_nanos() == -(2**127) and (-Duration.nanoseconds(2**100)).total_nanos() == -(2**100)
instant = DateTime.parse("2024-01-01T12:00:00Z")
assert instant.unix_timestamp_nanos() == 1_704_110_400 * 10**9
local = OffsetDateTime.from_utc(instant, UtcOffset.from_seconds(19800))
assert str(local) == "2024-01-01T17:30:00+05:30"
assert local.to_stdlib() == datetime.datetime(2024, 1, 1, 12, tzinfo=datetime.timezone.utc)
for value in (d, big, local, Weekday.SUNDAY):
    assert pickle.loads(pickle.dumps(value)) == value
try:
    Date.parse(5)
except TypeError as error:
    assert str(error) == "'int' object is not an instance of 'str'"
else:
    raise AssertionError("Date.parse(5) was accepted")

print(f"quorvane {quorvane.__version__}, LICENSE and stubs installed")
