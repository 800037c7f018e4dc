"""The page in a real browser: headless Chromium, driven through the page's
own controls, its downloads compared with the native ringtool's output.

    RINGTOOL=build/bin/ringtool CHROMIUM=/usr/bin/chromium \\
    CHROMEDRIVER=/usr/bin/chromedriver python3 web/tests/browser_test.py build-web/web

Serves the page from 127.0.0.1 only, and checks that the page asks the
server for its own files and nothing else; then opens it from file: too.
"""

import functools
import http.server
import json
import os
import random
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

PAGE = Path(sys.argv.pop(1)).resolve() if __name__ == "__main__" else None
RINGTOOL = os.environ["RINGTOOL"]
PAGE_FILES = {"/index.html", "/page.css", "/page.js", "/ringpack.js", "/ringpack_worker.js", "/favicon.ico"}
WAIT_SECONDS = 60


def ringtool(*arguments, data=None):
    return subprocess.run([RINGTOOL, *arguments], input=data, capture_output=True, check=True).stdout


def level_data(size, seed):
    """Bytes like a game's level data: tiles of a few values, runs, repeats, some noise."""
    rng = random.Random(seed)
    rows = [bytes(rng.choice(b"\x00\x01\x02\x11\x20") for _ in range(32)) for _ in range(12)]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(rows) if rng.random() < 0.8 else bytes(rng.getrandbits(8) for _ in range(8))
    return bytes(out[:size])


