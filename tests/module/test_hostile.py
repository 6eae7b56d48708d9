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
            if armed:  # only inside attempt(), once each
                armed = False
                raise KeyboardInterrupt
        def attempt():
            global armed
            try:
                armed = True
                for i in range(10**7):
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
}


@pytest.mark.parametrize("name", REPRODUCTIONS)
def test_hostile_code_gets_exceptions_not_crashes(name):
    script, expected = REPRODUCTIONS[name]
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
