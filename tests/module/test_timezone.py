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


def test_clear_cache_reads_files_again_and_keeps_values_made_before(tmp_path):
    """A zone file replaced and a key added after their first use are seen
    after clear_cache; values made before keep the zone they were made with."""
    (tmp_path / "Test").mkdir()
    zone_path = tmp_path / "Test" / "Zone"
    zone_path.write_bytes(open(PARIS_FILE, "rb").read())
    tokyo = open(PARIS_FILE.replace("Europe/Paris", "Asia/Tokyo"), "rb").read()
    out = run_child(f"""
        import gc, pickle
        from quorvane import DateTime, TimeZone, TimeZoneNotFoundError
        t = DateTime.parse("2024-07-01T00:00:00Z")
        zone = TimeZone("Test/Zone")
        value = t.to_zone("Test/Zone")
        other = TimeZone("Europe/Paris")
        try:
            TimeZone("Test/New")
        except TimeZoneNotFoundError:
            print("missing")
        with open({str(zone_path)!r}, "wb") as f:
            f.write({tokyo!r})
        with open({str(zone_path)!r}.replace("Zone", "New"), "wb") as f:
            f.write({tokyo!r})
        # Remembered until cleared: the old data, and the miss.
        print(TimeZone("Test/Zone") is zone, TimeZone("Test/Zone").offset_at(t).as_seconds())
        try:
            TimeZone("Test/New")
        except TimeZoneNotFoundError:
            print("still missing")
        TimeZone.clear_cache(only_keys=iter(["Test/Zone", "Test/New", "Not/Loaded"]))
        print(TimeZone("Europe/Paris") is other)
        reloaded = TimeZone("Test/Zone")
        print(reloaded is zone, reloaded.offset_at(t).as_seconds(),
              TimeZone("Test/New").offset_at(t).as_seconds())
        # The values made before, once nothing else holds their zone.
        del zone
        gc.collect()
        print(value.offset.as_seconds(), str(value), value.zone.offset_at(t).as_seconds())
        again = pickle.loads(pickle.dumps(value))
        print(again == value, hash(again) == hash(value), again.offset.as_seconds())
        TimeZone.clear_cache()
        print(TimeZone("Europe/Paris") is other, value.zone.key)
    """, env={"PYTHONTZPATH": str(tmp_path)})
    assert out.splitlines() == [
        "missing",
        "True 7200",
        "still missing",
        "True",
        "False 32400 32400",
        "7200 2024-07-01T02:00:00+02:00[Test/Zone] 7200",
        "True True 32400",
        "False Test/Zone",
    ]


def test_only_keys_is_read_once_and_refused_whole():
    """only_keys may be any iterable of strs, read once; a str, an item of
    another type or an iterable that raises is refused with nothing dropped."""
    out = run_child("""
        from quorvane import TimeZone
        paris = TimeZone("Europe/Paris")
        Key = type("Key", (str,), {"__hash__": lambda self: 1 / 0})
        def failing():
            yield "Europe/Paris"
            raise LookupError("stopped")
        for only_keys in ("Europe/Paris", ["Europe/Paris", 1], failing(), 5,
                          ["Europe/Paris", "\\udcff"]):
            try:
                TimeZone.clear_cache(only_keys=only_keys)
            except (TypeError, LookupError, UnicodeEncodeError) as e:
                print(type(e).__name__, e, TimeZone("Europe/Paris") is paris)
        try:
            TimeZone.clear_cache(["Europe/Paris"])
        except TypeError as e:
            print(TimeZone("Europe/Paris") is paris)
        reads = []
        class Once:
            def __iter__(self):
                reads.append(1)
                return iter([Key("Europe/Paris"), "Mars/Base"])
        TimeZone.clear_cache(only_keys=Once())
        print(len(reads), TimeZone("Europe/Paris") is paris)
        TimeZone.clear_cache(only_keys=None)
    """)
    lines = out.splitlines()
    assert lines[0] == ("TypeError TimeZone.clear_cache() only_keys must be an iterable of keys, "
                        "not a str True")
    assert lines[1] == ("TypeError TimeZone.clear_cache() only_keys must hold strs, not 'int' "
                        "(at index 1) True")
    assert lines[2] == "LookupError stopped True"
    assert lines[3].startswith("TypeError") and lines[3].endswith(" True")
    assert lines[4].startswith("UnicodeEncodeError") and lines[4].endswith(" True")
    assert lines[5:] == ["True", "1 False"]


