"""The page in a real browser: headless Chromium, driven through the page's
own controls, its downloads compared with the native ringtool's output, and
its console read after every test: any error or warning fails it; axe-core
(AXE_CORE, its axe.min.js) finds nothing on the page with a scan shown and
edited, where it is installed.

    RINGTOOL=build/bin/ringtool RINGPACK_SAMPLES=samples CHROMIUM=/usr/bin/chromium \\
    CHROMEDRIVER=/usr/bin/chromedriver [AXE_CORE=/usr/lib/node_modules/axe-core/axe.min.js] \\
    python3 web/tests/browser_test.py build-web/web

Serves the page from 127.0.0.1 only, and checks that the page asks the
server for its own files and nothing else; then opens it from file: too.
"""

import functools
import http.server
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

PAGE_FILES = {"/index.html", "/page.css", "/page.js", "/ringpack_codec.js"}
WAIT_SECONDS = 60


def ringtool(*arguments, data=None):
    return subprocess.run([os.environ["RINGTOOL"], *arguments], input=data, capture_output=True, check=True).stdout


def level_data(size, seed):
    """Bytes like a game's level data: tiles of a few values, runs, repeats, some noise."""
    rng = random.Random(seed)
    rows = [bytes(rng.choice(b"\x00\x01\x02\x11\x20") for _ in range(32)) for _ in range(12)]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(rows) if rng.random() < 0.8 else bytes(rng.getrandbits(8) for _ in range(8))
    return bytes(out[:size])


# ---- the native result of the page's edits ----

def rebuilt_by_insert(image_path, edits, work):
    """The image with each edit {offset: (room, file)} put in by ringtool insert -o, one after another."""
    current = image_path
    for number, (offset, (room, data_path)) in enumerate(sorted(edits.items())):
        output = work / f"inserted-{number}.bin"
        ringtool("insert", "-q", "-o", str(output), "--at", str(offset), "--room", str(room), str(current),
                 str(data_path))
        current = output
    return current.read_bytes()


def rebuilt_by_rebuild(image_path, edits, work):
    """The same through the manifest of scan --extract and ringtool rebuild: each edited stream's data file
    replaced by its edit, the rooms those the scan found."""
    parts = work / "parts"
    ringtool("scan", "-q", "-f", "--extract", str(parts), str(image_path))
    manifest = json.loads((parts / "manifest.json").read_text())
    (image,) = manifest["images"]
    for stream in image["streams"]:
        if stream["offset"] in edits:
            room, data_path = edits[stream["offset"]]
            assert stream["room"] == room, (stream, room)
            (parts / stream["file"]).write_bytes(data_path.read_bytes())
    output = work / "rebuilt.bin"
    ringtool("rebuild", "-q", "-f", "-o", str(output), str(parts / "manifest.json"))
    return output.read_bytes()


native_rebuilt = rebuilt_by_rebuild


def apply_bps(patch, source):
    """The target a BPS patch makes of source, its checksums checked: "BPS1", the source, target and
    metadata sizes, the actions, then the CRC-32s of the source, the target and the patch before its own."""
    if patch[:4] != b"BPS1":
        raise ValueError("not a BPS patch")
    at = 4

    def number():
        # 7 bits a byte, the top bit set on the last, 1 taken away after each byte but the last.
        nonlocal at
        value, shift = 0, 1
        while True:
            byte = patch[at]
            at += 1
            value += (byte & 0x7F) * shift
            if byte & 0x80:
                return value
            shift <<= 7
            value += shift

    def relative():
        encoded = number()
        return -(encoded >> 1) if encoded & 1 else encoded >> 1

    source_size, target_size, metadata_size = number(), number(), number()
    if source_size != len(source):
        raise ValueError(f"the patch is for a source of {source_size} bytes, not {len(source)}")
    at += metadata_size
    target = bytearray()
    source_cursor = target_cursor = 0
    while at < len(patch) - 12:
        action = number()
        kind, length = action & 3, (action >> 2) + 1
        if kind == 0:  # SourceRead: the source's bytes where the target is
            target += source[len(target):len(target) + length]
        elif kind == 1:  # TargetRead: bytes from the patch
            target += patch[at:at + length]
            at += length
        elif kind == 2:  # SourceCopy
            source_cursor += relative()
            target += source[source_cursor:source_cursor + length]
            source_cursor += length
        else:  # TargetCopy, byte by byte: it may overlap what it writes
            target_cursor += relative()
            for _ in range(length):
                target.append(target[target_cursor])
                target_cursor += 1
    source_crc, target_crc, patch_crc = struct.unpack("<3I", patch[-12:])
    if len(target) != target_size or zlib.crc32(target) != target_crc:
        raise ValueError("the target made is not the one the patch describes")
    if zlib.crc32(source) != source_crc or zlib.crc32(patch[:-4]) != patch_crc:
        raise ValueError("a checksum of the source or the patch disagrees")
    return bytes(target)


