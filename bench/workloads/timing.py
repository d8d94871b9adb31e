"""How every bench script times a job, as CPython's timeit does: one
collection before the runs, the collector off while they run, the best run
kept. Ours and its reference run in turns, so both meet the same load on a
shared machine. A collection before each run would not be neutral: it walks
a Python reference's objects into the caches just before the reference reads
them while it pushes our C++ data out of them."""
import gc
import time


def clock(fn, cpu=False):
    """The time of one call of `fn` (wall time, or this process's CPU time
    when `cpu`) and what it returned."""
    now = time.process_time if cpu else time.perf_counter
    start = now()
    result = fn()
    return now() - start, result


def run_times(fn, runs=3, cpu=False, setup=None):
    """The times of `runs` calls of `fn`, shortest first. With `setup`, each
    call is `fn(setup())` and the setup is not timed."""
    times = []
    gc.collect()
    gc.disable()
    try:
        for _ in range(runs):
            if setup is None:
                times.append(clock(fn, cpu)[0])
            else:
                arg = setup()
                times.append(clock(lambda: fn(arg), cpu)[0])
    finally:
        gc.enable()
    return sorted(times)


def best_of(fn, runs=3, cpu=False, setup=None):
    """The shortest of `runs` timed calls of `fn`, in seconds."""
    return run_times(fn, runs, cpu, setup)[0]


def best_of_pair(ours, reference, runs=3, cpu=False):
    """The shortest times of `ours` and of `reference`, run in turns."""
    best = [float("inf"), float("inf")]
    gc.collect()
    gc.disable()
    try:
        for _ in range(runs):
            best[0] = min(best[0], clock(ours, cpu)[0])
            best[1] = min(best[1], clock(reference, cpu)[0])
    finally:
        gc.enable()
    return best[0], best[1]
