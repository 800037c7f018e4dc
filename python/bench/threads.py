"""Packs four different 1 MiB inputs on four threads and on one, and prints
how much faster the threads were: the package releases the GIL while the
codec works, and each call packs with a packer of its own from the
package's pool. Run with the package installed:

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

import ringpack

MIB = 1 << 20
INPUTS = 4
ROUNDS = 12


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


def one_thread(inputs):
    for data in inputs:
        ringpack.pack(data, max_size=MIB)


def threads_each(inputs):
    threads = [threading.Thread(target=ringpack.pack, args=(data,), kwargs={"max_size": MIB}) for data in inputs]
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
    one_thread(inputs)  # the pool's packers made, the pages touched
    ones, fours = [], []
    for _ in range(ROUNDS):
        ones.append(seconds(one_thread, inputs))
        fours.append(seconds(threads_each, inputs))
    one, four = statistics.median(ones), statistics.median(fours)
    print(f"{INPUTS} x 1 MiB, greedy, {os.cpu_count()} CPUs: one thread {one * 1e3:.1f} ms, "
          f"{INPUTS} threads {four * 1e3:.1f} ms (medians of {ROUNDS} rounds): {one / four:.2f}x")


if __name__ == "__main__":
    main()
