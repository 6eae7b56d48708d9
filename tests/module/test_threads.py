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
from pathlib import Path

import pytest

from conftest import IS_PYPY, SAMPLES

SCRIPT = r"""
import gc, importlib, importlib.util, json, sys, threading, time

sys.path.insert(0, sys.argv[1])
import samples  # imports no quorvane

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
    # The table's values, and values that other members make.
    made = {}
    for cls, sample in samples.make(q).items():
        made[cls.__name__] = [sample.value, sample.other]
    date, utc = q.Date.parse("2024-01-15"), q.DateTime.now_utc()
    for v in (date.weekday(), utc.date, utc.time, utc.difference(utc), utc.to_zone("Europe/Paris"),
              q.OffsetDateTime.from_utc(utc, q.UtcOffset.from_seconds(3600))):
        made[type(v).__name__].append(v)
    return made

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
    result = subprocess.run([sys.executable, "-c", SCRIPT, str(Path(__file__).parent)],
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    report = json.loads(result.stdout)
    assert report["errors"] == [] and report["threads"] == 8
    assert report["types"] == {cls.__name__: 1 for cls in SAMPLES}
