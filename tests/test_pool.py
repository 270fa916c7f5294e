import tolvexan_testing as tt
from subproc import run_python

pool = tt.pool


def workers_with(env_update):
    out = run_python("import tolvexan_testing as t; print(t.pool.workers())", env_update,
                     drop=("TOLVEXAN_NUM_THREADS", "OMP_NUM_THREADS"))
    return int(out.stdout)


def test_thread_count_settings():
    ncpu = workers_with({})
    assert ncpu >= 1
    cap = max(1024, ncpu)
    cases = [
        ({"TOLVEXAN_NUM_THREADS": "3"}, 3),
        ({"TOLVEXAN_NUM_THREADS": "3", "OMP_NUM_THREADS": "5"}, 3),
        ({"OMP_NUM_THREADS": "5"}, 5),
        # not a number: the older setting is read
        ({"TOLVEXAN_NUM_THREADS": "many", "OMP_NUM_THREADS": "2"}, 2),
        # a number that is not positive: the processor count, the older setting is not read
        ({"TOLVEXAN_NUM_THREADS": "0", "OMP_NUM_THREADS": "2"}, ncpu),
        ({"TOLVEXAN_NUM_THREADS": "-4"}, ncpu),
        ({"OMP_NUM_THREADS": "x"}, ncpu),
        # more than the cap, also a number too large to read: the cap
        ({"TOLVEXAN_NUM_THREADS": "100000"}, cap),
        ({"TOLVEXAN_NUM_THREADS": "99999999999999999999999"}, cap),
    ]
    for env, expected in cases:
        assert workers_with(env) == expected, env


def test_largest_setting_runs_the_workers_it_reports():
    ncpu = workers_with({})
    code = "import tolvexan_testing as t; print(t.pool.workers(), t.pool.threads_used(200))"
    out = run_python(code, {"TOLVEXAN_NUM_THREADS": "65535"}, drop=("OMP_NUM_THREADS",))
    reported, used = map(int, out.stdout.split())
    assert reported == max(1024, ncpu)
    assert used > 1


def test_chunk_len_follows_worker_count():
    t = pool.workers()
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
    out = run_python(code, {"TOLVEXAN_NUM_THREADS": "1"})
    assert out.stdout.strip() == "True"


def test_entity_loops_give_every_worker_an_item():
    t = pool.workers()
    assert pool.item_chunks(t - 1) == (t - 1, 1)  # (chunk count, chunk length)
    assert pool.item_chunks(0)[0] == 0
    for n in (t, 3 * t + 1):  # from t items on, the cut of the vector kernels
        size = pool.chunk_len(n)
        assert pool.item_chunks(n) == (-(-n // size), size)
