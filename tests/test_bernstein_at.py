"""Run-time-length Bernstein iterators: the values-only twins of the fixed-length ones."""
import math
import random

import pytest
import tolvexan_testing as tt
from exact import same_bits

at = tt.bernstein_at
bern = tt.bernstein
POWERS = range(2, 11)
rules = {p: tt.tet_rule.rule(p) for p in POWERS}


def coords(power):
    return [list(x) for x in rules[power]["cw"][:3]]


def random_coords(n, seed):
    rng = random.Random(seed)
    return [[rng.uniform(0.0, 0.995) for _ in range(n)] for _ in range(3)]


@pytest.mark.parametrize("power", POWERS)
def test_twins_equal_fixed_iterators_bit_for_bit(power):
    c1, c2, c3 = coords(power)
    for P in (0, 1, power - 1, power):
        values, codes, _, _ = bern.tet_items(power, P)
        items, stays = at.tet_items(c1, c2, c3, P)
        assert stays and [c for c, _ in items] == codes
        assert all(same_bits(v, ref) for (_, v), ref in zip(items, values))

        values, codes, _, _ = bern.tri_items(power, P, c1, c2)
        items, stays = at.tri_items(c1, c2, P)
        assert stays and [c for c, _ in items] == codes
        assert all(same_bits(v, ref) for (_, v), ref in zip(items, values))

        fixed, _, _ = bern.seq_items(power, c3, P)
        items, stays = at.seq_items(c3, P)
        assert stays and [p for p, _ in items] == [p for p, _, _ in fixed]
        assert all(same_bits(v, ref[1]) for (_, v), ref in zip(items, fixed))

    fixed, _ = tt.tet_rule.linear_seq(power, c1)
    items, stays = at.linear_items(c1)
    assert stays and [p for p, _ in items] == [0, 1]
    assert all(same_bits(a[1], b[1]) for a, b in zip(items, fixed))


def test_sequence_cases():
    c = [0.0, 0.1, 0.5, 0.9]
    items, stays = at.seq_items(c, 0)
    assert items == [(0, [1.0] * 4)] and stays
    for p in range(1, 11):
        items, _ = at.seq_items(c, p)
        assert [pos for pos, _ in items] == [0] + [-1] * (p - 1) + [1]
        assert [v[0] for _, v in items] == [1.0] + [0.0] * p
        for k, (_, v) in enumerate(items):
            assert v[1] == pytest.approx(math.comb(p, k) * 0.1**k * 0.9 ** (p - k), rel=1e-13)
    items, _ = at.seq_items(c, 5, reset_after=2, reset_degree=3)
    fresh, _ = at.seq_items(c, 3)
    assert len(items) == 6 and all(same_bits(a[1], b[1]) for a, b in zip(items[2:], fresh))
    items, _ = at.seq_items(c, 5, reset_after=2, reset_degree=-1)
    assert len(items) == 2
    assert at.seq_items(c, -1) == ([], True)


def test_empty_point_sets_yield_full_counts():
    assert len(at.seq_items([], 4)[0]) == 5
    assert at.tri_items([], [], 3)[0] == [(c, []) for c in [0, 3, 3, 1, 4, -1, 5, 4, 5, 2]]
    assert len(at.tet_items([], [], [], 10)[0]) == 286
    assert at.linear_items([]) == ([(0, []), (1, [])], True)
    assert at.tri_linear_items([], []) == ([(0, []), (1, []), (2, [])], True)


def test_codes_and_partition_of_unity():
    c1, c2, c3 = random_coords(9, 1)
    items, _ = at.tet_items(c1, c2, c3, 1)
    assert [c for c, _ in items] == [0, 1, 2, 3]
    lam = [[(1 - a) * (1 - b) * (1 - c), (1 - a) * (1 - b) * c, (1 - a) * b, a]
           for a, b, c in zip(c1, c2, c3)]
    for v, (_, vals) in enumerate(items):
        assert vals == pytest.approx([lam_q[v] for lam_q in lam], rel=1e-15, abs=1e-16)
    items, _ = at.tet_items(c1, c2, c3, 2)
    assert [c for c, _ in items] == [0, 4, 1, 5, 7, 2, 6, 8, 9, 3]
    items, _ = at.tri_items(c1, c2, 2)
    assert [c for c, _ in items] == [0, 3, 1, 4, 5, 2]
    for P in range(1, 11):
        for items in (at.tet_items(c1, c2, c3, P)[0], at.tri_items(c1, c2, P)[0]):
            sums = [math.fsum(v[q] for _, v in items) for q in range(9)]
            assert sums == pytest.approx([1.0] * 9, abs=1e-13)


def test_linear_and_tri_linear_items():
    items, stays = at.linear_items([0.1, 0.75])
    assert items == [(0, [0.9, 0.25]), (1, [1 - 0.9, 0.75])] and stays
    assert 1 - 0.9 == math.nextafter(math.nextafter(0.1, 0), 0)
    ca, cb = [0.1, 0.3, 0.7], [0.2, 0.6, 0.05]
    items, stays = at.tri_linear_items(ca, cb)
    assert stays and [c for c, _ in items] == [0, 1, 2]
    assert items[0][1] == [(1 - a) * (1 - b) for a, b in zip(ca, cb)]
    assert items[1][1] == [(1 - a) * (1 - (1 - b)) for a, b in zip(ca, cb)]
    assert items[2][1] == [1 - (1 - a) for a in ca]


def test_unequal_lengths_fail_with_the_index_failure():
    a5, a4 = [0.1] * 5, [0.2] * 4
    msg = "index out of bounds: the len is 4 but the index is 4"
    cases = [
        lambda: at.tri_items(a5, a4, 2),
        lambda: at.tri_items(a4, a5, 2),
        lambda: at.tet_items(a5, a5, a4, 2),
        lambda: at.tet_items(a5, a4, a5, 2),
        lambda: at.tri_items_assembled(a5, a4, 2),
        lambda: at.tet_items_assembled(a5, a5, a4, 3),
        lambda: at.tet_items_assembled(a4, a5, a5, 3),
        lambda: at.tri_linear_items(a4, a5),
        lambda: at.tri_linear_items_assembled(a5, a4),
    ]
    for case in cases:
        with pytest.raises(tt.Failure, match=msg):
            case()


def test_allocation_failure_is_a_memory_error():
    assert at.seq_of_length(0) == 0
    for n in (2**58, 2**62):
        with pytest.raises(MemoryError):
            at.seq_of_length(n)