def bps_number(n):
    """7 bits a byte, the top bit set on the last, 1 taken away after each byte but the last."""
    out = bytearray()
    while True:
        low, n = n & 0x7F, n >> 7
        if n == 0:
            out.append(0x80 | low)
            return bytes(out)
        out.append(low)
        n -= 1


def bps_patch(source, target, actions):
    """A BPS patch written by hand: ("read", length), ("bytes", data), ("source", move, length) and
    ("target", move, length), the cursors' moves signed; then the three CRC-32s."""
    patch = bytearray(b"BPS1" + bps_number(len(source)) + bps_number(len(target)) + bps_number(0))
    for kind, *rest in actions:
        if kind == "read":
            patch += bps_number((rest[0] - 1) << 2)
        elif kind == "bytes":
            patch += bps_number((len(rest[0]) - 1) << 2 | 1) + rest[0]
        else:
            move, length = rest
            patch += bps_number((length - 1) << 2 | (2 if kind == "source" else 3))
            patch += bps_number(abs(move) << 1 | (move < 0))
    patch += struct.pack("<2I", zlib.crc32(source), zlib.crc32(target))
    return bytes(patch + struct.pack("<I", zlib.crc32(patch)))


def apply_ips(patch, source):
    """The image an IPS patch makes of source: records of a 3-byte offset and a 2-byte size and its bytes
    (size 0: a 2-byte run length and its byte), up to "EOF" and an optional 3-byte size to cut to."""
    if patch[:5] != b"PATCH":
        raise ValueError("not an IPS patch")
    image, at = bytearray(source), 5
    while patch[at:at + 3] != b"EOF":
        offset, size = int.from_bytes(patch[at:at + 3], "big"), int.from_bytes(patch[at + 3:at + 5], "big")
        at += 5
        if size == 0:
            size, data = int.from_bytes(patch[at:at + 2], "big"), patch[at + 2:at + 3] * int.from_bytes(patch[at:at + 2], "big")
            at += 3
        else:
            data = patch[at:at + size]
            at += size
        image[len(image):offset + size] = bytes(max(0, offset + size - len(image)))
        image[offset:offset + size] = data
    if len(patch) == at + 6:
        image = image[:int.from_bytes(patch[at + 3:], "big")]
    return bytes(image)


def lorom_address(offset, header):
    """A file offset's address under lorom, as the issue states the banked rule: banks of 0x8000 bytes seen at
    0x8000, the first numbered 0x80, after the copier header."""
    o = offset - header
    return f"${0x80 + o // 0x8000:02X}:{0x8000 + o % 0x8000:04X}"


# ---- the browser ----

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


