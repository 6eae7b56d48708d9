"""First use of every class from many threads at once, in a fresh process.

Each thread but one runs the module's execution on its own module object
made from the extension (the import lock does not serialise that), the other
imports it; then each makes a value of every class.
A collection callback that sleeps lets other threads in while a type is
being made, which is when two threads could each make one. Afterwards every
class must have exactly one type object, the one every value has.
"""
import json
import subprocess
import sys

import pytest

from conftest import IS_PYPY

SCRIPT = r"""
import gc, importlib, importlib.util, json, sys, threading, time

THREADS = 8
origin = importlib.util.find_spec("quorvane").origin
barrier = threading.Barrier(THREADS)
seen = [None] * THREADS

executing = threading.local()

def prepare(i):
    # Everything but the execution itself is done before the threads meet.
    if i == 0:
        return lambda: importlib.import_module("quorvane")
    spec = importlib.util.spec_from_file_location("quorvane", origin)
    module = importlib.util.module_from_spec(spec)
    def load():
        executing.now = True
        try:
            spec.loader.exec_module(module)
        finally:
            executing.now = False
        return module
    return load

def values(q):
    date = q.Date(2024, 1, 15)
    time_of_day = q.Time(12, 30, 0)
    utc = q.DateTime(date, time_of_day)
    offset = q.UtcOffset.from_seconds(3600)
    return {
        "Weekday": [date.weekday(), q.Weekday.MONDAY],
        "Date": [date, q.Date.parse("2024-01-15"), utc.date],
        "Time": [time_of_day, utc.time],
        "Duration": [q.Duration.seconds(1), utc.difference(utc)],
        "DateTime": [utc, q.DateTime.now_utc()],
        "UtcOffset": [offset],
        "OffsetDateTime": [q.OffsetDateTime.from_utc(utc, offset)],
        "TimeZone": [q.TimeZone("Europe/Paris")],
        "ZonedDateTime": [utc.to_zone("Europe/Paris")],
    }

def worker(i):
    load = prepare(i)
    barrier.wait()
    q = load()
    made = values(q)
    seen[i] = {name: [id(getattr(q, name))] + [id(type(v)) for v in made[name]] for name in made}
    # Each value works with its class's methods: a value of a stray second
    # type is refused by them.
    for group in made.values():
        for v in group:
            str(v)

def yield_during_collection(phase, info):
    # A collection inside the module's execution is one inside the making of
    # a type: let the other threads run then.
    if getattr(executing, "now", False):
        time.sleep(0.0005)

def record(args):
    errors.append(f"{args.exc_type.__name__}: {args.exc_value}")

errors = []
threading.excepthook = record
gc.callbacks.append(yield_during_collection)
gc.set_threshold(1, 1, 1)
sys.setswitchinterval(1e-6)
threads = [threading.Thread(target=worker, args=(i,)) for i in range(THREADS)]
for t in threads:
    t.start()
for t in threads:
    t.join()
gc.callbacks.clear()
gc.set_threshold(700, 10, 10)
gc.collect()

import quorvane
final = values(quorvane)
report = {}
for name in quorvane.__all__:
    ids = {id(getattr(quorvane, name))} | {id(type(v)) for v in final[name]}
    for s in seen:
        ids.update(s[name] if s else [None])
    report[name] = len(ids)
print(json.dumps({"types": report, "threads": sum(s is not None for s in seen), "errors": errors}))
"""


@pytest.mark.skipif(IS_PYPY, reason="PyPy has no gc.callbacks to let other threads in while a type is made")
@pytest.mark.parametrize("run", range(3))
def test_concurrent_first_use_makes_one_type_per_class(run):
    result = subprocess.run([sys.executable, "-c", SCRIPT], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    report = json.loads(result.stdout)
    assert report["errors"] == [] and report["threads"] == 8
    assert report["types"] == {name: 1 for name in
                               ["Weekday", "Date", "Time", "Duration", "DateTime", "UtcOffset", "OffsetDateTime",
                                "TimeZone", "ZonedDateTime"]}
