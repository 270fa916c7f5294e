import pytest
import tolvexan_testing as tt

from lanes import chunk_lens, lane_dot
from subproc import run_python

pool = tt.pool


def counts_with(env_update, before=""):
    """(threads that run, cut count) of a fresh interpreter; `before` runs ahead of the import."""
    out = run_python(before + "import tolvexan_testing as t; print(t.pool.workers(), "
                     "t.pool.cut_count())", env_update,
                     drop=("TOLVEXAN_NUM_THREADS", "OMP_NUM_THREADS"))
    return tuple(map(int, out.stdout.split()))


def test_thread_count_settings():
    ncpu, cut = counts_with({})
    assert ncpu >= 1 and cut == ncpu
    cap = max(1024, ncpu)
    cases = [  # the setting the cut follows; the threads that run are at most the processors
        ({"TOLVEXAN_NUM_THREADS": "3"}, 3),
        ({"TOLVEXAN_NUM_THREADS": "3", "OMP_NUM_THREADS": "5"}, 3),
        ({"OMP_NUM_THREADS": "5"}, 5),
        # not a number: the older setting is read
        ({"TOLVEXAN_NUM_THREADS": "many", "OMP_NUM_THREADS": "2"}, 2),
        # a number that is not positive: the processor count, the older setting is not read
        ({"TOLVEXAN_NUM_THREADS": "0", "OMP_NUM_THREADS": "2"}, ncpu),
        ({"TOLVEXAN_NUM_THREADS": "-4"}, ncpu),
        ({"OMP_NUM_THREADS": "x"}, ncpu),
        # above the processor count
        ({"TOLVEXAN_NUM_THREADS": str(ncpu + 5)}, min(ncpu + 5, cap)),
        ({"OMP_NUM_THREADS": "1024"}, 1024),
        # more than the cap, also a number too large to read: the cap
        ({"TOLVEXAN_NUM_THREADS": "100000"}, cap),
        ({"TOLVEXAN_NUM_THREADS": "99999999999999999999999"}, cap),
    ]
    for env, setting in cases:
        assert counts_with(env) == (min(setting, ncpu), setting), env
    # the processors are those the affinity mask allows
    first_two = "import os; os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:2]); "
    assert counts_with({"TOLVEXAN_NUM_THREADS": "1024"}, first_two) == (min(2, ncpu), 1024)


# With a setting above the processor count: the threads of the process, those that ran the items
# of a loop, and a dot product of n values.
ABOVE = """
import os, random, tolvexan_testing as t
rng = random.Random(5)
x = [rng.uniform(-1, 1) * 2.0 ** rng.randint(-40, 40) for _ in range({n})]
y = [rng.uniform(-1, 1) for _ in range({n})]
used = t.pool.threads_used(200)
print(repr((len(os.listdir("/proc/self/task")), used, x, y, t.vec.dot(x, y))))
"""


def test_setting_above_the_processors_runs_them_and_cuts_as_it_says():
    ncpu = counts_with({})[0]
    setting = 1024
    if ncpu >= setting:
        pytest.skip("no setting above the processor count within the cap")
    n = 3 * setting + 517
    out = run_python(ABOVE.format(n=n), {"TOLVEXAN_NUM_THREADS": str(setting)},
                     drop=("OMP_NUM_THREADS",))
    tasks, used, x, y, dot = eval(out.stdout)
    assert tasks <= ncpu  # the interpreter's thread and at most ncpu - 1 workers
    assert 1 <= used <= ncpu and (used > 1 or ncpu == 1)

    def cut_dot(pieces):  # lane dots of the chunks, added left to right
        total, at = 0.0, 0
        for c in chunk_lens(n, pieces):
            total += lane_dot(x[at:at + c], y[at:at + c])
            at += c
        return total

    assert dot == cut_dot(setting)
    assert dot != cut_dot(ncpu)  # the data tell the two cuts apart


# Under a 2 GB address space, which holds the stacks of a few hundred threads: a loop that keeps
# every thread of the pool busy, then a model assembled and solved to the end.
LIMITED = """
import resource
resource.setrlimit(resource.RLIMIT_AS, (2_000_000 * 1024, resource.RLIM_INFINITY))
import tolvexan_testing as t
t.pool.threads_used(1000)
from fields import PolyField
from mesh import cube
from pipeline import solved
field = PolyField(2, seed=1)
print(solved(cube(2, 2), field).disp_err((field.arena, field.u)))
"""


def test_a_setting_beyond_a_memory_limit_still_solves():
    out = run_python(LIMITED, {"TOLVEXAN_NUM_THREADS": "1024"}, check=False)
    assert out.returncode == 0, out.stderr[-2000:]
    assert float(out.stdout) < 1e-10  # the field lies in the space: the solve found it


def test_chunk_len_follows_the_cut_count():
    t = pool.cut_count()
    assert pool.chunk_len(0) == t
    assert pool.chunk_len(t - 1) == t
    assert pool.chunk_len(t) == 1
    assert pool.chunk_len(10 * t + t - 1) == 10


def test_failure_is_raised_after_every_other_item_finished():
    n = 64
    # every other item finishes, and the failure still reaches the caller
    assert pool.run_with_failure(n, 5) == n + (n - 1)
    assert pool.run_with_failure(n, n) == n


def test_sum_and_workers_used():
    vals = [float(i) for i in range(1000)]
    assert pool.sum_each(vals) == sum(vals)
    assert pool.sum_each([]) == 0.0
    if pool.workers() > 1:
        assert pool.threads_used(200) > 1


def test_single_worker_runs_in_order():
    code = "import tolvexan_testing as t; print(t.pool.order_of(100) == list(range(100)))"
    one_cpu = "import os; os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:1]); "
    # one thread set, or one processor to run on whatever the setting
    for before, setting in (("", "1"), (one_cpu, "4")):
        out = run_python(before + code, {"TOLVEXAN_NUM_THREADS": setting})
        assert out.stdout.strip() == "True", setting


def test_entity_loops_give_every_worker_an_item():
    t = pool.cut_count()
    assert pool.item_chunks(t - 1) == (t - 1, 1)  # (chunk count, chunk length)
    assert pool.item_chunks(0)[0] == 0
    for n in (t, 3 * t + 1):  # from t items on, the cut of the vector kernels
        size = pool.chunk_len(n)
        assert pool.item_chunks(n) == (-(-n // size), size)