class Browser:
    """Headless Chromium on the page's folder, served from the loopback address, with the
    page's controls as methods. Downloads land in `downloads`; files to open are made in `files`."""

    def __init__(self, page, root):
        self.page = page
        self.files = root / "files"
        self.downloads = root / "downloads"
        self.files.mkdir()
        self.downloads.mkdir()
        self.server = QuietServer(page)
        self.server.start()
        options = webdriver.ChromeOptions()
        options.binary_location = os.environ.get("CHROMIUM") or shutil.which("chromium")
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                         "--disable-background-networking", "--disable-component-update", "--disable-sync",
                         "--no-first-run", "--no-default-browser-check", f"--user-data-dir={root / 'profile'}"):
            options.add_argument(argument)
        options.add_experimental_option("prefs", {"download.default_directory": str(self.downloads),
                                                  "download.prompt_for_download": False})
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        driver = os.environ.get("CHROMEDRIVER") or shutil.which("chromedriver")
        self.driver = webdriver.Chrome(service=Service(driver), options=options)
        self.driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow",
                                                                 "downloadPath": str(self.downloads)})

    def quit(self):
        self.driver.quit()
        self.server.stop()

    def wait(self, condition, what):
        return WebDriverWait(self.driver, WAIT_SECONDS).until(lambda _: condition(), message=what)

    def element(self, css):
        return self.driver.find_element(By.CSS_SELECTOR, css)

    def console(self):
        """The console's errors and warnings since the last call, the page's and its worker's."""
        return [entry for entry in self.driver.get_log("browser") if entry["level"] in ("SEVERE", "WARNING")]

    def load(self, url):
        self.driver.get(url)
        self.wait(lambda: self.element("body").get_attribute("data-ready") == "true", "the codec to load")

    def idle(self, what):
        self.wait(lambda: self.element("body").get_attribute("data-busy") == "false", what)

    def open_file(self, name, data):
        path = self.files / name
        path.write_bytes(data)
        self.element("#file").send_keys(str(path))
        self.wait(lambda: self.element("#file-facts").text.startswith(f"{name}:"), f"{name} to open")
        return path

    def press(self, button):
        self.element(f"#{button}").click()
        self.idle(f"{button} to finish")

    def download(self, name, link="#download"):
        link = self.element(link)
        if link.get_attribute("download") != name:
            raise AssertionError(f"the link downloads {link.get_attribute('download')}, not {name}")
        (self.downloads / name).unlink(missing_ok=True)
        link.click()
        path = self.downloads / name
        self.wait(lambda: path.exists() and not Path(f"{path}.crdownload").exists(), f"{name} to download")
        time.sleep(0.2)  # the browser renames the finished file into place
        return path.read_bytes()

    def open_files(self, *paths):
        """Several files chosen at once in the page's file chooser."""
        self.element("#file").send_keys("\n".join(str(path) for path in paths))
        self.idle("the files to open")

    def replace_stream(self, offset, path):
        self.element(f"#streams input[type=file][data-offset='{offset}']").send_keys(str(path))
        self.idle(f"the stream at {offset} to be replaced")

    def set_width(self, width):
        """The page's viewport width in CSS pixels (None: as the window has it)."""
        if width is None:
            self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        else:
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                        {"width": width, "height": 900, "deviceScaleFactor": 1, "mobile": False})

    def strip_colour(self, offset):
        """The colour the image strip draws at a byte of the image, and the page's name for it."""
        return self.driver.execute_script("""
            const canvas = document.getElementById('image-strip');
            const x = Math.floor(arguments[0] / Number(canvas.dataset.size) * canvas.width);
            // Read through a copy made for reading, so that the page's canvas is never read back.
            const copy = document.createElement('canvas');
            [copy.width, copy.height] = [canvas.width, canvas.height];
            const copied = copy.getContext('2d', { willReadFrequently: true });
            copied.drawImage(canvas, 0, 0);
            const [r, g, b] = copied.getImageData(x, canvas.height >> 1, 1, 1).data;
            const style = getComputedStyle(document.documentElement);
            const names = ['stream', 'left', 'slack', 'free', 'moved', 'line'];
            const probe = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
            for (const name of names) {
              probe.fillStyle = style.getPropertyValue('--' + name).trim();
              probe.fillRect(0, 0, 1, 1);
              const [pr, pg, pb] = probe.getImageData(0, 0, 1, 1).data;
              if (pr === r && pg === g && pb === b) return name;
            }
            return `rgb(${r}, ${g}, ${b})`;""", offset)

    def axe_violations(self, script):
        """What axe-core finds on the page as it is now: each rule broken, with the elements that break it."""
        self.driver.execute_script(script)
        found = self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            axe.run(document, { resultTypes: ['violations'] }).then((results) => done(results.violations.map(
              (v) => `${v.id}: ${v.help} (${v.nodes.map((node) => node.target.join(' ')).join('; ')})`)),
              (error) => done([`axe-core failed: ${error}`]));""")
        return found

    def status(self):
        return self.element("#status").text

    def error_shown(self):
        box = self.element("#error")
        return box.text if box.is_displayed() else None


class BrowserCase(unittest.TestCase):
    """A browser for the class's tests; each test leaves the console clean."""
    page = None

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="ringpack-page-")
        cls.root = Path(cls.scratch.name)
        cls.browser = Browser(cls.page, cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.scratch.cleanup()

    def tearDown(self):
        self.assertEqual(self.browser.console(), [], "the console stays clean")

    def write_file(self, name, data):
        path = self.browser.files / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        return path

    def work(self):
        """A folder of its own for the native tools' outputs."""
        return Path(tempfile.mkdtemp(dir=self.root))


class PageTest(BrowserCase):

    def facts(self):
        rows = self.browser.driver.find_elements(By.CSS_SELECTOR, "#facts tr")
        return {row.find_elements(By.TAG_NAME, "td")[0].text: row.find_elements(By.TAG_NAME, "td")[1].text
                for row in rows}

    def test_pack_unpack_scan_through_the_page(self):
        b = self.browser
        b.load(b.server.url)
        self.assertEqual(f"ringtool {b.element('#version').text.removeprefix('Version ').rstrip('.')}",
                         ringtool("--version").decode().strip())

        data = level_data(40000, 1)
        b.open_file("level.dat", data)
        for mode, options in (("smallest", ["--smallest"]), ("greedy", [])):
            Select(b.element("#mode")).select_by_value(mode)
            b.press("pack")
            self.assertIsNone(b.error_shown())
            self.assertIn("in a worker", b.status())
            packed = b.download("level.dat.rpk")
            self.assertEqual(packed, ringtool("pack", "-c", *options, data=data), mode)

        described = ringtool("info", data=packed).decode()
        facts = self.facts()
        for label in ("stream size", "header states", "decoded size", "literals", "references", "blocks", "ratio",
                      "in-place margin"):
            self.assertIn(f"{label:16} {facts[label]}", described)
        literals = int(facts["literals"])
        strip = b.element("#strip")
        self.assertGreater(int(strip.get_attribute("data-columns")), 100)
        self.assertEqual(int(strip.get_attribute("data-copied")), len(data) - literals)

        b.open_file("level.dat.rpk", packed)
        (b.files / "level.dat").unlink()
        b.press("unpack")
        self.assertIsNone(b.error_shown())
        self.assertEqual(b.download("level.dat"), data)

        image = bytearray(random.Random(2).randbytes(9000))
        town = (Path(os.environ["RINGPACK_SAMPLES"]) / "town.bin").read_bytes()
        image[1000:1000] = ringtool("pack", "-c", data=town)
        image[6000:6000] = packed
        image_path = b.open_file("image.rom", bytes(image))
        listed = json.loads(ringtool("scan", "--json", str(image_path)))
        b.press("scan")
        self.assertIsNone(b.error_shown())
        self.assertIn(f"{len(listed)} streams", b.element("#streams-title").text)
        rows = [[cell.text for cell in row.find_elements(By.TAG_NAME, "td")[:6]]
                for row in b.driver.find_elements(By.CSS_SELECTOR, "#streams tbody tr")]
        self.assertEqual(rows, [[f"0x{e['offset']:X} ({e['offset']})", "–", str(e["stream_size"]), str(e["decoded_size"]),
                                 f"{100 * e['ratio']:.1f}%", e["evidence"]] for e in listed])
        headers = [cell.text for cell in b.driver.find_elements(By.CSS_SELECTOR, "#streams thead th")]
        self.assertEqual(len(headers), len(b.driver.find_elements(By.CSS_SELECTOR, "#streams tbody tr:first-child td")))
        self.assertTrue(all(headers), f"every column has a header text: {headers}")
        self.assertLessEqual({1000, 6000}, {e["offset"] for e in listed})
        b.element("#streams button[data-offset='6000']").click()
        b.idle("the stream to come out")
        self.assertEqual(b.download("0x1770"), data)

    def test_replace_streams_and_share_the_patch(self):
        """Two streams of an image replaced by files: the edited image is what ringtool makes of the
        same edits, and the BPS patch turns the untouched image into it."""
        b = self.browser
        b.load(b.server.url)
        image = bytearray(random.Random(5).randbytes(7000))
        image[500:500] = ringtool("pack", "-c", data=level_data(9000, 6))
        image[4000:4000] = ringtool("pack", "-c", "--smallest", data=level_data(6000, 7))
        image_path = b.open_file("game.rom", bytes(image))
        b.press("scan")
        found = {e["offset"]: e for e in json.loads(ringtool("scan", "--json", str(image_path)))}
        self.assertLessEqual({500, 4000}, set(found))

        edits = {}
        for offset, data in ((4000, level_data(5000, 8)), (500, level_data(8000, 9))):
            path = b.files / f"stream-{offset}.bin"
            path.write_bytes(data)
            b.element(f"#streams input[type=file][data-offset='{offset}']").send_keys(str(path))
            b.idle(f"the stream at {offset} to be replaced")
            self.assertIsNone(b.error_shown())
            room = found[offset]["stream_size"]
            edits[offset] = (room, path)
            cell = b.element(f"#streams tr[data-offset='{offset}'] td.edit")
            used = int(cell.get_attribute("data-used"))
            self.assertEqual(int(cell.get_attribute("data-room")), room)
            self.assertRegex(cell.text, rf"^{path.name} as the (greedy|smallest) stream at 0x{offset:X} \({offset}\): "
                                        rf"{used} bytes of the {room}-byte room, {room - used} left$")
            self.assertIn(f"{room - used} left", b.status())

        edited = b.download("game-edited.rom", "#edited-image")
        self.assertEqual(edited, native_rebuilt(image_path, edits, self.root))
        self.assertEqual(edited, rebuilt_by_insert(image_path, edits, self.root))
        patch = b.download("game.bps", "#edited-patch")
        self.assertEqual(apply_bps(patch, bytes(image)), edited)

        # A file too large for the room leaves the edits as they were.
        noise = b.files / "noise.bin"
        noise.write_bytes(random.Random(10).randbytes(20000))
        b.element("#streams input[type=file][data-offset='500']").send_keys(str(noise))
        b.idle("the replacement to fail")
        self.assertRegex(b.error_shown() or "", r"needs \d+ bytes \(its smallest stream\), more than the room of \d+ bytes at 0x1F4 \(500\)")
        self.assertEqual(b.download("game-edited.rom", "#edited-image"), edited)

    def test_apply_a_patch_the_user_opens(self):
        """A BPS patch of every action and an IPS patch, written by hand as other tools write them, applied to
        the file opened; a patch for another image refused, naming both CRCs."""
        b = self.browser
        b.load(b.server.url)
        image = random.Random(11).randbytes(20000)
        edited = image[:30] + bytes([image[30] ^ 1]) + image[31:5000] + image[100:400] + image[5000:] + b"\x07" * 64
        bps = bps_patch(image, edited, [("read", 30), ("bytes", edited[30:31]), ("read", 4969), ("source", 100, 300),
                                        ("source", 4600, 15000), ("bytes", b"\x07"), ("target", len(edited) - 64, 63)])
        self.assertEqual(apply_bps(bps, image), edited)
        b.open_file("game.sfc", image)
        b.element("#patch").send_keys(str(self.write_file("hack.bps", bps)))
        b.idle("the patch to be applied")
        self.assertIsNone(b.error_shown())
        self.assertIn("Applied hack.bps to game.sfc: 20364 bytes", b.status())
        self.assertIn("hack.bps: a BPS patch of 7 actions", b.element("#patch-facts").text)
        self.assertEqual(b.download("game-patched.sfc", "#patched-image"), edited)

        ips = b"PATCH" + b"\x00\x00\x10\x00\x03abc" + b"\x00\x00\x20\x00\x00\x00\x05z" + b"EOF" + (48).to_bytes(3, "big")
        b.element("#patch").send_keys(str(self.write_file("fix.ips", ips)))
        b.idle("the IPS patch to be applied")
        self.assertIsNone(b.error_shown())
        self.assertEqual(b.download("game-patched.sfc", "#patched-image"),
                         image[:16] + b"abc" + image[19:32] + b"zzzzz" + image[37:48])

        other = bytes([image[0] ^ 1]) + image[1:]
        b.open_file("other.sfc", other)
        b.element("#patch").send_keys(str(self.write_file("hack.bps", bps)))
        b.idle("the patch to be refused")
        self.assertEqual(b.error_shown(), f"the patch was made for another image: it is for an image whose CRC-32 is "
                                          f"0x{zlib.crc32(image):08X}, and this one's is 0x{zlib.crc32(other):08X} (MALFORMED)")
        self.assertTrue(b.element("#patched").get_attribute("hidden"))

    def test_errors_and_the_header_check_on_the_page(self):
        b = self.browser
        b.load(b.server.url)
        b.open_file("noise.bin", random.Random(3).randbytes(300000))
        b.press("pack")
        # The page's words, naming its own controls, not the package's options.
        self.assertRegex(b.error_shown() or "", r"^noise.bin: its stream needs \d+ bytes, more than the 65536 bytes a "
                                                r"stream holds; the smallest stream \(Packing\) may fit \(DST_TOO_SMALL\)$")
        self.assertTrue(b.element("#result").get_attribute("hidden"))
        # Random bytes decode to something: the header check refuses them, as ringtool unpack does,
        # unless the page is told to read as ringunpack.
        junk = random.Random(4).randbytes(5000)
        b.open_file("junk.rpk", junk)
        b.press("unpack")
        self.assertRegex(b.error_shown() or "", r"its header states \d+: it is cut short or damaged; “Unpack as the "
                                                r"classic ringunpack” reads it as it is \(MALFORMED\)$")
        self.assertNotIn("headerCheck", b.error_shown())
        b.element("#classic").click()
        b.press("unpack")
        self.assertIsNone(b.error_shown())
        self.assertIn("without the header check", b.status())
        self.assertEqual(b.download("junk"), ringtool("unpack", "-c", "--no-header-check", data=junk))
        b.element("#classic").click()

    def test_the_page_asks_for_its_own_files_only(self):
        b = self.browser
        b.load(b.server.url)
        b.open_file("town.bin", b"town " * 1000)
        b.press("pack")
        self.assertLessEqual(b.server.asked, PAGE_FILES)

    def test_the_page_works_from_a_file_url(self):
        b = self.browser
        b.load((self.page / "index.html").as_uri())
        data = level_data(5000, 4)
        b.open_file("small.dat", data)
        b.press("pack")
        self.assertIsNone(b.error_shown())
        self.assertIn("in a worker", b.status())
        self.assertEqual(b.download("small.dat.rpk"), ringtool("pack", "-c", data=data))


class EditingTest(BrowserCase):
    """The edit of an image on the page: kept while other files are opened, rooms raised into their slack,
    both patches, addresses and the strip, a manifest and its files, a narrow screen, and axe-core."""

    def image_with_padding(self, seed):
        """An image of random bytes with two streams, the first followed by 200 bytes of 0xFF padding."""
        rng = random.Random(seed)
        first = ringtool("pack", "-c", data=level_data(6000, seed))
        second = ringtool("pack", "-c", data=level_data(3000, seed + 1))
        image = rng.randbytes(700) + first + b"\xff" * 200 + rng.randbytes(300) + second + rng.randbytes(500)
        return bytes(image), 700, len(first), 700 + len(first) + 500

    def test_edits_survive_opening_another_file(self):
        b = self.browser
        b.load(b.server.url)
        image, at, room, _ = self.image_with_padding(20)
        b.open_file("game.rom", image)
        b.press("scan")
        data = self.write_file("title.bin", level_data(5000, 21))
        b.replace_stream(at, data)
        self.assertIsNone(b.error_shown())
        edited = b.download("game-edited.rom", "#edited-image")

        # Another file opened, packed: the edits of game.rom stay, offered below.
        b.open_file("notes.txt", b"notes " * 500)
        self.assertIn("the edits of 1 image are kept below", b.status())
        b.press("pack")
        self.assertIsNone(b.error_shown())
        back = b.element("#kept button")
        self.assertEqual(back.text, "Back to game.rom: 1 stream replaced")
        back.click()
        b.idle("game.rom to come back")
        self.assertTrue(b.element(f"#streams tr[data-offset='{at}'] td.edit").text.startswith("title.bin as the "))
        self.assertEqual(b.download("game-edited.rom", "#edited-image"), edited)

        # Opened again and scanned, the same image gets its edits back too.
        b.open_file("other.rom", random.Random(22).randbytes(5000))
        b.press("scan")
        b.open_file("game.rom", image)
        b.press("scan")
        self.assertIn("Back to game.rom: 1 replaced", b.status())
        self.assertEqual(b.download("game-edited.rom", "#edited-image"), edited)
        self.assertEqual(edited, rebuilt_by_insert(b.files / "game.rom", {at: (room, data)}, self.work()))

    def test_a_room_raised_into_its_slack_and_both_patches(self):
        b = self.browser
        b.load(b.server.url)
        image, at, room, _ = self.image_with_padding(30)
        image_path = b.open_file("padded.rom", image)
        b.press("scan")
        self.assertEqual(b.element(f"#streams tr[data-offset='{at}'] td.slack").text, "200 × 0xFF")
        # Data that needs more than the room, and less than the room with its slack.
        rng = random.Random(31)
        data = self.write_file("longer.bin", rng.randbytes((room + 80) * 8 // 9))
        needed = len(ringtool("pack", "-c", "--smallest", "--max-size", "100000", data=data.read_bytes()))
        self.assertTrue(room < needed <= room + 200, (room, needed))
        b.replace_stream(at, data)
        self.assertEqual(b.error_shown(), f"longer.bin needs {needed} bytes (its smallest stream), more than the room of "
                                          f"{room} bytes at 0x{at:X} ({at}); the 200 bytes after it are 0xFF: a room of "
                                          f"{needed} fits; raise its room in the room column (up to {room + 200}) "
                                          "(DST_TOO_SMALL)")
        self.assertNotIn("useSlack", b.error_shown())
        # A file that fits, then its room raised: the one that did not fit now does.
        b.replace_stream(at, self.write_file("short.bin", level_data(100, 32)))
        room_input = b.element(f"#streams td.room input[data-offset='{at}']")
        self.assertEqual((room_input.get_attribute("min"), room_input.get_attribute("max")), (str(room), str(room + 200)))
        room_input.send_keys(Keys.CONTROL, "a", Keys.NULL, str(room + 201), Keys.TAB)
        b.idle("a room past the slack to be refused")
        self.assertIn(f"goes from {room} (as found) to {room + 200} (with its slack), not {room + 201}", b.error_shown())
        room_input = b.element(f"#streams td.room input[data-offset='{at}']")
        room_input.send_keys(Keys.CONTROL, "a", Keys.NULL, str(needed), Keys.TAB)
        b.idle("the room to be raised")
        self.assertIsNone(b.error_shown())
        b.replace_stream(at, data)
        self.assertIsNone(b.error_shown())
        self.assertRegex(b.element(f"#streams tr[data-offset='{at}'] td.edit").text,
                         rf"^longer.bin as the (greedy|smallest) stream at 0x{at:X} \({at}\): {needed} bytes of the {needed}-byte room, 0 left$")
        edited = b.download("padded-edited.rom", "#edited-image")
        self.assertEqual(edited, rebuilt_by_insert(image_path, {at: (needed, data)}, self.work()))
        self.assertEqual(apply_bps(b.download("padded.bps", "#edited-patch"), image), edited)
        ips = b.download("padded.ips", "#edited-ips")
        self.assertEqual(ips[:5], b"PATCH")
        self.assertEqual(apply_ips(ips, image), edited)

    def test_addresses_under_a_map_and_the_strip(self):
        b = self.browser
        b.load(b.server.url)
        header = bytes(512)
        rom = bytearray(random.Random(40).randbytes(0x10000))
        stream = ringtool("pack", "-c", data=level_data(4000, 41))
        rom[0x9000:0x9000 + len(stream)] = stream
        # Its padding runs up to the next stream, whose header starts with a 0 too (3072 bytes): the slack
        # stops at that stream.
        after = ringtool("pack", "-c", data=level_data(3072, 43))
        self.assertEqual(after[0], 0)
        end = 0x9000 + len(stream)
        rom[end:end + 400 + len(after)] = b"\x00" * 400 + after
        image = header + bytes(rom)
        at = 512 + 0x9000
        b.open_file("game.smc", image)
        b.press("scan")
        Select(b.element("#map")).select_by_value("lorom")
        b.idle("the addresses")
        self.assertIsNone(b.error_shown())
        self.assertEqual(b.element(f"#streams tr[data-offset='{at}'] td.address").text, lorom_address(at, 512))
        self.assertEqual(b.element(f"#streams tr[data-offset='{at}'] td.address").text, "$81:9000")
        self.assertEqual(b.element("#map-facts").text, "lorom, after a 512-byte copier header (as the image's size says).")
        Select(b.element("#map")).select_by_value("hirom")
        b.idle("the addresses under hirom")
        self.assertEqual(b.element(f"#streams tr[data-offset='{at}'] td.address").text, "$C0:9000")

        # The strip: the stream, its slack, and free space declared.
        strip = b.element("#image-strip")
        self.assertEqual(strip.get_attribute("data-size"), str(len(image)))
        self.assertEqual(strip.get_attribute("data-slack"), "400")
        self.assertEqual(b.strip_colour(at + 10), "stream")
        self.assertEqual(b.strip_colour(at + len(stream) + 200), "slack")
        self.assertEqual(b.strip_colour(512 + 0xE000), "line")
        b.element("#moves summary").click()
        free = b.element("#free")
        free.send_keys("0xE200+0x1000", "\t")
        b.idle("the free space to be taken")
        self.assertIsNone(b.error_shown())
        self.assertEqual(strip.get_attribute("data-free"), str(0x1000))
        self.assertEqual(b.strip_colour(0xE200 + 0x800), "free")
        self.assertIn("4096 bytes declared free", b.element("#image-strip-text").text)
        free.send_keys(Keys.CONTROL, "a", Keys.NULL, "0xE200", Keys.TAB)
        b.idle("the free space to be refused")
        self.assertEqual(b.error_shown(), 'Free space: "0xE200" is not offset+size')
        free.send_keys(Keys.CONTROL, "a", Keys.NULL, Keys.DELETE, Keys.TAB)
        b.idle("the free space to be cleared")
        b.replace_stream(at, self.write_file("map.bin", level_data(3000, 42)))
        b.element("#pointers").send_keys(f"0x{at:X}: 0x10 le24, 0x20 bk", "\t")
        b.idle("the pointers to be refused")
        self.assertEqual(b.error_shown(), f"Pointers of map.bin: the format of its pointer 2 must be le16, be16, le24, "
                                          'be24, le32, be32, bank, lo8, hi8, not "bk" (ARGUMENT)')

    def test_a_stream_moved_into_free_space(self):
        """A replacement that fits nowhere in its room, with the game's pointer to the stream and free space given,
        moves there: the strip shows where it went, and the edited image is ringtool rebuild's of the same
        manifest."""
        b = self.browser
        b.load(b.server.url)
        rom = bytearray(random.Random(60).randbytes(0x10000))
        stream = ringtool("pack", "-c", data=level_data(4000, 61))
        at = 0x9000
        rom[at:at + len(stream)] = stream
        rom[0x10:0x13] = (0x819000).to_bytes(3, "little")  # $81:9000, as an le24 pointer holds it
        rom[0xE200:0xF200] = b"\xFF" * 0x1000
        image_path = b.open_file("moves.rom", bytes(rom))
        b.press("scan")
        Select(b.element("#map")).select_by_value("lorom")
        b.idle("the addresses")
        b.element("#moves summary").click()
        b.element("#free").send_keys("0xE200+0x1000", "\t")
        b.idle("the free space to be taken")
        b.element("#pointers").send_keys(f"0x{at:X}: 0x10 le24", "\t")
        b.idle("the pointers to be taken")
        translated = self.write_file("translated.bin", random.Random(62).randbytes(3000))
        b.replace_stream(at, translated)
        self.assertIsNone(b.error_shown())
        strip = b.element("#image-strip")
        self.assertEqual(strip.get_attribute("data-moved"), "1")
        self.assertEqual(b.strip_colour(0xE200 + 16), "moved")
        self.assertEqual(b.strip_colour(at + 16), "free")
        self.assertIn(", 1 moved.", b.element("#image-strip-text").text)
        edited = b.download("moves-edited.rom", "#edited-image")

        parts = self.work() / "parts"
        ringtool("scan", "-q", "--map", "lorom", "--extract", str(parts), str(image_path))
        manifest = json.loads((parts / "manifest.json").read_text())
        (entry,) = manifest["images"]
        entry["free"] = [{"offset": 0xE200, "size": 0x1000}]
        for found in entry["streams"]:
            if found["offset"] == at:
                found["pointers"] = [{"offset": 0x10, "format": "le24"}]
        (parts / "manifest.json").write_text(json.dumps(manifest))
        (parts / f"0x{at:X}").write_bytes(translated.read_bytes())
        rebuilt = parts.parent / "rebuilt.rom"
        said = subprocess.run([os.environ["RINGTOOL"], "rebuild", "-o", str(rebuilt), str(parts / "manifest.json")],
                              capture_output=True, check=True).stderr.decode()
        self.assertIn("moved from 0x9000 (36864) $81:9000 to 0xE200 (57856) $81:E200", said)
        self.assertEqual(edited, rebuilt.read_bytes())

    def test_a_manifest_opened_with_its_files(self):
        """ringtool scan --extract's manifest, made version 2 with a map, free space and pointers, opened with the
        image and its files at once; then a version-1 manifest, opened first and its files after."""
        b = self.browser
        b.load(b.server.url)
        image, at, room, second = self.image_with_padding(50)
        image_path = self.write_file("project.rom", image)
        parts = self.root / "manifest-parts"
        ringtool("scan", "-q", "-f", "--extract", str(parts), str(image_path))
        manifest = json.loads((parts / "manifest.json").read_text())
        (parts / f"0x{at:X}").write_bytes(level_data(3000, 51))
        first_files = [parts / entry["file"] for entry in manifest["images"][0]["streams"]]
        rebuilt = image_path.parent / "rebuilt.rom"
        ringtool("rebuild", "-q", "-f", "-o", str(rebuilt), str(parts / "manifest.json"))

        version2 = json.loads(json.dumps(manifest))
        version2["version"] = 2
        (entry,) = version2["images"]
        # A header stated: 512 bytes before the mapped data, which the image's size would not give.
        entry.update({"map": {"kind": "banked", "bank_size": 0x8000, "window": 0x8000, "first_bank": 0x80}, "header": 512,
                      "free": [{"offset": len(image), "size": 0x800}]})
        for stream in entry["streams"]:
            stream.update({"slack": 0, "pointers": [{"offset": 0x10, "format": "le24"}] if stream["offset"] == at else [],
                           "candidates": []})
        manifest2 = self.root / "files2" / "manifest.json"
        manifest2.parent.mkdir()
        manifest2.write_text(json.dumps(version2))
        address = 0x808000 + at - 512  # banked, as the manifest states it: bank 0x80 from offset 512
        image_with_pointer = image[:0x10] + address.to_bytes(3, "little") + image[0x13:]
        (manifest2.parent / "project.rom").write_bytes(image_with_pointer)
        entry["sha256"] = __import__("hashlib").sha256(image_with_pointer).hexdigest()
        manifest2.write_text(json.dumps(version2))
        b.open_files(manifest2, manifest2.parent / "project.rom", *first_files)
        self.assertIsNone(b.error_shown())
        self.assertIn("(from manifest.json)", b.element("#streams-title").text)
        self.assertEqual(b.element(f"#streams tr[data-offset='{at}'] td.address").text, lorom_address(at, 512))
        self.assertIn("after a 512-byte copier header (as the manifest states)", b.element("#map-facts").text)
        self.assertEqual(b.element("#free").get_attribute("value"), f"0x{len(image):X}+2048")
        self.assertEqual(b.element("#pointers").get_attribute("value"), f"0x{at:X}: 0x10 le24")
        self.assertEqual(b.element("#image-strip").get_attribute("data-free"), "2048")
        edited = b.download("project-edited.rom", "#edited-image")
        # No stream had to move: ringtool's image, with the pointer's bytes of this one.
        self.assertEqual(edited, rebuilt.read_bytes()[:0x10] + image_with_pointer[0x10:0x13] + rebuilt.read_bytes()[0x13:])

        # Version 1, the manifest first: the page says what it still needs, then takes the files.
        b.open_files(parts / "manifest.json")
        self.assertIsNone(b.error_shown())
        waiting = b.element("#manifest-facts").text
        self.assertIn(f"manifest.json names {1 + len(first_files)} files not opened yet: project.rom, ", waiting)
        b.open_files(image_path, *first_files)
        self.assertIsNone(b.error_shown())
        self.assertEqual(b.download("project-edited.rom", "#edited-image"), rebuilt.read_bytes())
        # An image the manifest was not made from is refused.
        other = self.write_file("elsewhere/project.rom", image[:-1] + bytes([image[-1] ^ 1]))
        b.open_files(parts / "manifest.json", other, *first_files)
        self.assertEqual(b.error_shown(), "project.rom is not the image the manifest was made from: its SHA-256 differs")

    def test_a_narrow_screen_and_axe(self):
        """At 400 px the page needs no sideways scrolling (the streams table scrolls in its box); axe-core finds
        nothing with a scan shown and an edit made."""
        b = self.browser
        b.set_width(400)
        try:
            b.load(b.server.url)
            image, at, _, _ = self.image_with_padding(60)
            b.open_file("narrow.rom", image)
            b.press("scan")
            b.replace_stream(at, self.write_file("narrow.bin", level_data(5000, 61)))
            self.assertIsNone(b.error_shown())
            widths = b.driver.execute_script(
                "return [window.innerWidth, document.documentElement.scrollWidth, document.documentElement.clientWidth,"
                " document.querySelector('#streams .scroll').scrollWidth]")
            self.assertEqual(widths[0], 400)
            self.assertLessEqual(widths[1], widths[2], "the page itself does not scroll sideways")
            self.assertGreater(widths[3], 400, "the table scrolls in its box")
            for control in ("#scan", "#map", f"#streams td.room input[data-offset='{at}']", "#edited-image"):
                box = b.driver.execute_script("const r = arguments[0].getBoundingClientRect(); return [r.left, r.right]",
                                              b.element(control))
                if control.startswith("#streams"):
                    continue  # inside the scrolled box
                self.assertTrue(0 <= box[0] and box[1] <= 400, f"{control} within the screen: {box}")
            axe = os.environ.get("AXE_CORE", "")
            if not os.path.isfile(axe):
                self.skipTest("axe-core is not installed (scripts/setup --all installs it from the npm registry)")
            self.assertEqual(b.axe_violations(Path(axe).read_text()), [])
        finally:
            b.set_width(None)



if __name__ == "__main__":
    BrowserCase.page = Path(sys.argv.pop(1)).resolve()
    unittest.main(verbosity=2)
