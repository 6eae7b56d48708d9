"""Every zone of the machine against the standard library's zoneinfo: the
offset at every transition and one second before it, at random instants of
1800-2400, and the instants of local times around every transition under the
four disambiguate modes."""
import datetime as dt
import os
import random
import struct
import zoneinfo
from importlib import resources

import pytest

from quorvane import DateTime, TimeZone, ZonedDateTime, Date, Time

EPOCH = dt.datetime(1970, 1, 1, tzinfo=dt.timezone.utc)
FIRST = int((dt.datetime(1, 1, 2, tzinfo=dt.timezone.utc) - EPOCH).total_seconds())
LAST = int((dt.datetime(9999, 12, 30, tzinfo=dt.timezone.utc) - EPOCH).total_seconds())
YEAR_1800 = int((dt.datetime(1800, 1, 1, tzinfo=dt.timezone.utc) - EPOCH).total_seconds())
YEAR_2100 = int((dt.datetime(2100, 1, 1, tzinfo=dt.timezone.utc) - EPOCH).total_seconds())
YEAR_2400 = int((dt.datetime(2400, 1, 1, tzinfo=dt.timezone.utc) - EPOCH).total_seconds())
MONTH = 30 * 86400
RANDOM_INSTANTS = 60
# Local times tested around each side of a change, in seconds from it: the
# answer changes only at the edges, so each edge is met on both sides, and a
# second drawn from the hour on either side catches what lies between.
AROUND = (-3600, -1800, -1, 0, 1, 1800, 3599)

KEYS = sorted(zoneinfo.available_timezones())


def zone_file(key):
    for directory in zoneinfo.TZPATH:
        path = os.path.join(directory, key)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                return f.read()
    package, _, name = ("tzdata.zoneinfo/" + key).rpartition("/")
    return resources.files(package.replace("/", ".")).joinpath(name).read_bytes()


def file_transitions(data):
    """The transition instants of a TZif file's 64-bit block (or of its only
    block in version 1)."""
    def counts(at):
        return struct.unpack(">6l", data[at + 20:at + 44])
    isut, isstd, leap, times, types, chars = counts(0)
    if data[4] == 0:
        return list(struct.unpack(f">{times}l", data[44:44 + 4 * times]))
    at = 44 + times * 5 + types * 6 + chars + leap * 8 + isstd + isut
    isut, isstd, leap, times, types, chars = counts(at)
    return list(struct.unpack(f">{times}q", data[at + 44:at + 44 + 8 * times]))


def stdlib_offset(zi, t):
    return int((EPOCH + dt.timedelta(seconds=t)).astimezone(zi).utcoffset().total_seconds())


def rule_transitions(zi, start):
    """The changes of offset after start up to 2100, found by bisection on
    zoneinfo's own offsets: they come from the footer's rule."""
    found = []
    t = start
    offset = stdlib_offset(zi, t)
    while t < YEAR_2100:
        nxt = t + MONTH
        nxt_offset = stdlib_offset(zi, nxt)
        if nxt_offset != offset:
            lo, hi = t, nxt  # offset(lo) != offset(hi)
            while hi - lo > 1:
                mid = (lo + hi) // 2
                if stdlib_offset(zi, mid) == offset:
                    lo = mid
                else:
                    hi = mid
            found.append(hi)
        t, offset = nxt, nxt_offset
    return found


def local_naive(seconds):
    return dt.datetime(1970, 1, 1) + dt.timedelta(seconds=seconds)


def check_local(zone, zi, local_seconds):
    naive = local_naive(local_seconds)
    expected = []
    for fold in (0, 1):
        aware = naive.replace(tzinfo=zi, fold=fold)
        expected.append(local_seconds - int(aware.utcoffset().total_seconds()))
    date = Date(naive.year, naive.month, naive.day)
    time = Time(naive.hour, naive.minute, naive.second)
    got = {mode: ZonedDateTime.from_local(date, time, zone, disambiguate=mode).unix_timestamp()
           for mode in ("compatible", "earlier", "later")}
    want = {"compatible": expected[0], "earlier": min(expected), "later": max(expected)}
    assert got == want, (zone.key, naive)
    if expected[0] == expected[1]:
        assert (ZonedDateTime.from_local(date, time, zone, disambiguate="raise").unix_timestamp()
                == expected[0])
    else:
        with pytest.raises(ValueError, match="gap" if expected[0] > expected[1] else "fold"):
            ZonedDateTime.from_local(date, time, zone, disambiguate="raise")


@pytest.mark.parametrize("key", KEYS)
def test_zone_agrees_with_zoneinfo(key):
    zone = TimeZone(key)
    zi = zoneinfo.ZoneInfo(key)
    explicit = [t for t in file_transitions(zone_file(key)) if FIRST < t < LAST]
    start = max(explicit[-1] if explicit else YEAR_1800, YEAR_1800)
    transitions = explicit + rule_transitions(zi, start)
    rng = random.Random(key)
    for t in transitions:
        for instant in (t - 1, t):
            got = zone.offset_at(DateTime.from_unix_timestamp(instant)).as_seconds()
            assert got == stdlib_offset(zi, instant), (key, instant)
        before, after = stdlib_offset(zi, t - 1), stdlib_offset(zi, t)
        value = DateTime.from_unix_timestamp(t).to_zone(zone)
        aware = (EPOCH + dt.timedelta(seconds=t)).astimezone(zi)
        assert format(value, "%Z") == aware.tzname(), (key, t)
        assert ZonedDateTime.parse(str(value)) == value
        for instant in (t - 1, t):
            mine = DateTime.from_unix_timestamp(instant).to_zone(zone).to_stdlib()
            aware = (EPOCH + dt.timedelta(seconds=instant)).astimezone(zi)
            assert (mine.replace(tzinfo=None), mine.utcoffset(), mine.fold) == (
                aware.replace(tzinfo=None), aware.utcoffset(), aware.fold), (key, instant)
        for edge in {t + before, t + after}:
            for d in AROUND + (rng.randrange(-3600, 3600),):
                if FIRST < edge + d - 86400 and edge + d + 86400 < LAST:
                    check_local(zone, zi, edge + d)
    for _ in range(RANDOM_INSTANTS):
        instant = rng.randrange(YEAR_1800, YEAR_2400)
        value = DateTime.from_unix_timestamp(instant).to_zone(key)
        assert value.offset.as_seconds() == stdlib_offset(zi, instant), (key, instant)
        assert ZonedDateTime.parse(str(value)) == value
        aware = (EPOCH + dt.timedelta(seconds=instant)).astimezone(zi)
        mine = value.to_stdlib()
        # The same wall clock, and the fold that gives the same offset.
        assert (mine.replace(tzinfo=None), mine.utcoffset()) == (
            aware.replace(tzinfo=None), aware.utcoffset()), (key, instant)
        assert ZonedDateTime.from_stdlib(aware) == value
