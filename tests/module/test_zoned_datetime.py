"""ZonedDateTime: local times in gaps and folds, arithmetic in exact time and
in calendar days, comparison, RFC 9557 text and the standard library."""
import copy
import datetime as dt
import pickle
import zoneinfo

import pytest

from quorvane import (Date, DateTime, Duration, OffsetDateTime, Time, TimeZone, UtcOffset,
                      ZonedDateTime)
from conftest import siphash13

PARIS = TimeZone("Europe/Paris")


def zoned(text):
    return ZonedDateTime.parse(text)


# Paris springs forward at 2024-03-31T01:00Z (02:00 local becomes 03:00) and
# falls back at 2024-10-27T01:00Z (03:00 local becomes 02:00).
@pytest.mark.parametrize("local, mode, expected", [
    ("2024-03-31T02:30", "compatible", "2024-03-31T03:30:00+02:00[Europe/Paris]"),
    ("2024-03-31T02:30", "later", "2024-03-31T03:30:00+02:00[Europe/Paris]"),
    ("2024-03-31T02:30", "earlier", "2024-03-31T01:30:00+01:00[Europe/Paris]"),
    ("2024-10-27T02:30", "compatible", "2024-10-27T02:30:00+02:00[Europe/Paris]"),
    ("2024-10-27T02:30", "earlier", "2024-10-27T02:30:00+02:00[Europe/Paris]"),
    ("2024-10-27T02:30", "later", "2024-10-27T02:30:00+01:00[Europe/Paris]"),
    ("2024-10-27T03:00", "raise", "2024-10-27T03:00:00+01:00[Europe/Paris]"),
    ("2024-03-31T03:00", "raise", "2024-03-31T03:00:00+02:00[Europe/Paris]"),
    ("2024-03-31T01:59:59.999999999", "raise",
     "2024-03-31T01:59:59.999999999+01:00[Europe/Paris]"),
])
def test_from_local(local, mode, expected):
    day, clock = local.split("T")
    date = Date.parse(day)
    time = Time.parse(clock if clock.count(":") == 2 else clock + ":00")
    assert str(ZonedDateTime.from_local(date, time, PARIS, disambiguate=mode)) == expected
    assert str(ZonedDateTime.from_local(date, time, "Europe/Paris", disambiguate=mode)) == expected


@pytest.mark.parametrize("local, kind", [("2024-03-31T02:00:00", "gap: it does not exist"),
                                         ("2024-10-27T02:59:59", "fold: it is ambiguous")])
def test_raise_names_the_local_time_the_zone_and_the_kind(local, kind):
    value = DateTime.parse(local + "Z")
    with pytest.raises(ValueError) as caught:
        ZonedDateTime.from_local(value.date, value.time, PARIS, disambiguate="raise")
    assert str(caught.value) == f"The local time {local} is in a {kind} in Europe/Paris"


class Text(str):
    def __repr__(self):
        raise AssertionError("the message runs no code of the caller's str")


@pytest.mark.parametrize("mode, error, shown", [
    ("Earlier", ValueError, "'Earlier'"), ("", ValueError, "''"), ("fold", ValueError, "'fold'"),
    (Text("fold"), ValueError, "'fold'"), (0, TypeError, "'int'"), (None, TypeError, "'NoneType'")])
def test_unknown_disambiguate(mode, error, shown, raises):
    choices = "'compatible', 'earlier', 'later' or 'raise'"
    with raises(error, f"ZonedDateTime.from_local(): disambiguate must be {choices}, not {shown}"):
        ZonedDateTime.from_local(Date(2024, 1, 1), Time(0, 0, 0), PARIS, disambiguate=mode)
    with raises(error, f"ZonedDateTime.add_days(): disambiguate must be {choices}, not {shown}"):
        zoned("2024-01-01T00:00:00+01:00[Europe/Paris]").add_days(1, disambiguate=mode)