class QuietServer(threading.Thread):
    """A static server on the loopback address that remembers what it was asked for."""

    def __init__(self, folder):
        super().__init__(daemon=True)
        self.asked = set()
        asked = self.asked

        class Handler(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *_):
                asked.add(self.path.split("?")[0])

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                                      functools.partial(Handler, directory=str(folder)))
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/index.html"

    def run(self):
        self.server.serve_forever()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="ringpack-page-")
        root = Path(cls.scratch.name)
        cls.files = root / "files"
        cls.downloads = root / "downloads"
        cls.files.mkdir()
        cls.downloads.mkdir()
        cls.server = QuietServer(PAGE)
        cls.server.start()

        options = webdriver.ChromeOptions()
        options.binary_location = os.environ.get("CHROMIUM", "/usr/bin/chromium")
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                         "--disable-background-networking", "--disable-component-update", "--disable-sync",
                         "--no-first-run", "--no-default-browser-check", f"--user-data-dir={root / 'profile'}"):
            options.add_argument(argument)
        options.add_experimental_option("prefs", {"download.default_directory": str(cls.downloads),
                                                  "download.prompt_for_download": False})
        cls.driver = webdriver.Chrome(service=Service(os.environ.get("CHROMEDRIVER", "/usr/bin/chromedriver")),
                                      options=options)
        cls.driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow",
                                                                "downloadPath": str(cls.downloads)})

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.stop()
        cls.scratch.cleanup()

    # ---- driving the page ----

    def wait(self, condition, what):
        return WebDriverWait(self.driver, WAIT_SECONDS).until(lambda _: condition(), message=what)

    def element(self, css):
        return self.driver.find_element(By.CSS_SELECTOR, css)

    def load(self, url):
        self.driver.get(url)
        self.wait(lambda: self.element("body").get_attribute("data-ready") == "true", "the codec to load")

    def open_file(self, name, data):
        path = self.files / name
        path.write_bytes(data)
        self.element("#file").send_keys(str(path))
        self.wait(lambda: self.element("#file-facts").text.startswith(f"{name}:"), f"{name} to open")

    def press(self, button):
        self.element(f"#{button}").click()
        self.wait(lambda: self.element("body").get_attribute("data-busy") == "false", f"{button} to finish")

    def download(self, name):
        link = self.element("#download")
        self.assertEqual(link.get_attribute("download"), name)
        (self.downloads / name).unlink(missing_ok=True)
        link.click()
        path = self.downloads / name
        self.wait(lambda: path.exists() and not Path(f"{path}.crdownload").exists(), f"{name} to download")
        time.sleep(0.2)  # the browser renames the finished file into place
        return path.read_bytes()

    def facts(self):
        rows = self.driver.find_elements(By.CSS_SELECTOR, "#facts tr")
        return {row.find_elements(By.TAG_NAME, "td")[0].text: row.find_elements(By.TAG_NAME, "td")[1].text
                for row in rows}

    def error_shown(self):
        box = self.element("#error")
        return box.text if box.is_displayed() else None

    # ---- the tests ----

    def test_pack_unpack_scan_through_the_page(self):
        self.load(self.server.url)
        self.assertEqual(f"ringtool {self.driver.execute_script('return window.ringpack.version')}",
                         ringtool("--version").decode().strip())

        data = level_data(40000, 1)
        self.open_file("level.dat", data)
        for mode, options in (("smallest", ["--smallest"]), ("greedy", [])):
            Select(self.element("#mode")).select_by_value(mode)
            self.press("pack")
            self.assertIsNone(self.error_shown())
            self.assertIn("in a worker", self.element("#status").text)
            packed = self.download("level.dat.rpk")
            self.assertEqual(packed, ringtool("pack", "-c", *options, data=data), mode)

        described = ringtool("info", data=packed).decode()
        facts = self.facts()
        for label in ("stream size", "decoded size", "literals", "references", "blocks", "ratio", "in-place margin"):
            self.assertIn(f"{label:16} {facts[label]}", described)
        literals = int(facts["literals"])
        strip = self.element("#strip")
        self.assertGreater(int(strip.get_attribute("data-columns")), 100)
        self.assertEqual(int(strip.get_attribute("data-copied")), len(data) - literals)

        self.open_file("level.dat.rpk", packed)
        (self.files / "level.dat").unlink()
        self.press("unpack")
        self.assertIsNone(self.error_shown())
        self.assertEqual(self.download("level.dat"), data)

        image = bytearray(random.Random(2).randbytes(9000))
        town = (Path(os.environ["RINGPACK_SAMPLES"]) / "town.bin").read_bytes()
        image[1000:1000] = ringtool("pack", "-c", data=town)
        image[6000:6000] = packed
        (self.files / "image.rom").write_bytes(image)
        listed = json.loads(ringtool("scan", "--json", str(self.files / "image.rom")))
        self.open_file("image.rom", bytes(image))
        self.press("scan")
        self.assertIsNone(self.error_shown())
        self.assertIn(f"{len(listed)} streams", self.element("#streams-title").text)
        rows = [[cell.text for cell in row.find_elements(By.TAG_NAME, "td")[:5]]
                for row in self.driver.find_elements(By.CSS_SELECTOR, "#streams tbody tr")]
        self.assertEqual(rows, [[f"0x{e['offset']:X} ({e['offset']})", str(e["stream_size"]), str(e["decoded_size"]),
                                 f"{100 * e['ratio']:.1f}%", e["evidence"]] for e in listed])
        self.assertLessEqual({1000, 6000}, {e["offset"] for e in listed})
        self.element(f"#streams button[data-offset='{6000}']").click()
        self.wait(lambda: self.element("body").get_attribute("data-busy") == "false", "the stream to come out")
        self.assertEqual(self.download("0x1770"), data)

    def test_errors_show_on_the_page(self):
        self.load(self.server.url)
        self.open_file("noise.bin", random.Random(3).randbytes(300000))
        self.press("pack")
        self.assertRegex(self.error_shown() or "", r"the stream needs \d+ bytes, more than maxSize 65536 \(DST_TOO_SMALL\)")
        self.assertTrue(self.element("#result").get_attribute("hidden"))
        self.open_file("short.rpk", b"\x05")
        self.press("unpack")
        self.assertIsNone(self.error_shown())  # as ringunpack: a stream ends where its data ends
        self.assertEqual(self.download("short"), b"")

    def test_the_page_asks_for_its_own_files_only(self):
        self.load(self.server.url)
        self.open_file("town.bin", b"town " * 1000)
        self.press("pack")
        self.assertLessEqual(self.server.asked, PAGE_FILES)

    def test_the_page_works_from_a_file_url(self):
        self.load((PAGE / "index.html").as_uri())
        data = level_data(5000, 4)
        self.open_file("small.dat", data)
        self.press("pack")
        self.assertIsNone(self.error_shown())
        self.assertEqual(self.download("small.dat.rpk"), ringtool("pack", "-c", data=data))


if __name__ == "__main__":
    unittest.main(verbosity=2)
