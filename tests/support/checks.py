"""Small helpers shared by the tests of the Python interface and of the test module."""
import re

import pytest

import tolvexan


def index_failure(length, index):
    """The text of the index failure; a negative index shows as itself plus 2^64."""
    return f"index out of bounds: the len is {length} but the index is {index % 2 ** 64}"


def internal(call):
    """Runs call, which must raise the internal failure (not an Exception); returns its text."""
    with pytest.raises(BaseException) as e:
        call()
    assert not isinstance(e.value, Exception), e.value
    return str(e.value)


def xyz_arena():
    """A new Arena holding the variables x, y, z as nodes 0, 1, 2."""
    a = tolvexan.Arena()
    assert [a.new_var() for _ in range(3)] == [0, 1, 2]
    return a


def fails(text):
    """A pytest.raises context for the test module's failure with exactly this text."""
    import tolvexan_testing as tt  # here, so that tests of tolvexan alone need no test module

    return pytest.raises(tt.Failure, match="^" + re.escape(text) + "$")


def failure_text(call):
    """Runs call, which must raise the test module's failure; returns its text."""
    import tolvexan_testing as tt

    with pytest.raises(tt.Failure) as e:
        call()
    return str(e.value)