def test_disambiguate_is_keyword_only(raises):
    with raises(TypeError, "ZonedDateTime.from_local() takes 3 positional arguments but 4 were "
                           "given"):
        ZonedDateTime.from_local(Date(2024, 1, 1), Time(0, 0, 0), PARIS, "earlier")
    with raises(TypeError, "ZonedDateTime.add_days() takes 1 positional arguments but 2 were "
                           "given"):
        zoned("2024-01-01T00:00:00+01:00[Europe/Paris]").add_days(1, "earlier")


def test_exact_and_calendar_arithmetic():
    noon = zoned("2024-03-30T12:00:00+01:00[Europe/Paris]")
    day = Duration.seconds(86400)
    # 24 hours across the change: 13:00 on the wall clock.
    assert str(noon + day) == str(day + noon) == "2024-03-31T13:00:00+02:00[Europe/Paris]"
    assert noon.add_duration(day) == noon + day and (noon + day) - day == noon
    # One calendar day: the same wall clock, 23 hours later.
    assert str(noon.add_days(1)) == "2024-03-31T12:00:00+02:00[Europe/Paris]"
    assert noon.add_days(1) - noon == Duration.seconds(23 * 3600)
    assert noon.add_days(1).difference(noon) == Duration.seconds(23 * 3600)
    assert noon.add_days(1).add_days(-1) == noon and noon.add_days(0) == noon
    # A day that lands in the gap goes as from_local says.
    before_gap = zoned("2024-03-30T02:30:00+01:00[Europe/Paris]")
    assert str(before_gap.add_days(1)) == "2024-03-31T03:30:00+02:00[Europe/Paris]"
    assert (str(before_gap.add_days(1, disambiguate="earlier"))
            == "2024-03-31T01:30:00+01:00[Europe/Paris]")
    with pytest.raises(ValueError, match="gap"):
        before_gap.add_days(1, disambiguate="raise")
    with pytest.raises(ValueError, match="out of range"):
        noon.add_days(2**40)
    with pytest.raises(ValueError, match="out of range"):
        noon + Duration.seconds(2**62)


def test_comparison_and_hash():
    paris = zoned("2024-06-01T14:00:00+02:00[Europe/Paris]")
    berlin = paris.to_zone("Europe/Berlin")
    london = paris.to_zone(TimeZone("Europe/London"))
    later = paris + Duration.nanoseconds(1)
    assert str(london) == "2024-06-01T13:00:00+01:00[Europe/London]"
    # One instant in two zones: not equal, yet neither before the other.
    for other in (berlin, london):
        assert paris != other and not paris < other and not paris > other
        assert paris <= other and paris >= other
        assert paris - other == Duration.nanoseconds(0)
    assert paris < later and later > paris and paris != later
    assert paris == zoned(str(paris)) and hash(paris) == hash(zoned(str(paris)))
    assert len({paris, berlin, london, zoned(str(paris))}) == 3
    assert paris != paris.to_offset_date_time()
    with pytest.raises(TypeError):
        paris < paris.to_offset_date_time()


@pytest.mark.parametrize("text", [
    "2025-10-26T02:30:00+01:00[Europe/Paris]",
    "2025-10-26T02:30:00.000000001+02:00[Europe/Paris]",
    "1900-01-01T00:00:00-04:16:48[America/Argentina/Buenos_Aires]",
    "2024-06-01T12:00:00+00:00[UTC]",
])
def test_hash_is_siphash_of_the_instant_and_the_key(text):
    # The UTC date-time's fields, as DateTime hashes them, then the key.
    x = zoned(text)
    d, t = x.utc.date, x.utc.time
    fields = (d.year.to_bytes(4, "little", signed=True)
              + bytes([d.month, d.day, t.hour, t.minute, t.second])
              + t.nanosecond.to_bytes(4, "little"))
    assert hash(x) == siphash13(fields + x.zone.key.encode())


