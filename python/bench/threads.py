"""Packs four different 1 MiB inputs on four threads and on one, and prints
how much faster the threads were: the package releases the GIL while the
codec works. Run with the package installed:

    ENV/bin/python python/bench/threads.py [FILE]

FILE gives the text (4 MiB of it or more); by default the C++ library's
headers, which a machine that builds ringpack has.
"""

import glob
import os
import sys
import threading
import time

import ringpack

MIB = 1 << 20
ROUNDS = 12


def text(size):
    if len(sys.argv) > 1:
        data = open(sys.argv[1], "rb").read()
    else:
        paths = sorted(glob.glob("/usr/include/c++/**/*", recursive=True))
        data = b"".join(open(path, "rb").read() for path in paths if os.path.isfile(path))
    if len(data) < size:
        sys.exit(f"threads.py: {size} bytes of text needed, {len(data)} found; name a larger file")
    return data[:size]


def one_thread(inputs):
    for data in inputs:
        ringpack.pack(data, max_size=MIB)


def four_threads(inputs):
    threads = [threading.Thread(target=ringpack.pack, args=(data,), kwargs={"max_size": MIB}) for data in inputs]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()


def best_seconds(run, inputs):
    best = float("inf")
    for _ in range(ROUNDS):
        start = time.perf_counter()
        run(inputs)
        best = min(best, time.perf_counter() - start)
    return best


def main():
    source = text(4 * MIB)
    inputs = [source[i * MIB:(i + 1) * MIB] for i in range(4)]
    one = best_seconds(one_thread, inputs)
    four = best_seconds(four_threads, inputs)
    print(f"4 x 1 MiB, greedy: one thread {one * 1e3:.1f} ms, four threads {four * 1e3:.1f} ms: {one / four:.2f}x")


if __name__ == "__main__":
    main()
