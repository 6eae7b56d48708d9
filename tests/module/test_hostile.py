"""Hostile Python code that once crashed an interpreter: each reproduction
runs in a child process, so that a crash fails its test and not the run."""
import subprocess
import sys
import textwrap

import pytest

# Each script prints what it saw; the test compares that with what it must be.
REPRODUCTIONS = {
    "new_of_something_else": (
        """
        import pickle
        from quorvane import Date, Duration, Time
        calls = [lambda: Date.__new__(5), lambda: Date.__new__(None), lambda: Date.__new__("x"),
                 lambda: Date.__new__(Time, 1, 2, 3), lambda: Date.__new__(int, 1, 2, 3),
                 lambda: Duration.__new__(5), lambda: Time.__new__(Date, 1, 2, 3),
                 lambda: pickle.loads(b"\\x80\\x04\\x8c\\x08quorvane\\x8c\\x0cDate.__new__\\x93K\\x05\\x85R.")]
        for call in calls:
            try:
                print("made", repr(call()))
            except TypeError as e:
                print("TypeError", e)
        """,
        ["TypeError quorvane.Date.__new__(X): X is not a type object (int)",
         "TypeError quorvane.Date.__new__(X): X is not a type object (NoneType)",
         "TypeError quorvane.Date.__new__(X): X is not a type object (str)",
         "TypeError quorvane.Date.__new__(quorvane.Time): quorvane.Time is not a subtype of quorvane.Date",
         "TypeError quorvane.Date.__new__(int): int is not a subtype of quorvane.Date",
         None,  # CPython's and PyPy's own texts differ for a class without a constructor
         "TypeError quorvane.Time.__new__(quorvane.Date): quorvane.Date is not a subtype of quorvane.Time",
         "TypeError quorvane.Date.__new__(X): X is not a type object (int)"],
    ),
    "recursion_through_a_failed_conversion": (
        """
        from quorvane import Date
        def dive(n):
            try:
                Date("x", 1, 1)
            except TypeError:
                pass
            return dive(n + 1)
        try:
            dive(0)
        except RecursionError:
            print("RecursionError")
        """,
        ["RecursionError"],
    ),
    "weekdays_outlive_their_class_attributes": (
        """
        import gc
        from quorvane import Date, Duration, Weekday
        d = Date(2024, 1, 1)
        for undo in (lambda: setattr(Weekday, "MONDAY", None),
                     lambda: type.__delattr__(Weekday, "MONDAY")):
            try:
                undo()
            except (TypeError, AttributeError):
                pass
        for referent in gc.get_referents(Weekday.__dict__):
            if isinstance(referent, dict) and "MONDAY" in referent:
                referent["MONDAY"] = None
        durations = [Duration.seconds(i) for i in range(100000)]
        gc.collect()
        day = d.weekday()
        print(type(day).__name__, day, day.number_from_monday(), day is Date(2024, 1, 8).weekday())
        """,
        ["Weekday Monday 1 True"],
    ),
    "keyboard_interrupt_while_making_datetime_objects": (
        """
        import datetime, signal
        from quorvane import Duration, UtcOffset
        armed = False
        def interrupt(*args):
            global armed
            if armed:  # only inside attempt()
                armed = False
                raise KeyboardInterrupt
        def attempt():
            global armed
            try:
                # Armed again on every round: an interrupt that does not reach
                # this frame (seen on PyPy on a loaded machine) is raised again
                # at the next tick.
                for i in range(10**7):
                    armed = True
                    UtcOffset.from_seconds(i % 1000 * 7 - 3000).to_stdlib()
                    Duration.microseconds(i).to_stdlib()
            except KeyboardInterrupt:
                return 1
            return 0
        signal.signal(signal.SIGALRM, interrupt)
        signal.setitimer(signal.ITIMER_REAL, 0.0005, 0.0005)
        interrupts = sum(attempt() for _ in range(300))
        signal.setitimer(signal.ITIMER_REAL, 0, 0)
        print("interrupted", interrupts == 300)
        """,
        ["interrupted True"],
    ),
    "offset_whose_days_property_is_hostile": (
        """
        import datetime
        from quorvane import DateTime, OffsetDateTime, UtcOffset
        def zone_returning(days):
            class Delta(datetime.timedelta):
                pass
            Delta.days = property(days)
            class Zone(datetime.tzinfo):
                def utcoffset(self, dt):
                    return Delta(hours=1)
            return Zone()
        def boom(self):
            raise ZeroDivisionError("boom")
        for days in (boom, lambda self: 0.5):
            zone = zone_returning(days)
            timezone = datetime.timezone(type(zone.utcoffset(None))(hours=1))
            calls = [lambda: DateTime.from_stdlib(datetime.datetime(2024, 1, 1, tzinfo=zone)),
                     lambda: OffsetDateTime.from_stdlib(datetime.datetime(2024, 1, 1, tzinfo=zone)),
                     lambda: UtcOffset.from_stdlib(timezone),
                     lambda: DateTime.from_stdlib(datetime.datetime(2024, 1, 1, tzinfo=timezone))]
            for call in calls:
                try:
                    print(call())
                except (ZeroDivisionError, TypeError) as e:
                    print(type(e).__name__)
        """,
        # What datetime itself computes (PyPy), or the property's failure (CPython).
        [{"2023-12-31T23:00:00Z", "ZeroDivisionError"},
         {"2024-01-01T00:00:00+01:00", "ZeroDivisionError"},
         {"+01:00", "ZeroDivisionError"},
         {"2023-12-31T23:00:00Z", "ZeroDivisionError"},
         {"2023-12-31T23:00:00Z", "TypeError"},
         {"2024-01-01T00:00:00+01:00", "TypeError"},
         {"+01:00", "TypeError"},
         {"2023-12-31T23:00:00Z", "TypeError"}],
    ),
    "str_subclass_with_a_lying_length": (
        """
        from quorvane import Date, DateTime, OffsetDateTime, Time
        for claimed in (10, 3, 1000):
            class S(str):
                def __len__(self):
                    return claimed
            print(DateTime.parse(S("2024-01-01T00:00:00Z")),
                  OffsetDateTime.parse(S("2024-01-01T00:00:00+01:00")),
                  Date.parse(S("2024-01-01")), Time.parse(S("12:00:00.5")))
            try:
                DateTime.parse(S("2024-01-01T00:00:00"))
            except ValueError as e:
                print(str(e).split(".")[0])
        """,
        ["2024-01-01T00:00:00Z 2024-01-01T00:00:00+01:00 2024-01-01 12:00:00.5",
         "Invalid datetime string '2024-01-01T00:00:00'"] * 3,
    ),
    "numpy_empty_replaced_before_a_column_call": (
        """
        import numpy
        from quorvane import Date, DateTime
        real = numpy.empty
        fakes = {"too short": lambda n, dtype=None: real(1, dtype),
                 "too long": lambda n, dtype=None: real(n + 5, dtype),
                 "of bytes": lambda n, dtype=None: real(n, "u1"),
                 "read-only": lambda n, dtype=None: numpy.broadcast_to(real(1, dtype), (n,)),
                 "a list": lambda n, dtype=None: [0] * n,
                 "two dimensions": lambda n, dtype=None: real((n, 1), dtype),
                 "wrapped": lambda n, dtype=None: real(n, dtype)}
        texts = ["2024-01-15T12:00:00Z"] * 3000
        # Replaced before the first column call, which keeps what it finds.
        current = [real]
        numpy.empty = lambda n, dtype=None: current[0](n, dtype)
        for name, fake in fakes.items():
            current[0] = fake
            for call in (lambda: DateTime.parse_array(texts),
                         lambda: DateTime.parse_array(numpy.array(texts)),
                         lambda: Date.parse_array(numpy.array([t[:10].encode() for t in texts]))):
                try:
                    got = call()
                    print(name, len(got), str(got[0]), str(got[-1]))
                except TypeError as e:
                    print(name, "TypeError", e)
        """,
        [f"{name} TypeError {method}() needs numpy.empty(3000, int64) to return a writable array "
         f"of 3000 int64 items; it returned {what}"
         for name, what in (("too short", "one of 1 items"), ("too long", "one of 3005 items"),
                            ("of bytes", "one of 3000 items of 1 bytes"),
                            ("read-only", "one that cannot be written"),
                            ("a list", "a 'list'"),
                            ("two dimensions", "one of 2 dimensions"))
         for method in ("DateTime.parse_array", "DateTime.parse_array", "Date.parse_array")]
        + ["wrapped 3000 2024-01-15T12:00:00.000000000 2024-01-15T12:00:00.000000000"] * 2
        + ["wrapped 3000 2024-01-15 2024-01-15"],
    ),
    "numpy_empty_that_changes_the_values_to_array_reads": (
        """
        import numpy
        from quorvane import Date, DateTime
        real = numpy.empty
        change = [None]
        def empty(n, dtype=None):
            change[0]()
            return real(n, dtype)
        # Replaced before the first column call, which keeps what it finds.
        numpy.empty = empty
        for cls in (Date, DateTime):
            one = cls.from_array(numpy.array(["2024-01-15"], "datetime64[D]"))[0]
            for name, how in (("shrunk", lambda v: v.__delitem__(slice(1000, None))),
                              ("grown", lambda v: v.extend([one] * 10)),
                              ("replaced", lambda v: v.__setitem__(2999, "x"))):
                values = [one] * 3000
                change[0] = lambda: how(values)
                try:
                    print(name, len(cls.to_array(values)))
                except (RuntimeError, TypeError) as e:
                    print(name, type(e).__name__, e)
        """,
        [line for cls in ("Date", "DateTime")
         for line in ("shrunk RuntimeError values changed size during the call",
                      "grown RuntimeError values changed size during the call",
                      f"replaced TypeError 'str' object is not an instance of '{cls}' at index 2999")],
    ),
    "list_subclass_whose_methods_disagree_with_its_elements": (
        """
        from quorvane import Date
        texts = ["2024-01-15"] * 5000 + ["2024-02-29"]
        def claims(length):
            class L(list):
                def __len__(self):
                    return length()
            return L
        def fails():
            raise KeyError("len")
        class Sliced(list):
            def __getitem__(self, index):
                return ["1999-01-01"] * 10000 if isinstance(index, slice) else "1999-01-01"
        kinds = [claims(lambda: 10**7), claims(lambda: 1), claims(fails), Sliced]
        for kind in kinds:
            for given in (kind(texts), kind(t + "x" if i == 4000 else t for i, t in enumerate(texts))):
                try:
                    got = Date.parse_many(given)
                    print(len(got), sorted(set(map(str, got))))
                except ValueError as e:
                    print(e)
        """,
        ["5001 ['2024-01-15', '2024-02-29']",
         "Invalid date string: InvalidDate at index 4000"] * 4,
    ),
    "str_subclass_with_a_lying_length_in_a_column_and_a_pattern": (
        """
        from quorvane import Date, DateTime, OffsetDateTime
        texts = []
        class S(str):
            def __len__(self):
                texts.clear()  # frees the elements of the list being read
                return 400
        line = "2024-01-15T12:00:00+01:00\\n"  # as readlines() gives: read element by element
        texts[:] = [S(line)] + [line] * 5000 + [S(line.strip())]
        got = OffsetDateTime.parse_many(texts)
        print(len(got), sorted(set(map(str, got))))
        texts[:] = [S(line)] + [line] * 5000
        print(str(DateTime.format_array(OffsetDateTime.parse_array(texts))[-1]))
        for claimed in (5, 3, 10**6):
            class P(str):
                def __len__(self):
                    return claimed
            print(repr(format(Date(2024, 1, 1), P("%Y"))), repr(format(Date(2024, 1, 1), P("%Y-%m-%d!"))),
                  repr(Date.parse_format(P("2024-01-02"), P("%Y-%m-%d"))))  # two copies in one call
        """,
        ["5002 ['2024-01-15T12:00:00+01:00']", "2024-01-15T11:00:00Z"]
        + ["'2024' '2024-01-01!' Date(year=2024, month=1, day=2)"] * 3,
    ),
    "type_whose_qualname_is_not_a_str": (
        """
        from quorvane import Date, DateTime, Time
        class Meta(type):
            def __getattribute__(cls, name):
                return 5 if name == "__qualname__" else type.__getattribute__(cls, name)
        class X(metaclass=Meta):
            pass
        for call in (lambda: Date.parse_many([X()]), lambda: DateTime(X(), Time(0, 0, 0)),
                     lambda: DateTime(Date(2024, 1, 1), X())):
            try:
                call()
            except TypeError as e:
                print(e)
        """,
        ["'X' object is not an instance of 'str' at index 0",
         "'X' object is not an instance of 'Date'", "'X' object is not an instance of 'Time'"],
    ),
    "zone_argument_whose_type_has_a_qualname_of_anything": (
        """
        from quorvane import Date, DateTime, OffsetDateTime, Time, ZonedDateTime
        dt = DateTime(Date(2024, 1, 1), Time(12, 0, 0))
        odt = OffsetDateTime.parse("2024-01-01T12:00:00+01:00")
        for qualname in (2**70, [1] * 100, object(), 5, None):
            class Meta(type):
                def __getattribute__(cls, name, qualname=qualname):
                    return qualname if name == "__qualname__" else type.__getattribute__(cls, name)
            class X(metaclass=Meta):
                pass
            for call in (lambda: ZonedDateTime.from_utc(dt, X()), lambda: dt.to_zone(X()),
                         lambda: odt.to_zone(X()), lambda: ZonedDateTime.now(X()),
                         lambda: ZonedDateTime.from_local(Date(2024, 1, 1), Time(0, 0, 0), X())):
                try:
                    call()
                except TypeError as e:
                    print(e)
        """,
        ["'X' object is neither a TimeZone nor a str"] * 25,
    ),
    "numpy_arrays_of_either_byte_order": (
        """
        import sys
        import numpy
        from quorvane import Date, DateTime
        other = ">" if sys.byteorder == "little" else "<"
        for order in ("=", other):
            nanos = numpy.array(["2024-01-02T03:04:05.123456789", "1969-12-31T23:59:59"],
                                dtype=order + "M8[ns]")
            days = numpy.array(["2024-01-02", "1900-03-01"], dtype=order + "M8[D]")
            texts = numpy.array(["2024-01-02", "1900-03-01"], dtype=order + "U10")
            print(DateTime.format_array(nanos), Date.format_array(days),
                  Date.format_array(Date.parse_array(texts)),
                  DateTime.format_array(DateTime.parse_array(numpy.array(
                      ["2024-01-02T03:04:05Z"], dtype=order + "U20"))))
        """,
        ["['2024-01-02T03:04:05.123456789Z', '1969-12-31T23:59:59Z'] ['2024-01-02', '1900-03-01'] "
         "['2024-01-02', '1900-03-01'] ['2024-01-02T03:04:05Z']"] * 2,
    ),
    "numpy_column_written_by_another_thread_while_parsed": (
        """
        import threading, time
        import numpy
        from quorvane import DateTime
        good, bad = "2024-01-15T12:00:00Z", "2024-01-15T12:00:00X"
        expected = {("ValueError", f"Invalid datetime string '{bad}'. Expected format: "
                     f"YYYY-MM-DDTHH:MM:SS[.fffffffff]Z at index {i}") for i in (99999, 50000, 70000)}
        # U items are decoded into a buffer of the module's before they are
        # parsed; S items are parsed where they lie, in the caller's memory.
        for good_item, bad_item in ((good, bad), (good.encode(), bad.encode())):
            column = numpy.array([good_item] * 100000)
            stop = False
            def write():
                while not stop:
                    for i in (99999, 50000, 70000):
                        column[i] = bad_item
                        column[i] = good_item
            writer = threading.Thread(target=write)
            writer.start()
            faults = set()
            end = time.monotonic() + 2
            try:
                while time.monotonic() < end:
                    try:
                        DateTime.parse_array(column)
                    except BaseException as e:
                        faults.add((type(e).__name__, str(e)))
            finally:
                stop = True
                writer.join()
            print(sorted(faults - expected))
        """,
        ["[]", "[]"],
    ),
    "column_item_that_cannot_be_encoded": (
        """
        import sys
        from quorvane import Date, DateTime
        for call in (lambda: Date.parse_many(["2024-01-15", "2024-01-16", "\\ud800"]),
                     lambda: DateTime.parse_array(["2024-01-15T00:00:00Z"] * 2 + ["x\\udfff"])):
            try:
                call()
            except UnicodeEncodeError as e:
                print(str(e).endswith(" at index 2"), getattr(e, "__notes__", None))
        """,
        ["True None"] * 2,
    ),
}


@pytest.mark.parametrize("name", REPRODUCTIONS)
def test_hostile_code_gets_exceptions_not_crashes(name):
    script, expected = REPRODUCTIONS[name]
    if "import numpy" in script:
        pytest.importorskip("numpy")
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True,
                            text=True, timeout=300)
    assert result.returncode == 0, result.stderr[-2000:]
    lines = result.stdout.splitlines()
    assert len(lines) == len(expected), result.stdout
    for line, want in zip(lines, expected):
        if isinstance(want, set):
            assert line in want
        elif want is None:
            assert line.startswith("TypeError ")
        else:
            assert line == want
