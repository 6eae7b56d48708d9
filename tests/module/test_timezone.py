"""TimeZone: keys found as zoneinfo finds them, refused as it refuses them,
one object per key, and no file read outside the search path."""
import copy
import os
import pickle
import subprocess
import sys
import textwrap
import zoneinfo

import pytest

import quorvane
from quorvane import DateTime, TimeZone, TimeZoneNotFoundError, UtcOffset
from conftest import IS_PYPY, siphash13

PARIS_FILE = next(os.path.join(d, "Europe/Paris") for d in zoneinfo.TZPATH
                  if os.path.isfile(os.path.join(d, "Europe/Paris")))


def run_child(code, env=None):
    """Runs code in a fresh interpreter, whose zone cache is empty."""
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                            text=True, timeout=120, env={**os.environ, **(env or {})})
    assert result.returncode == 0, result.stderr
    return result.stdout


def test_one_object_per_key():
    paris = TimeZone("Europe/Paris")
    assert TimeZone(key="Europe/Paris") is paris
    assert copy.copy(paris) is paris and copy.deepcopy(paris) is paris
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        assert pickle.loads(pickle.dumps(paris, protocol)) is paris
    # A str subclass names the same zone as the plain str.
    assert TimeZone(type("Key", (str,), {})("Europe/Paris")) is paris
    # Another key for the same data is another zone, as for ZoneInfo.
    assert TimeZone("Etc/UTC") is not TimeZone("UTC")
    assert {paris, TimeZone("Europe/Paris")} == {paris}


@pytest.mark.parametrize("key", ["UTC", "Europe/Paris", "America/Argentina/Buenos_Aires"])
def test_hash_is_siphash_of_the_key(key):
    assert hash(TimeZone(key)) == siphash13(key.encode())


def test_hashes_are_the_same_in_every_process():
    # Each child hashes str differently; the values' hashes must not follow.
    code = """
        import quorvane as q
        print(hash(q.TimeZone("Europe/Paris")),
              hash(q.ZonedDateTime.parse("2025-10-26T02:30:00+01:00[Europe/Paris]")))
    """
    outputs = {run_child(code, {"PYTHONHASHSEED": seed}) for seed in ("1", "2", "random")}
    assert len(outputs) == 1, outputs


def test_reading():
    paris = TimeZone("Europe/Paris")
    assert paris.key == "Europe/Paris" == str(paris)
    assert repr(paris) == "TimeZone('Europe/Paris')"
    assert eval(repr(paris), {"TimeZone": TimeZone}) is paris
    winter = DateTime.parse("2024-01-15T12:00:00Z")
    summer = DateTime.parse("2024-07-15T12:00:00Z")
    assert paris.offset_at(winter) == UtcOffset.from_seconds(3600)
    assert paris.offset_at(utc=summer) == UtcOffset.from_seconds(7200)
    with pytest.raises(TypeError, match="not an instance of 'DateTime'"):
        paris.offset_at("2024-01-15T12:00:00Z")


def test_stdlib_conversions():
    paris = TimeZone("Europe/Paris")
    assert paris.to_stdlib() is zoneinfo.ZoneInfo("Europe/Paris")
    assert TimeZone.from_stdlib(zoneinfo.ZoneInfo("Europe/Paris")) is paris
    with open(PARIS_FILE, "rb") as f:
        keyless = zoneinfo.ZoneInfo.from_file(f)
    with pytest.raises(ValueError, match="has no key"):
        TimeZone.from_stdlib(keyless)
    with pytest.raises(TypeError, match="zoneinfo.ZoneInfo"):
        TimeZone.from_stdlib("Europe/Paris")
    assert TimeZone.available() == zoneinfo.available_timezones()


@pytest.mark.parametrize("key, error, message", [
    ("../../etc/passwd", ValueError, "not a normalized relative path"),
    ("/etc/localtime", ValueError, "absolute path"),
    ("Europe/../../x", ValueError, "not a normalized relative path"),
    ("Europe/./Paris", ValueError, "not a normalized relative path"),
    ("Europe//Paris", ValueError, "not a normalized relative path"),
    ("Europe/Paris/", ValueError, "not a normalized relative path"),
    ("..", ValueError, "not a normalized relative path"),
    ("", ValueError, "empty"),
    ("Europe/Pa\0ris", ValueError, "NUL"),
    ("Europe", TimeZoneNotFoundError, "No time zone found with key 'Europe'"),
    ("Mars/Olympus_Mons", TimeZoneNotFoundError, "No time zone found with key 'Mars/Olympus_Mons'"),
    ("x" * 5000, TimeZoneNotFoundError, "No time zone found"),
])
def test_refused_keys(key, error, message):
    with pytest.raises(error, match=message):
        TimeZone(key)
    # Refused the same way where a zone is taken as a key.
    with pytest.raises(error, match=message):
        DateTime.parse("2024-01-01T00:00:00Z").to_zone(key)