def test_reading():
    value = zoned("2024-10-27T02:30:00.123456789+01:00[Europe/Paris]")
    assert value.zone is PARIS
    assert value.utc == DateTime.parse("2024-10-27T01:30:00.123456789Z")
    assert value.offset == UtcOffset.from_seconds(3600)
    assert value.date == Date(2024, 10, 27) and value.time == Time(2, 30, 0, 123456789)
    assert value.to_offset_date_time() == OffsetDateTime.parse("2024-10-27T02:30:00.123456789+01:00")
    assert value.unix_timestamp() == 1729992600
    assert value.unix_timestamp_nanos() == 1729992600123456789
    now = ZonedDateTime.now("Asia/Tokyo")
    assert now.zone.key == "Asia/Tokyo"
    assert abs(now.utc.difference(DateTime.now_utc()).total_seconds()) < 60


@pytest.mark.parametrize("text, expected", [
    ("2024-03-31T03:30:00+02:00[Europe/Paris]", None),
    ("2024-03-31T03:30:00.5+02:00[Europe/Paris]", "2024-03-31T03:30:00.5+02:00[Europe/Paris]"),
    ("2024-03-31T01:30:00Z[Europe/Paris]", "2024-03-31T03:30:00+02:00[Europe/Paris]"),
    ("2024-03-31 03:30:00+02:00[Europe/Paris]", "2024-03-31T03:30:00+02:00[Europe/Paris]"),
    # Local mean time before the zone's first change has seconds in its offset.
    ("1890-01-01T00:00:00+00:09:21[Europe/Paris]", None),
    ("1880-01-01T00:00:00-04:56:02[America/New_York]", None),
    ("2024-01-01T00:00:00+00:00[UTC]", None),
    # A critical zone is understood; elective annotations are ignored, and a
    # critical one too when it is the ISO calendar, which every value has.
    ("2024-03-31T03:30:00+02:00[!Europe/Paris]", "2024-03-31T03:30:00+02:00[Europe/Paris]"),
    ("2024-03-31T03:30:00+02:00[Europe/Paris][u-ca=iso8601]",
     "2024-03-31T03:30:00+02:00[Europe/Paris]"),
    ("2024-03-31T03:30:00+02:00[Europe/Paris][!u-ca=iso8601][u-ca=hebrew][x-y=a-b]",
     "2024-03-31T03:30:00+02:00[Europe/Paris]"),
])
def test_parse(text, expected):
    value = zoned(text)
    assert str(value) == (expected or text)
    assert zoned(str(value)) == value
    assert repr(value) == f"ZonedDateTime.parse('{value}')"
    assert eval(repr(value), {"ZonedDateTime": ZonedDateTime}) == value


@pytest.mark.parametrize("text", [
    "2024-03-31T03:30:00+02:00", "2024-03-31T03:30:00+02:00[", "2024-03-31T03:30:00+02:00[]",
    "2024-03-31T03:30:00+02:00Europe/Paris]", "2024-03-31T03:30:00+02:00[Europe/Paris",
    "2024-03-31T03:30:00[Europe/Paris]", "[Europe/Paris]", "2024-03-31T03:30:00+02:00:60[Europe/Paris]",
    "2024-03-31T03:30:00Z:01[Europe/Paris]", "2024-02-30T03:30:00+02:00[Europe/Paris]",
    # No white space around the date-time, and brackets that pair.
    "2024-03-31T03:30:00+02:00 [Europe/Paris]", " 2024-03-31T03:30:00+02:00[Europe/Paris]",
    "2024-03-31T03:30:00+02:00[Europe/Paris] ",
    "2024-03-31T03:30:00+02:00[Europe/Paris]]", "2024-03-31T03:30:00+02:00[[Europe/Paris]",
    "2024-03-31T03:30:00+02:00[Europe/Paris]x",
    # The zone first and once; annotations as key=value, lower-case keys.
    "2024-03-31T03:30:00+02:00[u-ca=iso8601]", "2024-03-31T03:30:00+02:00[u-ca=iso8601][Europe/Paris]",
    "2024-03-31T03:30:00+02:00[Europe/Paris][Europe/Berlin]",
    "2024-03-31T03:30:00+02:00[Europe/Paris][U-CA=iso8601]", "2024-03-31T03:30:00+02:00[Europe/Paris][u-ca=]",
    "2024-03-31T03:30:00+02:00[Europe/Paris][!!u-ca=iso8601]", "2024-03-31T03:30:00+02:00[!]",
    # One flag: the key '!Europe/Paris' would print back as the critical zone 'Europe/Paris'.
    "2024-03-31T03:30:00+02:00[!!Europe/Paris]",
])
def test_parse_refuses_malformed_text(text):
    with pytest.raises(ValueError) as caught:
        zoned(text)
    assert str(caught.value).startswith(f"Invalid zoned datetime string {text!r}. Expected RFC 9557")


