"""How long the page says packing an 8 KB file takes, right after the page has loaded and again:
the figure its status line reports ("Packed ... in N ms"), which includes the answer's way back
from the worker and the facts and strip it then shows. Figures only.

    python3 web/bench/page_bench.py build-web/web [ROUNDS]

(a Python with selenium, such as Debian's with python3-selenium; chromium and chromedriver from the
PATH, or CHROMIUM and CHROMEDRIVER)
"""

import re
import statistics
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))
import browser_test  # noqa: E402  (its Browser and test data)

SIZE = 8 * 1024


def reported_ms(browser):
    match = re.search(r" in (\d+) ms, (in a worker|on the page)\.$", browser.status())
    if not match:
        raise SystemExit(f"the page did not report a time: {browser.status()!r} {browser.error_shown()!r}")
    return int(match.group(1)), match.group(2)


def main():
    page = Path(sys.argv[1]).resolve()
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with tempfile.TemporaryDirectory(prefix="ringpack-page-bench-") as scratch:
        browser = browser_test.Browser(page, Path(scratch))
        try:
            first, later = [], []
            for round_number in range(rounds):
                browser.load(browser.server.url)
                browser.open_file(f"level-{round_number}.dat", browser_test.level_data(SIZE, round_number))
                for times in (first, later, later):
                    browser.press("pack")
                    ms, where = reported_ms(browser)
                    times.append(ms)
            print(f"page: packing {SIZE} bytes (greedy), as its status line reports it, {where}; "
                  f"{rounds} page loads")
            print(f"  first pack after the page has loaded: median {statistics.median(first)} ms "
                  f"(each: {', '.join(map(str, first))})")
            print(f"  later packs: median {statistics.median(later)} ms (each: {', '.join(map(str, later))})")
        finally:
            browser.quit()


if __name__ == "__main__":
    main()