def test_not_found_is_a_key_error_naming_the_search_path():
    assert issubclass(TimeZoneNotFoundError, KeyError)
    assert "TimeZoneNotFoundError" not in quorvane.__all__
    with pytest.raises(KeyError) as caught:
        TimeZone("Mars/Olympus_Mons")
    for directory in zoneinfo.TZPATH:
        assert directory in str(caught.value)


@pytest.mark.parametrize("argument, message", [
    (3, "'int' object is neither a TimeZone nor a str"),
    (None, "'NoneType' object is neither a TimeZone nor a str"),
    (zoneinfo.ZoneInfo("Europe/Paris"), "'ZoneInfo' object is neither"),
])
def test_zone_arguments_of_other_types(argument, message):
    with pytest.raises(TypeError, match=message):
        DateTime.parse("2024-01-01T00:00:00Z").to_zone(argument)
    with pytest.raises(TypeError):
        TimeZone(argument)


def test_search_path_files(tmp_path):
    """PYTHONTZPATH comes first; directories, FIFOs and huge files are never
    read; a file that is not a zone is a clear error; tzdata comes last."""
    own = tmp_path / "own"
    (own / "Test").mkdir(parents=True)
    (own / "Test" / "Zone").write_bytes(open(PARIS_FILE, "rb").read())
    (own / "Test" / "Text").write_text("not a zone\n")
    (own / "Test" / "Empty").write_bytes(b"")
    (own / "Test" / "Dir").mkdir()
    os.mkfifo(own / "Test" / "Fifo")
    with open(own / "Test" / "Huge", "wb") as f:  # sparse: no disk is used
        f.truncate(2 ** 31)
    out = run_child("""
        import quorvane, zoneinfo
        from quorvane import TimeZone, TimeZoneNotFoundError, DateTime
        t = DateTime.parse("2024-07-01T00:00:00Z")
        print(TimeZone("Test/Zone").offset_at(t).as_seconds())
        for key in ("Test/Text", "Test/Empty", "Test/Huge", "Test/Dir", "Test/Fifo"):
            try:
                TimeZone(key)
            except (ValueError, TimeZoneNotFoundError) as e:
                print(key, type(e).__name__, e)
        try:
            import tzdata
        except ImportError:
            print("no tzdata")
        else:
            print(TimeZone("Europe/Paris").offset_at(t).as_seconds())
    """, env={"PYTHONTZPATH": str(own)})
    lines = out.splitlines()
    assert lines[0] == "7200"
    assert lines[1].startswith("Test/Text ValueError Invalid time zone file") and "NotTzif" in lines[1]
    assert lines[2].startswith("Test/Empty ValueError Invalid time zone file")
    assert lines[3].startswith("Test/Huge ValueError") and "2147483648 bytes" in lines[3]
    assert lines[4].startswith("Test/Dir TimeZoneNotFoundError")
    assert lines[5].startswith("Test/Fifo TimeZoneNotFoundError")
    # Paris is not in the one directory of the path: found in tzdata, if any.
    assert lines[6] in ("7200", "no tzdata")


def test_paths_that_are_no_file_are_passed_over_as_zoneinfo_does(tmp_path):
    """A directory of the search path where the key's path is no regular file
    to os.path.isfile, whatever stat's error (a symlink loop, a dangling link,
    a file where a directory should be), is passed over for the next one."""
    # Each fault at <first>/<name>, the key <name>/Zone, a zone at <second>/<name>/Zone.
    faults = {
        "loop": lambda at: at.mkdir() or os.symlink("Zone", at / "Zone"),
        "loop_in_directory": lambda at: os.symlink(at.name, at),
        "dangling": lambda at: at.mkdir() or os.symlink("Nowhere", at / "Zone"),
        "file_for_directory": lambda at: at.write_text("x"),
        "directory": lambda at: (at / "Zone").mkdir(parents=True),
    }
    data = open(PARIS_FILE, "rb").read()
    first, second = tmp_path / "first", tmp_path / "second"
    first.mkdir()
    for name, make_fault in faults.items():
        make_fault(first / name)
        (second / name).mkdir(parents=True)
        (second / name / "Zone").write_bytes(data)
    out = run_child(f"""
        import zoneinfo
        from quorvane import DateTime, TimeZone
        t = DateTime.parse("2024-07-01T00:00:00Z")
        for name in {sorted(faults)!r}:
            key = name + "/Zone"
            stdlib = zoneinfo.ZoneInfo(key).utcoffset(t.to_stdlib()).total_seconds()
            print(name, int(stdlib), TimeZone(key).offset_at(t).as_seconds())
    """, env={"PYTHONTZPATH": f"{first}:{second}"})
    assert out.splitlines() == [f"{name} 7200 7200" for name in sorted(faults)]


