import platform
import sys

import pytest

IS_PYPY = platform.python_implementation() == "PyPy"
HAS_NOTES = sys.version_info >= (3, 11)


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
