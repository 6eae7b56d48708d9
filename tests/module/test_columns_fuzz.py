"""Columns fuzzed: texts drawn at random and then damaged character by
character, given in every form a column method reads (lists, tuples, list
and str subclasses whose __len__ lies, NumPy U arrays of either byte order,
S arrays, strided views), must give what one call per text gives: the same
values, or the same first error at the same index. Counts drawn at random, in
either byte order, must print as one call per value prints them."""
import os
import random

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from quorvane import Date, DateTime, OffsetDateTime
from test_columns import (I64_MAX, I64_MIN, OTHER_ORDER, OUTSIDE_NS, LyingList, LyingStr,
                          date_text, datetime_text, offset_text, one_by_one)

np = pytest.importorskip("numpy")

FUZZ = settings(
    max_examples=int(os.environ.get("QUORVANE_PROPERTY_EXAMPLES", "200")),
    deadline=None,
    suppress_health_check=[HealthCheck.too_slow],
)

MAKERS = {Date: date_text, DateTime: lambda r: datetime_text(r, (1600, 2300)),
          OffsetDateTime: lambda r: offset_text(r, (1600, 2300))}
# Characters a damaged text may gain: what the parsers look for, white space,
# line ends and characters beyond ASCII. NUL is left out: a NumPy array drops
# the trailing NULs of its items.
EXTRA = "0123456789-+:.TtZz \t\n\r\u00a0\u2003\u00e9\U0001f600,"


@st.composite
def damaged_text(draw, cls):
    text = MAKERS[cls](random.Random(draw(st.integers(0, 2**32))))
    for _ in range(draw(st.integers(0, 3))):
        at = draw(st.integers(0, len(text)))
        change = draw(st.sampled_from(["insert", "delete", "replace"]))
        char = draw(st.sampled_from(EXTRA))
        if change == "insert":
            text = text[:at] + char + text[at:]
        elif change == "delete":
            text = text[:at] + text[at + 1:]
        else:
            text = text[:at] + char + text[at + 1:]
    return text


@st.composite
def column(draw):
    cls = draw(st.sampled_from(sorted(MAKERS, key=lambda c: c.__name__)))
    texts = draw(st.lists(st.one_of(st.builds(MAKERS[cls], st.randoms(use_true_random=False)),
                                    damaged_text(cls)), max_size=40))
    return cls, texts


def outcome(call):
    try:
        return call()
    except (ValueError, TypeError) as error:
        return type(error), str(error)


def count_of(cls):
    if cls is Date:
        return lambda text: Date.parse(text).days_since_unix_epoch()

    def nanos(text):
        count = cls.parse(text).unix_timestamp_nanos()
        if not I64_MIN < count <= I64_MAX:
            raise ValueError(f"'{text}' {OUTSIDE_NS}")
        return count
    return nanos


def sequence_forms(texts):
    return [texts, tuple(texts), LyingList(texts), [LyingStr(t) for t in texts]]


def array_forms(texts):
    width = max([len(t) for t in texts] + [1])
    forms = [np.array(texts, dtype=f"U{width}"), np.array(texts, dtype=f"{OTHER_ORDER}U{width}"),
             np.repeat(np.array(texts, dtype=f"U{width}"), 2)[::2]]
    if all(t.isascii() for t in texts):
        forms.append(np.array([t.encode() for t in texts], dtype=f"S{width}"))
    return forms


@FUZZ
@given(column())
def test_parse_many_of_every_form_agrees_with_parse(drawn):
    cls, texts = drawn
    expected = one_by_one(cls.parse, texts)
    for given_texts in sequence_forms(texts) + [iter(texts)]:
        assert outcome(lambda: cls.parse_many(given_texts)) == expected


@FUZZ
@given(column())
def test_parse_array_of_every_form_agrees_with_parse(drawn):
    cls, texts = drawn
    expected = one_by_one(count_of(cls), texts)
    for given_texts in sequence_forms(texts) + array_forms(texts):
        got = outcome(lambda: cls.parse_array(given_texts))
        if isinstance(got, np.ndarray):
            got = got.view("int64").tolist()
        assert got == expected, type(given_texts)


@FUZZ
@given(st.lists(st.integers(I64_MIN, I64_MAX), max_size=40), st.sampled_from([DateTime, Date]))
def test_format_array_of_either_byte_order_agrees_with_str(counts, cls):
    if cls is DateTime:
        unit, one = "ns", lambda count: str(DateTime.from_unix_timestamp(*divmod(count, 10**9)))
    else:
        unit, one = "D", lambda count: str(Date.from_days_since_unix_epoch(count))
    native = np.array(counts, dtype="int64").view(f"M8[{unit}]")
    # NaT, the least count, has no text; nor has a count beyond the range.
    expected = one_by_one(lambda count: one(count) if count != I64_MIN else one(None), counts)
    for given_counts in (native, native.astype(f"{OTHER_ORDER}M8[{unit}]"),
                         np.repeat(native, 2)[::2]):
        got = outcome(lambda: cls.format_array(given_counts))
        if isinstance(expected, list):
            assert got == expected
        else:
            assert got[0] is ValueError and got == outcome(lambda: cls.format_array(native))