def test_no_file_outside_the_search_path_is_opened(tmp_path):
    outside = tmp_path / "secret"
    outside.write_text("not for keys\n")
    out = run_child(f"""
        import os, sys, zoneinfo
        opened = []
        sys.addaudithook(lambda event, args: opened.append(args[0])
                         if event == "open" and isinstance(args[0], str) else None)
        from quorvane import TimeZone
        keys = ["../../etc/passwd", "/etc/localtime", "Europe/../../x", "", "a\\0b",
                "../secret", "{outside}", "..", "Mars/Base", "Europe/Paris"]
        for key in keys:
            try:
                TimeZone(key)
            except (ValueError, KeyError):
                pass
        try:
            import tzdata
            roots = list(zoneinfo.TZPATH) + [os.path.join(os.path.dirname(tzdata.__file__),
                                                          "zoneinfo")]
        except ImportError:
            roots = list(zoneinfo.TZPATH)
        zone_opens = [p for p in opened if not p.endswith((".py", ".pyc", ".so")) and
                      "__pycache__" not in p and "site-packages/tzdata/__init__" not in p]
        print(len(zone_opens) > 0)
        for path in zone_opens:
            assert any(path.startswith(root + "/") for root in roots), path
            assert ".." not in path.split("/")[len(path.split("/")) - 2:], path
            assert os.path.normpath(path) == path, path
        print("ok")
    """, env={"PYTHONTZPATH": str(tmp_path)})
    assert out.split() == ["True", "ok"]


def test_threads_share_the_cache():
    """Threads load the same keys at once, in a fresh process: every thread
    gets the one object per key and the offsets of a single-threaded run."""
    out = run_child("""
        import sys, threading, zoneinfo
        from quorvane import DateTime, TimeZone
        sys.setswitchinterval(1e-6)
        keys = sorted(zoneinfo.available_timezones())[:120]
        instants = [DateTime.from_unix_timestamp(t) for t in range(-2**31, 2**32, 2**26)]
        results = [None] * 8
        barrier = threading.Barrier(8)
        def work(n):
            barrier.wait()
            order = keys if n % 2 else keys[::-1]
            results[n] = {k: (id(TimeZone(k)), [TimeZone(k).offset_at(t).as_seconds()
                                                for t in instants]) for k in order}
        threads = [threading.Thread(target=work, args=(n,)) for n in range(8)]
        for t in threads: t.start()
        for t in threads: t.join()
        expected = {k: (id(TimeZone(k)), [
            int(t.to_stdlib().astimezone(zoneinfo.ZoneInfo(k)).utcoffset().total_seconds())
            for t in instants]) for k in keys}
        print(all(r == expected for r in results))
    """)
    assert out.strip() == "True"


@pytest.mark.skipif(not IS_PYPY, reason="only PyPy's object.__new__ makes such an instance")
def test_zeroed_instance_is_refused():
    made = object.__new__(TimeZone)
    for call in (lambda: made.key, lambda: str(made), lambda: pickle.dumps(made),
                 lambda: made.offset_at(DateTime.parse("2024-01-01T00:00:00Z")),
                 lambda: DateTime.parse("2024-01-01T00:00:00Z").to_zone(made)):
        with pytest.raises(ValueError, match="not made by TimeZone"):
            call()


def test_audit_hooks_that_raise_or_load_zones_themselves():
    """A hook that refuses the open leaves nothing cached; one that loads
    zones, even the one being loaded, gets them or a clean error."""
    out = run_child("""
        import sys
        from quorvane import TimeZone
        state = {"refuse": True, "nested": None}
        def hook(event, args):
            if event != "open" or not str(args[0]).endswith(("Asia/Tokyo", "Asia/Seoul")):
                return
            if state["refuse"]:
                raise PermissionError("refused by the hook")
            if state["nested"] is None:
                state["nested"] = "running"
                state["nested"] = TimeZone("Asia/Seoul") is TimeZone("Asia/Seoul")
        sys.addaudithook(hook)
        try:
            TimeZone("Asia/Tokyo")
        except PermissionError as e:
            print("refused", e)
        state["refuse"] = False
        tokyo = TimeZone("Asia/Tokyo")
        print(tokyo is TimeZone("Asia/Tokyo"), state["nested"], tokyo.key)
    """)
    assert out.splitlines() == ["refused refused by the hook", "True True Asia/Tokyo"]
