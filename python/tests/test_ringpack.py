"""The ringpack package as a script uses it: against ringtool's own output,
on every kind of buffer, and through every error."""

import array
import dataclasses
import json
import mmap
import os
import random
import re
import subprocess
import threading
from pathlib import Path

import pytest

import ringpack

PROJECT = Path(__file__).resolve().parents[2]
RINGTOOL = os.environ.get("RINGTOOL")
needs_ringtool = pytest.mark.skipif(not RINGTOOL, reason="RINGTOOL names no ringtool to compare with")


def generated_inputs():
    """Inputs that stress the encoders: text, runs, few symbols, noise, zeros, nothing."""
    rng = random.Random(51)
    text = (b"the town hall, the market, the harbour; " * 200)[:5000]
    return {
        "empty": b"",
        "one_byte": b"x",
        "text": text,
        "three_symbols": bytes(rng.choice(b"abc") for _ in range(3000)),
        "noise": bytes(rng.getrandbits(8) for _ in range(2000)),
        "zeros": bytes(10000),
        "runs": b"".join(bytes([i % 7]) * rng.randint(1, 40) for i in range(400)),
        "sample": (PROJECT / "samples" / "town.bin").read_bytes(),
    }


def ringtool(*arguments, data=None):
    return subprocess.run([RINGTOOL, *arguments], input=data, capture_output=True, check=True).stdout


def test_version_is_the_librarys():
    assert re.fullmatch(r"\d+\.\d+\.\d+", ringpack.__version__)


@needs_ringtool
@pytest.mark.parametrize("smallest", [False, True])
def test_pack_gives_ringtools_bytes(smallest):
    for name, data in generated_inputs().items():
        options = ["--smallest"] if smallest else []
        assert ringpack.pack(data, smallest=smallest) == ringtool("pack", "-c", *options, data=data), name


@needs_ringtool
def test_unpack_and_inspect_agree_with_ringtool():
    for name, data in generated_inputs().items():
        stream = ringpack.pack(data)
        assert ringpack.unpack(stream) == ringtool("unpack", "-c", data=stream) == data, name
        info = ringpack.inspect(stream)
        described = ringtool("info", data=stream).decode()
        assert f"stream size      {info.stream_size} byte" in described
        assert f"decoded size     {info.decoded_size} byte" in described
        assert f"in-place margin  {info.in_place_margin} byte" in described
        assert (info.literals, info.references, info.blocks) == tuple(
            int(re.search(rf"{label}\s+(\d+)", described).group(1)) for label in ("literals", "references", "blocks"))


@needs_ringtool
def test_scan_agrees_with_ringtool(tmp_path):
    image = (PROJECT / "samples" / "image.bin").read_bytes()
    (tmp_path / "image.bin").write_bytes(image)
    listed = json.loads(ringtool("scan", "--json", str(tmp_path / "image.bin")))
    found = ringpack.scan(image)
    assert [dataclasses.asdict(c) for c in found] == [
        {key: entry[key] for key in ("offset", "stream_size", "decoded_size", "evidence")} for entry in listed]
    assert len(found) == 3


def test_every_buffer_type_is_read_in_place(tmp_path):
    data = b"abcabcabcabcabcabc" * 50
    stream = ringpack.pack(data)
    path = tmp_path / "data"
    path.write_bytes(data)
    with open(path, "rb") as file, mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        buffers = [data, bytearray(data), memoryview(data), mapped, array.array("B", data)]
        for buffer in buffers:
            assert ringpack.pack(buffer) == stream
    for buffer in (stream, bytearray(stream), memoryview(stream), array.array("B", stream)):
        assert ringpack.unpack(buffer) == data
        assert ringpack.inspect(buffer).decoded_size == len(data)
    assert ringpack.pack(array.array("H", [1, 2, 3])) == ringpack.pack(array.array("H", [1, 2, 3]).tobytes())


def test_round_trips_in_both_modes():
    for name, data in generated_inputs().items():
        for smallest in (False, True):
            stream = ringpack.pack(data, smallest=smallest, max_size=1 << 20)
            assert ringpack.unpack(stream) == data, name
            assert ringpack.unpack(stream, at=0) == data, name  # the header states the size


