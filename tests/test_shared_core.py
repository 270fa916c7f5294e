"""The module and the test-only module link one core library: a process that imports both holds
one worker pool, one internal-failure class and one once-per-process note."""
import re

from subproc import run_python

REPORT = re.compile(r"thread '<unnamed>' panicked at '(.*)', (\S+):(\d+):(\d+)$")
NOTE = "note: set the environment variable TOLVEXAN_BACKTRACE=1"
DEGENERATE = "degenerate face: its corners are collinear or not finite"

BOTH_MODULES = """
import os
import tolvexan
import tolvexan_testing as tt

pts = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]
# The module's first parallel loop creates the pool with TOLVEXAN_NUM_THREADS as it is now; a
# second core would create a pool of its own, from the changed setting.
tolvexan.Nexus(pts, {}, {}, [((0, 1, 2, 3), 2)]).tot_dofs()
os.environ["TOLVEXAN_NUM_THREADS"] = "3"
print(tt.pool.workers())
caught = []
for call in (lambda: tolvexan.Nexus(pts, {}, {}, [((0, 1, 2, 3), 11)]),
             lambda: tt.embed.geometry([[0, 0, 0], [1, 1, 1], [2, 2, 2]])):
    try:
        call()
    except BaseException as e:
        caught.append(e)
print(type(caught[0]) is type(caught[1]) is tt.Failure)
for e in caught:
    print(type(e).__module__, type(e).__name__, e)
"""


def test_one_core_in_a_process_with_both_modules():
    out = run_python(BOTH_MODULES, {"TOLVEXAN_NUM_THREADS": "2"},
                     drop=("TOLVEXAN_BACKTRACE", "OMP_NUM_THREADS"))
    assert out.stdout.splitlines() == [
        "2",  # one pool
        "True",  # one class, which the test module names Failure
        "tolvexan InternalFailure undefined element power!",
        f"tolvexan InternalFailure {DEGENERATE}",
    ]
    # a report line per failure, each from its own source, and the note once, after the first
    err = out.stderr.splitlines()
    assert len(err) == 3 and err[1].startswith(NOTE)
    assert REPORT.match(err[0]).group(1, 2) == ("undefined element power!", "src/api/nexus.cpp")
    assert REPORT.match(err[2]).group(1, 2) == (DEGENERATE, "src/base/face_shapes.cpp")
