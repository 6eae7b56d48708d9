import platform
import sys

import pytest

import quorvane
import samples

IS_PYPY = platform.python_implementation() == "PyPy"
HAS_NOTES = sys.version_info >= (3, 11)
# The classes as the module lists them: tests over every class read this.
CLASSES = [getattr(quorvane, name) for name in quorvane.__all__]
# Values of every class (samples.py).
SAMPLES = samples.make(quorvane)
# An OffsetDateTime whose local form lies past the last year: it has no text.
UNPRINTABLE = SAMPLES[quorvane.OffsetDateTime].ends[-1]


class Raises:
    """Checks an exception's exact type, message and, where the interpreter
    has exception notes, the parameter note."""

    def __call__(self, exception, message, note=None):
        return _Expect(exception, message, note)


class _Expect:
    def __init__(self, exception, message, note):
        self.exception, self.message, self.note = exception, message, note
        self._raises = pytest.raises(exception)

    def __enter__(self):
        self.info = self._raises.__enter__()
        return self.info

    def __exit__(self, *exc):
        handled = self._raises.__exit__(*exc)
        if not handled:  # nothing raised, or another exception that goes on
            return handled
        error = self.info.value
        assert type(error) is self.exception
        if self.message is not None:
            assert str(error) == self.message
        if self.note is not None:
            notes = getattr(error, "__notes__", None)
            if HAS_NOTES:
                assert notes == [f"while processing '{self.note}'"]
            else:
                assert notes is None
        return handled


@pytest.fixture
def raises():
    return Raises()


def siphash13(data: bytes) -> int:
    """A reference SipHash-1-3 with a zero key, mapped to a Python hash."""
    mask = 2**64 - 1

    def rotl(x, b):
        return ((x << b) | (x >> (64 - b))) & mask

    v = [0x736F6D6570736575, 0x646F72616E646F6D, 0x6C7967656E657261, 0x7465646279746573]

    def sipround():
        v[0] = (v[0] + v[1]) & mask; v[1] = rotl(v[1], 13) ^ v[0]; v[0] = rotl(v[0], 32)
        v[2] = (v[2] + v[3]) & mask; v[3] = rotl(v[3], 16) ^ v[2]
        v[0] = (v[0] + v[3]) & mask; v[3] = rotl(v[3], 21) ^ v[0]
        v[2] = (v[2] + v[1]) & mask; v[1] = rotl(v[1], 17) ^ v[2]; v[2] = rotl(v[2], 32)

    tail = len(data) % 8
    blocks = [int.from_bytes(data[i:i + 8], "little") for i in range(0, len(data) - tail, 8)]
    blocks.append(int.from_bytes(data[len(data) - tail:], "little") | ((len(data) & 0xFF) << 56))
    for m in blocks:
        v[3] ^= m
        sipround()
        v[0] ^= m
    v[2] ^= 0xFF
    for _ in range(3):
        sipround()
    h = v[0] ^ v[1] ^ v[2] ^ v[3]
    h = h - 2**64 if h >= 2**63 else h
    return -2 if h == -1 else h