@pytest.mark.parametrize("text, error, message", [
    ("2024-03-31T03:30:00+01:00[Europe/Paris]", ValueError,
     "The offset of '2024-03-31T03:30:00+01:00[Europe/Paris]' is not that of Europe/Paris at "
     "that instant (7200 seconds, not 3600)"),
    ("1890-01-01T00:00:00+00:09[Europe/Paris]", ValueError, "561 seconds, not 540"),
    ("2024-03-31T03:30:00+02:00[Mars/Base]", KeyError, "Mars/Base"),
    ("2024-03-31T03:30:00+02:00[../etc/passwd]", ValueError, "Invalid time zone key"),
])
def test_parse_refuses_a_wrong_offset_or_zone(text, error, message):
    with pytest.raises(error) as caught:
        zoned(text)
    assert message in str(caught.value)


@pytest.mark.parametrize("text", ["2024-03-31T03:30:00+02\u2029:00[Europe/Paris]",
                                  "2024-03-31T03:30:00+02\t\t\t:00[Europe/Paris]"])
def test_parse_refuses_white_space_in_the_offset(text):
    with pytest.raises(ValueError, match="Expected RFC 9557"):
        zoned(text)


@pytest.mark.parametrize("text, annotation", [
    ("2024-03-31T03:30:00+02:00[Europe/Paris][!u-ca=hebrew]", "[!u-ca=hebrew]"),
    ("2024-03-31T03:30:00+02:00[!Europe/Paris][foo=bar][!foo=bar]", "[!foo=bar]"),
    # Refused before the zone is looked up.
    ("2024-03-31T03:30:00+02:00[Mars/Base][!u-ca=gregory]", "[!u-ca=gregory]"),
])
def test_parse_refuses_a_critical_annotation_it_does_not_understand(text, annotation):
    with pytest.raises(ValueError) as caught:
        zoned(text)
    assert str(caught.value) == (f"Invalid zoned datetime string {text!r}: its critical "
                                 f"annotation {annotation} is not understood")


def test_parse_many():
    texts = ["2024-03-31T03:30:00+02:00[Europe/Paris]", "2024-01-01T00:00:00-05:00[America/New_York]"]
    assert ZonedDateTime.parse_many(texts) == [zoned(t) for t in texts]
    assert ZonedDateTime.parse_many(iter(texts)) == [zoned(t) for t in texts]
    assert ZonedDateTime.parse_many(()) == []
    with pytest.raises(ValueError, match="not that of Europe/Paris .* at index 1$"):
        ZonedDateTime.parse_many([texts[0], "2024-03-31T03:30:00+01:00[Europe/Paris]"])
    with pytest.raises(TypeError, match="at index 1$"):
        ZonedDateTime.parse_many([texts[0], 3])
    with pytest.raises(TypeError, match="not a single str"):
        ZonedDateTime.parse_many(texts[0])