def test_streams_inside_an_image():
    image = (PROJECT / "samples" / "image.bin").read_bytes()
    town = (PROJECT / "samples" / "town.bin").read_bytes()
    assert ringpack.unpack(image, at=0x400) == town
    assert ringpack.unpack(memoryview(image), at=0x400, size=len(town)) == town
    info = ringpack.inspect(image, at=0x400)
    assert (info.stream_size, info.decoded_size, info.header_agrees) == (819, len(town), True)
    assert ringpack.scan(image, evidence="greedy", min_size=3000) == [ringpack.Candidate(0x400, 819, len(town), "greedy")]
    assert len(ringpack.scan(image, evidence="plausible", nested=True)) >= 3


def test_the_smallest_stream_can_fit_where_the_greedy_cannot():
    rng = random.Random(52)
    data = bytes(rng.choice(b"abc") for _ in range(20000))
    greedy, smallest = ringpack.pack(data, max_size=1 << 20), ringpack.pack(data, smallest=True, max_size=1 << 20)
    assert len(smallest) < len(greedy)
    with pytest.raises(ringpack.StreamTooLarge) as refused:
        ringpack.pack(data, max_size=len(smallest))
    assert f"needs {len(greedy)} bytes" in str(refused.value)
    assert refused.value.needed == len(greedy)
    assert ringpack.pack(data, smallest=True, max_size=len(smallest)) == smallest


def test_errors():
    assert issubclass(ringpack.Error, ValueError)
    assert issubclass(ringpack.StreamTooLarge, ringpack.Error)
    assert issubclass(ringpack.MalformedStream, ringpack.Error)
    with pytest.raises(ringpack.StreamTooLarge, match="cannot fit a stream of max_size 100 bytes"):
        ringpack.pack(bytes(5000), max_size=100)
    with pytest.raises(ringpack.MalformedStream, match="runs out after 5 bytes, with 10 of its 11 bytes decoded"):
        ringpack.unpack(b"\x0a\x00\x00\xdd\xe7", at=0, size=11)
    with pytest.raises(ringpack.MalformedStream, match="its last item runs past them"):
        ringpack.unpack(b"\x05\x00\x00\xdd\xe7", at=0)
    with pytest.raises(ringpack.MalformedStream, match="within its header"):
        ringpack.inspect(b"\x05", at=0)
    with pytest.raises(ringpack.Error, match="lies past the end"):
        ringpack.unpack(b"\x00\x00", at=3)
    for bad in (lambda: ringpack.pack(b"x", max_size=-1), lambda: ringpack.unpack(b"xx", at=-1),
                lambda: ringpack.scan(b"", evidence="sure")):
        with pytest.raises(ringpack.Error):
            bad()
    for wrong_type in ("text", 5, None, [1, 2]):
        with pytest.raises(TypeError):
            ringpack.pack(wrong_type)
        with pytest.raises(TypeError):
            ringpack.unpack(wrong_type)
        with pytest.raises(TypeError):
            ringpack.scan(wrong_type)
    with pytest.raises(TypeError):
        ringpack.unpack(b"\x00\x00", size=0)
    with pytest.raises(TypeError):
        ringpack.pack(b"x", max_size="big")


def test_any_bytes_never_crash():
    rng = random.Random(53)
    for _ in range(300):
        junk = bytes(rng.getrandbits(8) for _ in range(rng.randint(0, 600)))
        assert len(ringpack.unpack(junk)) == ringpack.inspect(junk).decoded_size
        ringpack.scan(junk, evidence="plausible", min_size=1)
        for at in (0, len(junk) // 2):
            try:
                ringpack.unpack(junk, at=at)
            except ringpack.Error:
                pass


def test_results_are_immutable_and_readable():
    info = ringpack.inspect(ringpack.pack(b"abc"))
    with pytest.raises(dataclasses.FrozenInstanceError):
        info.decoded_size = 0
    assert repr(info).startswith("StreamInfo(stream_size=6, header_size=3, decoded_size=3,")
    candidate = ringpack.Candidate(1, 2, 3, "greedy")
    assert repr(candidate) == "Candidate(offset=1, stream_size=2, decoded_size=3, evidence='greedy')"


def test_threads_get_what_each_would_get_alone():
    inputs = [bytes(random.Random(seed).choice(b"abcd") for _ in range(50000)) for seed in range(8)]
    alone = [ringpack.pack(data) for data in inputs]
    results = [None] * len(inputs)

    def work(i):
        results[i] = ringpack.pack(inputs[i])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(inputs))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == alone
