"""Classes are final and immutable, and instances immutable, on both
interpreters; where PyPy cannot refuse, what gets through holds valid values."""
import pickle

import pytest

from quorvane import Date, DateTime, Time, Weekday
from conftest import CLASSES, IS_PYPY
from conftest import SAMPLES


class Mixin:
    def __init_subclass__(cls, **kwargs):
        pass  # does not pass the call on to the other bases


@pytest.mark.parametrize("cls", CLASSES)
def test_object_new_makes_no_invalid_instance(cls):
    try:
        made = object.__new__(cls)
    except TypeError as e:
        name = f"quorvane.{cls.__name__}"
        assert str(e) == f"object.__new__({name}) is not safe, use {name}.__new__()"
        return
    # PyPy makes an instance of zeroed memory without asking the class; that
    # memory holds a valid value (README, PyPy notes).
    assert IS_PYPY
    zero = SAMPLES[cls].zeroed
    if zero is None:
        # Zeroed memory holds no zone: such an instance is refused by every
        # method, and has no key to show or hash.
        for use in (str, repr, hash, pickle.dumps):
            with pytest.raises(ValueError, match="was not made by"):
                use(made)
        return
    assert repr(made) == repr(zero) and str(made) == str(zero)
    if cls is Weekday:
        # A Monday, though not the shared one: weekday() never returns it,
        # and pickle, which finds Weekday.MONDAY under its name, refuses it.
        assert made.number_from_monday() == 1 and made is not Weekday.MONDAY
        with pytest.raises(pickle.PicklingError):
            pickle.dumps(made)
    else:
        assert pickle.loads(pickle.dumps(made)) == made == zero
        assert hash(made) == hash(zero)
        assert eval(repr(made), {c.__name__: c for c in CLASSES}) == zero
    if cls is Date:
        assert Date.parse(str(made)) == made and made.add_days(0) == made
        assert made.add_days(-1) == Date(-1, 12, 31) and made.weekday() is Weekday.SATURDAY
        # The month and day descriptors read ints the constructor stores,
        # which zeroed memory lacks: no field is read rather than month 0.
        assert made.year == 0
        for name in ("month", "day"):
            with pytest.raises(AttributeError, match=name):
                getattr(made, name)
    if cls is Time:
        assert (made.hour, made.minute, made.second, made.nanosecond) == (0, 0, 0, 0)
    if cls is DateTime:
        assert made.date == Date(0, 1, 1) and made.unix_timestamp() == -62167219200


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("make", [
    lambda cls: type("X", (cls,), {}),
    lambda cls: type("X", (Mixin, cls), {}),
    lambda cls: type("X", (cls, Mixin), {}),
    lambda cls: type.__new__(type, "X", (Mixin, cls), {}),
    lambda cls: type.__new__(type(cls), "X", (cls,), {}),
], ids=["plain", "mixin-first", "mixin-last", "type-new", "type-new-of-metatype"])
def test_classes_cannot_be_subclassed(cls, make, raises):
    with raises(TypeError, f"type 'quorvane.{cls.__name__}' is not an acceptable base type"):
        make(cls)


@pytest.mark.parametrize("cls", CLASSES)
def test_a_subclass_made_past_every_check_holds_nothing(cls):
    # PyPy's type.__new__, called with the metatype itself, skips the
    # metatype's refusal, and a mixin's __init_subclass__ the class's own.
    try:
        sub = type.__new__(type(cls), "X", (Mixin, cls), {})
    except TypeError:
        return  # refused outright, as CPython does
    assert IS_PYPY
    with pytest.raises(TypeError):
        sub(*[1] * 3)
    with pytest.raises(TypeError):
        cls.__new__(sub)
    stray = object.__new__(sub)
    # The member descriptors take the stray as one of theirs: it reads as the
    # zeroed instance does.
    if cls is Date:
        assert stray.year == 0 and not hasattr(stray, "month") and not hasattr(stray, "day")
    if cls is Time:
        assert (stray.hour, stray.minute, stray.second, stray.nanosecond) == (0, 0, 0, 0)
    for member in ("__str__", "__repr__", "__hash__", "__eq__"):
        if member in vars(cls):
            with pytest.raises(TypeError, match=f"'X' object is not an instance of '{cls.__name__}'"):
                getattr(stray, member)(*[stray][:member == "__eq__"])


@pytest.mark.parametrize("cls", CLASSES)
def test_object_setattr_changes_no_value(cls):
    value = SAMPLES[cls].value
    before = (repr(value), str(value), hash(value), pickle.dumps(value))
    for name in ("zzz", "__class__"):
        try:
            object.__setattr__(value, name, Time)
        except (AttributeError, TypeError):
            continue
        # PyPy gives every extension object a dictionary that object.__setattr__
        # writes to (README, PyPy notes); a new name lands there and nowhere else.
        assert IS_PYPY and name == "zzz"
    with pytest.raises(AttributeError):
        value.zzz = 1
    assert type(value) is cls
    assert (repr(value), str(value), hash(value), pickle.dumps(value)) == before
    members = [name for name, member in vars(cls).items() if isinstance(member, property)
               or type(member).__name__ in ("getset_descriptor", "member_descriptor")
               and name != "__dict__"]
    for name in members:
        with pytest.raises(AttributeError):
            object.__setattr__(value, name, 1)
        with pytest.raises(AttributeError):
            object.__delattr__(value, name)


def _set(cls, name):
    setattr(cls, name, "x")


def _delete(cls, name):
    delattr(cls, name)


def _type_set(cls, name):
    type.__setattr__(cls, name, "x")


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("change", [_set, _delete, _type_set])
def test_class_attributes_cannot_change(cls, change):
    members = dict(vars(cls))
    names = ["__reduce__", "__str__", "brand_new"] + [n for n in ("MONDAY", "parse", "year") if n in members]
    for name in names:
        if change is _delete and name == "brand_new":
            continue
        with pytest.raises(TypeError, match=r"cannot set '\w+' attribute of immutable type "
                                            r"'quorvane\.\w+'|can't set attributes"):
            change(cls, name)
    assert dict(vars(cls)) == members


@pytest.mark.skipif(IS_PYPY, reason="PyPy deletes attributes of extension types through "
                                    "type.__delattr__ (README, PyPy notes)")
@pytest.mark.parametrize("cls", CLASSES)
def test_type_delattr_is_refused(cls):
    with pytest.raises(TypeError):
        type.__delattr__(cls, "__reduce__")