def test_format():
    summer = zoned("2024-07-01T09:05:03.25+02:00[Europe/Paris]")
    winter = zoned("2024-01-01T09:05:03+01:00[Europe/Paris]")
    assert format(summer, "%Y-%m-%d %H:%M:%S.%f %Z %z") == "2024-07-01 09:05:03.250000 CEST +0200"
    assert f"{winter:%Z}" == "CET" and f"{winter}" == str(winter)
    assert format(zoned("1890-01-01T00:00:00+00:09:21[Europe/Paris]"), "%Z%z") == "LMT+000921"
    with pytest.raises(ValueError, match="unknown directive '%Q'"):
        format(summer, "%Q")
    # The other classes have no zone, and %Z stays unknown to them.
    with pytest.raises(ValueError, match="unknown directive '%Z'"):
        format(summer.to_offset_date_time(), "%Z")


def test_stdlib():
    paris = zoneinfo.ZoneInfo("Europe/Paris")
    second = zoned("2024-10-27T02:30:00+01:00[Europe/Paris]")
    first = zoned("2024-10-27T02:30:00+02:00[Europe/Paris]")
    assert second.to_stdlib() == dt.datetime(2024, 10, 27, 2, 30, tzinfo=paris, fold=1)
    assert second.to_stdlib().fold == 1 and first.to_stdlib().fold == 0
    assert second.to_stdlib().tzinfo is paris
    for value in (first, second):
        assert ZonedDateTime.from_stdlib(value.to_stdlib()) == value
    assert ZonedDateTime.from_stdlib(dt.datetime(2024, 3, 31, 2, 30, tzinfo=paris)) == zoned(
        "2024-03-31T03:30:00+02:00[Europe/Paris]")
    with pytest.raises(TypeError, match="zoneinfo.ZoneInfo"):
        ZonedDateTime.from_stdlib(dt.datetime(2024, 1, 1, tzinfo=dt.timezone.utc))
    with pytest.raises(ValueError):
        ZonedDateTime.from_stdlib(dt.datetime(2024, 1, 1))
    with pytest.raises(ValueError, match="1 to 9999"):
        DateTime.parse("10000-06-01T00:00:00Z").to_zone(PARIS).to_stdlib()


def test_to_zone_and_from_utc():
    instant = DateTime.parse("2024-06-01T12:00:00Z")
    expected = "2024-06-01T08:00:00-04:00[America/New_York]"
    assert str(instant.to_zone("America/New_York")) == expected
    assert str(ZonedDateTime.from_utc(instant, "America/New_York")) == expected
    assert str(OffsetDateTime.from_utc(instant, UtcOffset.from_seconds(3600)).to_zone(
        "America/New_York")) == expected
    assert str(zoned(expected).to_zone("Asia/Kolkata")) == "2024-06-01T17:30:00+05:30[Asia/Kolkata]"
    # The ends of the range: the zone's rules go on, and values keep their instant.
    first = DateTime.parse("-2147483648-01-01T00:00:00Z").to_zone("Asia/Tokyo")
    last = DateTime.parse("2147483647-12-31T23:59:59Z").to_zone("America/New_York")
    assert first.utc.date == Date(-2147483648, 1, 1) and last.offset.as_seconds() in (-18000, -14400)
    beyond = DateTime.parse("2147483647-12-31T23:59:59Z").to_zone("Asia/Tokyo")
    with pytest.raises(ValueError, match="out of range"):
        str(beyond)
    assert pickle.loads(pickle.dumps(beyond)).utc == beyond.utc


def test_copy_and_pickle_keep_the_zone():
    value = zoned("2024-03-31T03:30:00.000000001+02:00[Europe/Paris]")
    assert copy.copy(value) is value and copy.deepcopy(value) is value
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        restored = pickle.loads(pickle.dumps(value, protocol))
        assert restored == value and restored.zone is PARIS
