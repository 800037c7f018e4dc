"""Packs four different 1 MiB inputs on four threads and on one, and prints
how much faster the threads were: the package releases the GIL while the
codec works, and each call packs with a packer of its own from the
package's pool. Four threads of a pool (concurrent.futures, started once,
as a script that packs many inputs keeps them) and four threads started
for the four inputs: on two cores the starts of the last two wait for a
core that two packing threads hold, which the second figure shows.
Run with the package installed:

    ENV/bin/python python/bench/threads.py [FILE]

FILE gives the text (4 MiB of it or more); by default the C++ library's
headers, which a machine that builds ringpack has. Each round times both
ways in turn; the figures are the medians of the rounds (a shared machine
is noisy), the ratio that of the medians.
"""

import glob
import os
import statistics
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import ringpack

MIB = 1 << 20
INPUTS = 4
ROUNDS = 24


def text(size):
    if len(sys.argv) > 1:
        with open(sys.argv[1], "rb") as file:
            data = file.read()
    else:
        paths = sorted(glob.glob("/usr/include/c++/**/*", recursive=True))
        data = b""
        for path in paths:
            if os.path.isfile(path):
                with open(path, "rb") as file:
                    data += file.read()
            if len(data) >= size:
                break
    if len(data) < size:
        sys.exit(f"threads.py: {size} bytes of text needed, {len(data)} found; name a larger file")
    return data[:size]


def pack(data):
    return ringpack.pack(data, max_size=MIB)


def one_thread(inputs):
    for data in inputs:
        pack(data)


def threads_each(inputs):
    threads = [threading.Thread(target=pack, args=(data,)) for data in inputs]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()


def seconds(run, inputs):
    start = time.perf_counter()
    run(inputs)
    return time.perf_counter() - start


def main():
    source = text(INPUTS * MIB)
    inputs = [source[i * MIB:(i + 1) * MIB] for i in range(INPUTS)]
    with ThreadPoolExecutor(max_workers=INPUTS) as pool:
        def pool_of_threads(inputs):
            list(pool.map(pack, inputs))

        pool_of_threads(inputs)  # the pool's threads started, the package's packers made, the pages touched
        times = {run: [] for run in (one_thread, pool_of_threads, threads_each)}
        for _ in range(ROUNDS):
            for run, seconds_taken in times.items():
                seconds_taken.append(seconds(run, inputs))
    one = statistics.median(times[one_thread])
    print(f"{INPUTS} x 1 MiB, greedy, {os.cpu_count()} CPUs, medians of {ROUNDS} rounds: one thread {one * 1e3:.1f} ms")
    for run, label in ((pool_of_threads, "a pool of"), (threads_each, "newly started")):
        taken = statistics.median(times[run])
        print(f"  {INPUTS} threads, {label}: {taken * 1e3:.1f} ms, {one / taken:.2f}x")


if __name__ == "__main__":
    main()