def test_a_miss_is_remembered_among_the_last_few(tmp_path):
    """A key that named no zone is not searched for again until the cache is
    cleared, or eight other missing keys were asked for since (the bound of
    the misses kept)."""
    (tmp_path / "Test").mkdir()
    paris = open(PARIS_FILE, "rb").read()
    out = run_child(f"""
        from quorvane import TimeZone, TimeZoneNotFoundError
        def found(key):
            try:
                TimeZone(key)
                return True
            except TimeZoneNotFoundError as e:
                assert e.args[0].startswith("No time zone found with key " + repr(key)), e
                return False
        def add(key):
            with open({str(tmp_path)!r} + "/" + key, "wb") as f:
                f.write({paris!r})
        print(found("Test/Early"), found("Test/Late"))
        add("Test/Early")
        add("Test/Late")
        for n in range(7):  # nine misses: the least recently asked, Early, is dropped
            found(f"Test/Other{{n}}")
        print(found("Test/Early"), found("Test/Late"))
        TimeZone.clear_cache()
        print(found("Test/Late"))
    """, env={"PYTHONTZPATH": str(tmp_path)})
    assert out.splitlines() == ["False False", "True False", "True"]


def test_values_outlive_a_clear_in_every_use():
    """A zone that only values hold after a clear, also one cleared while a
    value is being made (from an audit hook) or from a finalizer, stays valid
    for every member: run in a child, where a freed zone would crash."""
    out = run_child("""
        import copy, gc, pickle, sys, zoneinfo
        from quorvane import Date, DateTime, Duration, Time, TimeZone, ZonedDateTime
        def hook(event, args):
            if event == "open" and str(args[0]).endswith("Asia/Tokyo"):
                TimeZone.clear_cache()
        sys.addaudithook(hook)
        def clear():
            TimeZone.clear_cache()
            gc.collect()
        class Clearing(str):  # PyPy reads a str subclass through its methods
            def __len__(self):
                clear()
                return str.__len__(self)
            def __str__(self):
                clear()
                return str.__str__(self)
        t = DateTime.parse("2024-07-01T00:00:00Z")
        from_local = ZonedDateTime.from_local(Date(2024, 7, 1), Time(12, 0, 0), "Asia/Kolkata",
                                              disambiguate=Clearing("later"))
        values = [t.to_zone("Asia/Tokyo"), t.to_zone("Europe/Paris"),
                  ZonedDateTime.from_local(Date(2024, 10, 27), Time(2, 30, 0), "Europe/Paris",
                                           disambiguate="later"),
                  ZonedDateTime.parse("2024-07-01T02:00:00+02:00[Europe/Paris]"),
                  ZonedDateTime.from_stdlib(t.to_stdlib().astimezone(
                      zoneinfo.ZoneInfo("America/New_York")))]
        class Clears:
            def __del__(self):
                TimeZone.clear_cache()
        for n in range(200):
            Clears()
            values.append(values[n % 5] + Duration.seconds(n))
            gc.collect()
        TimeZone.clear_cache()
        gc.collect()
        texts = [(str(v), repr(v), v.offset, v.zone.key, v.to_stdlib(), format(v, "%Z"),
                  v.add_days(1), pickle.loads(pickle.dumps(v)) == v, copy.copy(v) == v,
                  hash(v), v.zone.offset_at(t)) for v in values]
        print(texts[0][0], texts[2][0], texts[4][0], len(texts), from_local)
    """)
    assert out.split() == ["2024-07-01T09:00:00+09:00[Asia/Tokyo]",
                           "2024-10-27T02:30:00+01:00[Europe/Paris]",
                           "2024-06-30T20:00:00-04:00[America/New_York]", "205",
                           "2024-07-01T12:00:00+05:30[Asia/Kolkata]"]


def test_zones_made_and_cleared_in_a_loop_are_freed():
    """clear_cache and TimeZone(key) in a loop, each zone held by a value for
    a while: resident memory stays put once the loop has run a while (a zone
    never freed costs its tables, some KiB, each time)."""
    out = run_child("""
        import gc
        from quorvane import DateTime, TimeZone
        t = DateTime.parse("2024-07-01T00:00:00Z")
        def rss_mib():
            with open("/proc/self/statm") as f:
                return int(f.read().split()[1]) * 4096 / 2**20
        def loop(n):
            held = []
            for i in range(n):
                TimeZone.clear_cache(only_keys=["America/Sao_Paulo"])
                held.append(t.to_zone("America/Sao_Paulo"))
                if len(held) > 100:
                    held.clear()
        loop(20000)
        gc.collect()
        before = rss_mib()
        loop(40000)
        gc.collect()
        print(round(rss_mib() - before))
    """)
    assert int(out) < 20, f"grew {out.strip()} MiB over 40000 loads"
