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
import zlib
from pathlib import Path

import pytest

import ringpack

PROJECT = Path(__file__).resolve().parents[2]
RINGTOOL = os.environ.get("RINGTOOL")
needs_ringtool = pytest.mark.skipif(not RINGTOOL, reason="RINGTOOL names no ringtool to compare with")

IMAGE = (PROJECT / "samples" / "image.bin").read_bytes()
TOWN = (PROJECT / "samples" / "town.bin").read_bytes()
TOWN_AT, TOWN_STREAM_SIZE = 0x400, 819  # the greedy stream of town.bin inside image.bin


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
        "sample": TOWN,
    }


def three_symbols(size, seed=52):
    """Data whose smallest stream is clearly smaller than its greedy one."""
    rng = random.Random(seed)
    return bytes(rng.choice(b"abc") for _ in range(size))


def ringtool(*arguments, data=None):
    return subprocess.run([RINGTOOL, *arguments], input=data, capture_output=True, check=True).stdout


def ringtool_fails(*arguments, data=None):
    """ringtool's message for a run that must fail with status 1."""
    run = subprocess.run([RINGTOOL, *arguments], input=data, capture_output=True)
    assert run.returncode == 1, run
    return run.stderr.decode()


def test_version_and_constants_are_the_librarys():
    assert re.fullmatch(r"\d+\.\d+\.\d+", ringpack.__version__)
    # The header holds the size modulo HEADER_MODULUS in HEADER_LENGTH bytes.
    stream = ringpack.pack(bytes(ringpack.HEADER_MODULUS + 5), max_size=ringpack.MAX_DATA_SIZE)
    assert ringpack.inspect(stream).stated_size == 5
    assert ringpack.inspect(stream[:ringpack.HEADER_LENGTH]).decoded_size == 0
    assert ringpack.EVIDENCE == ("greedy", "smallest", "encoder", "plausible")  # strongest first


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
def test_a_damaged_stream_is_refused_as_ringtool_refuses_it():
    """Cut short, the stream still decodes to something: only its header tells."""
    cut = ringpack.pack(TOWN)[:300]
    assert "cut short or damaged" in ringtool_fails("unpack", "-c", data=cut)
    with pytest.raises(ringpack.MalformedStream, match=rf"decodes to \d+ bytes, but its header states {len(TOWN)}"):
        ringpack.unpack(cut)
    as_classic = ringpack.unpack(cut, header_check=False)
    assert as_classic == ringtool("unpack", "-c", "--no-header-check", data=cut)
    assert 0 < len(as_classic) < len(TOWN) and TOWN.startswith(as_classic[:-40])
    assert not ringpack.inspect(cut).header_agrees  # a description, not a check


@needs_ringtool
def test_scan_agrees_with_ringtool(tmp_path):
    (tmp_path / "image.bin").write_bytes(IMAGE)
    listed = json.loads(ringtool("scan", "--json", str(tmp_path / "image.bin")))
    found = ringpack.scan(IMAGE)
    assert [dataclasses.asdict(c) for c in found] == [
        {key: entry[key] for key in ("offset", "stream_size", "decoded_size", "evidence")} for entry in listed]
    assert len(found) == 3


def an_image_with_room(data, room):
    """Bytes around a room of `room` bytes at 0x20 whose stream is greedy's for `data`, or junk."""
    rng = random.Random(room)
    before, after = bytes(rng.getrandbits(8) for _ in range(0x20)), bytes(rng.getrandbits(8) for _ in range(64))
    stream = ringpack.pack(data, max_size=ringpack.MAX_DATA_SIZE)
    return before + (stream + b"\xEE" * room)[:room] + after


INSERTS = {
    # name: (data in the image now, new data, room or None, fill or None)
    "greedy_in_the_streams_room": (TOWN, TOWN[:2500], None, None),
    "greedy_with_fill": (TOWN, TOWN[1000:], None, 0x5A),
    "smallest_where_greedy_does_not_fit": (b"", three_symbols(3000), "smallest", None),
    "a_room_given_where_no_stream_is": (b"", TOWN, 900, 0x00),
    "nothing": (TOWN, b"", None, None),
}


@needs_ringtool
@pytest.mark.parametrize("name", INSERTS)
def test_insert_gives_ringtools_image(name, tmp_path):
    now, data, room, fill = INSERTS[name]
    if room == "smallest":
        room = len(ringpack.pack(data, smallest=True))
        assert room < len(ringpack.pack(data))
    image = an_image_with_room(now, room or len(ringpack.pack(now)))
    (tmp_path / "image.bin").write_bytes(image)
    (tmp_path / "data").write_bytes(data)
    options = (["--room", str(room)] if room else []) + (["--fill", str(fill)] if fill is not None else [])
    ringtool("insert", "--at", "0x20", *options, "-o", str(tmp_path / "new.bin"), str(tmp_path / "image.bin"),
             str(tmp_path / "data"))
    inserted = ringpack.insert(image, data, at=0x20, room=room, fill=fill)
    assert inserted == (tmp_path / "new.bin").read_bytes()
    assert ringpack.unpack(inserted, at=0x20) == data
    assert len(inserted) == len(image) and inserted[:0x20] == image[:0x20]


@needs_ringtool
def test_insert_says_what_a_stream_that_does_not_fit_needs(tmp_path):
    data = three_symbols(3000)
    room = len(ringpack.pack(data, smallest=True)) - 1
    image = an_image_with_room(b"", room)
    (tmp_path / "image.bin").write_bytes(image)
    (tmp_path / "data").write_bytes(data)
    message = ringtool_fails("insert", "--at", "0x20", "--room", str(room), "-o", str(tmp_path / "new.bin"),
                             str(tmp_path / "image.bin"), str(tmp_path / "data"))
    with pytest.raises(ringpack.StreamTooLarge, match=rf"needs {room + 1} bytes \(its smallest stream\)") as refused:
        ringpack.insert(image, data, at=0x20, room=room)
    assert refused.value.needed == room + 1 and f"needs {room + 1} bytes" in message


def test_insert_keeps_everything_outside_the_room():
    """A stream that needs 65,536 bytes or more too: its size is given when it is read."""
    rng = random.Random(54)
    image = bytearray(rng.getrandbits(8) for _ in range(40000))
    data = bytes(70000)
    room = 30000
    inserted = ringpack.insert(image, data, at=1000, room=room)
    stream_size = ringpack.inspect(inserted, at=1000, size=len(data)).stream_size
    assert inserted[:1000] == image[:1000] and inserted[1000 + stream_size:] == image[1000 + stream_size:]
    assert ringpack.unpack(inserted, at=1000, size=len(data)) == data
    assert bytes(image) != inserted  # the image given is not changed


def test_every_buffer_type_is_read_in_place(tmp_path):
    data = b"abcabcabcabcabcabc" * 50
    stream = ringpack.pack(data)
    path = tmp_path / "data"
    path.write_bytes(data)
    with open(path, "rb") as file, mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        buffers = [data, bytearray(data), memoryview(data), mapped, array.array("B", data)]
        for buffer in buffers:
            assert ringpack.pack(buffer) == stream
            assert ringpack.insert(buffer, buffer, at=0, room=len(stream)) == stream + data[len(stream):]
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
    assert ringpack.unpack(IMAGE, at=TOWN_AT) == TOWN
    assert ringpack.unpack(memoryview(IMAGE), at=TOWN_AT, size=len(TOWN)) == TOWN
    info = ringpack.inspect(IMAGE, at=TOWN_AT)
    assert (info.stream_size, info.decoded_size, info.header_agrees) == (TOWN_STREAM_SIZE, len(TOWN), True)
    assert ringpack.scan(IMAGE, evidence="greedy", min_size=3000) == [
        ringpack.Candidate(TOWN_AT, TOWN_STREAM_SIZE, len(TOWN), "greedy")]
    assert len(ringpack.scan(IMAGE, evidence="plausible", nested=True)) >= 3


@needs_ringtool
def test_a_header_of_0_that_hides_a_longer_stream_is_named_as_ringtool_names_it():
    """A header of 0 stands for 0 bytes or a multiple of 65,536: the stream scan lists there is not read as empty."""
    rng = random.Random(69)
    data = three_symbols(ringpack.HEADER_MODULUS)
    stream = ringpack.pack(data, max_size=ringpack.MAX_DATA_SIZE)
    image = bytes(rng.getrandbits(8) for _ in range(5001)) + stream + bytes(rng.getrandbits(8) for _ in range(300))
    assert ringpack.scan(image) == [ringpack.Candidate(5001, len(stream), len(data), "greedy")]
    for call in (ringpack.unpack, ringpack.inspect):
        with pytest.raises(ringpack.Error) as refused:
            call(image, at=5001)
        assert str(refused.value) == (
            "the stream at 0x1389 (5001) has a header of 0, which stands for 0 bytes or a multiple of 65536, and its "
            "bytes hold a stream of 65536 bytes: size=65536 reads it, size=0 the empty one")
        assert type(refused.value) is ringpack.Error
    assert ringpack.unpack(image, at=5001, size=len(data)) == data
    assert ringpack.unpack(image, at=5001, size=0) == b""
    assert ringpack.inspect(image, at=5001, size=0).stream_size == 2
    said = ringtool_fails("unpack", "--at", "5001", "-c", data=image)
    assert said == f"ringtool: (standard input): {str(refused.value).replace('size=', '--size ')}\n"


def test_the_smallest_stream_can_fit_where_the_greedy_cannot():
    data = three_symbols(20000)
    greedy, smallest = ringpack.pack(data, max_size=1 << 20), ringpack.pack(data, smallest=True, max_size=1 << 20)
    assert len(smallest) < len(greedy)
    for mode, needed in ((False, len(greedy)), (True, len(smallest))):
        with pytest.raises(ringpack.StreamTooLarge, match=f"needs {needed} bytes") as refused:
            ringpack.pack(data, smallest=mode, max_size=len(smallest) - 1)
        assert refused.value.needed == needed
    assert ringpack.pack(data, smallest=True, max_size=len(smallest)) == smallest


def test_the_error_classes():
    assert issubclass(ringpack.Error, ValueError)
    for kind in (ringpack.StreamTooLarge, ringpack.MalformedStream, ringpack.PatchError):
        assert issubclass(kind, ringpack.Error)
    assert issubclass(ringpack.TruncatedStream, ringpack.MalformedStream)


HUGE = 2**64
ERRORS = [
    # Numbers are taken exactly: out of range is an error, never a wrapped or clipped value.
    ("at_past_2_to_64", lambda: ringpack.unpack(IMAGE, at=HUGE + TOWN_AT), ringpack.Error, r"at must be .* not 1844"),
    ("at_past_the_end", lambda: ringpack.unpack(b"\x00\x00", at=3), ringpack.Error, r"from 0 to 2 \(the end of the data\)"),
    ("at_negative", lambda: ringpack.inspect(b"xx", at=-1), ringpack.Error, "not -1"),
    ("size_2_to_63", lambda: ringpack.unpack(IMAGE, at=TOWN_AT, size=2**63), ringpack.Error, "size must be"),
    ("size_2_to_64_less_1", lambda: ringpack.unpack(IMAGE, at=TOWN_AT, size=HUGE - 1), ringpack.Error, "size must be"),
    ("min_size_2_to_64", lambda: ringpack.scan(IMAGE, min_size=HUGE), ringpack.Error, "min_size must be"),
    ("max_size_past_2_to_64", lambda: ringpack.pack(b"x" * 100, max_size=HUGE + 5), ringpack.Error, "max_size must be"),
    ("max_size_negative", lambda: ringpack.pack(b"x", max_size=-1), ringpack.Error, "max_size must be"),
    ("room_past_the_end", lambda: ringpack.insert(IMAGE, b"x", at=TOWN_AT, room=len(IMAGE)), ringpack.Error,
     rf"^the room of {len(IMAGE)} bytes at 0x400 \(1024\) runs past the end of the image \({len(IMAGE)} bytes\)$"),
    ("fill_not_a_byte", lambda: ringpack.insert(IMAGE, b"x", at=TOWN_AT, fill=256), ringpack.Error, r"from 0 to 255"),
    # What the library diagnoses.
    ("data_too_large_for_max_size", lambda: ringpack.pack(bytes(5000), max_size=100), ringpack.StreamTooLarge,
     "cannot fit a stream of max_size 100 bytes"),
    ("data_too_large_for_the_room", lambda: ringpack.insert(IMAGE, bytes(20000), at=TOWN_AT, room=100),
     ringpack.StreamTooLarge, r"needs \d+ bytes \(its smallest stream\), more than the room of 100 bytes"),
    ("bytes_run_out", lambda: ringpack.unpack(b"\x0a\x00\x00\xdd\xe7", at=0, size=11), ringpack.TruncatedStream,
     "runs out after 5 bytes, with 10 of its 11 bytes decoded"),
    ("item_runs_past_the_size", lambda: ringpack.unpack(b"\x05\x00\x00\xdd\xe7", at=0), ringpack.MalformedStream,
     "its last item runs past them"),
    ("within_the_header", lambda: ringpack.inspect(b"\x05", at=0), ringpack.TruncatedStream, "within its header"),
    ("no_room_to_take", lambda: ringpack.insert(IMAGE, b"x", at=TOWN_AT + 1), ringpack.MalformedStream,
     "the room is not known; give room=N"),
    # The header checked, as ringtool unpack checks it.
    ("header_disagrees", lambda: ringpack.unpack(ringpack.pack(TOWN)[:-1]), ringpack.MalformedStream,
     f"its header states {len(TOWN)}"),
    ("no_header", lambda: ringpack.unpack(b"\x05"), ringpack.TruncatedStream, "less than the 2-byte header"),
    ("size_not_the_headers", lambda: ringpack.unpack(IMAGE, at=TOWN_AT, size=3), ringpack.MalformedStream,
     f"size 3 disagrees with the header .* which states {len(TOWN)}"),
    # Other arguments.
    ("unknown_evidence", lambda: ringpack.scan(b"", evidence="sure"), ringpack.Error,
     "evidence must be one of greedy, smallest, encoder, plausible"),
    ("size_without_at", lambda: ringpack.unpack(b"\x00\x00", size=0), TypeError, "size goes with at"),
    ("at_is_keyword_only", lambda: ringpack.unpack(b"\x00\x00", 0), TypeError, "positional"),
    ("max_size_not_a_number", lambda: ringpack.pack(b"x", max_size="big"), TypeError, "integer"),
    ("at_not_whole", lambda: ringpack.unpack(b"\x00\x00", at=1.0), TypeError, "integer"),
    *[(f"{call}_of_{type(wrong).__name__}", lambda call=call, wrong=wrong: getattr(ringpack, call)(wrong),
       TypeError, "bytes-like") for call in ("pack", "unpack", "inspect", "scan") for wrong in ("text", 5, None, [1, 2])],
    ("insert_of_text", lambda: ringpack.insert(IMAGE, "text", at=TOWN_AT), TypeError, "bytes-like"),
    # Patches.
    ("unknown_patch_format", lambda: ringpack.make_patch(b"a", b"b", format="ups"), ringpack.Error,
     "format must be one of bps, ips, not 'ups'"),
    ("ips_of_a_large_image", lambda: ringpack.make_patch(b"", bytes(ringpack.IPS_LARGEST_IMAGE + 1), format="ips"),
     ringpack.Error, "a patch in ips is for images of 16777216 bytes at the most"),
    ("not_a_patch", lambda: ringpack.apply_patch(b"UPS1", IMAGE), ringpack.PatchError,
     "the patch is not a patch: it starts with neither"),
    ("ips_without_eof", lambda: ringpack.describe_patch(b"PATCH\x00\x00\x01\x00\x01x"), ringpack.PatchError,
     "the patch is cut short: its records end without \"EOF\""),
    ("patch_of_text", lambda: ringpack.apply_patch("BPS1", IMAGE), TypeError, "bytes-like"),
    ("patch_format_is_keyword_only", lambda: ringpack.make_patch(b"a", b"b", "ips"), TypeError, "positional"),
]


@pytest.mark.parametrize("call, kind, message", [case[1:] for case in ERRORS], ids=[case[0] for case in ERRORS])
def test_errors(call, kind, message):
    with pytest.raises(kind, match=message):
        call()


def test_what_the_header_check_lets_through():
    assert ringpack.unpack(b"\x05", header_check=False) == b""
    assert ringpack.unpack(IMAGE, at=TOWN_AT, size=3, header_check=False) == TOWN[:3]
    assert ringpack.inspect(IMAGE, at=TOWN_AT, size=3).header_agrees is False


def test_any_bytes_never_crash():
    rng = random.Random(53)
    for _ in range(300):
        junk = bytes(rng.getrandbits(8) for _ in range(rng.randint(0, 600)))
        assert len(ringpack.unpack(junk, header_check=False)) == ringpack.inspect(junk).decoded_size
        ringpack.scan(junk, evidence="plausible", min_size=1)
        for at in (0, len(junk) // 2):
            for work in (lambda: ringpack.unpack(junk, at=at), lambda: ringpack.insert(junk, junk[:40], at=at),
                         lambda: ringpack.unpack(junk)):
                try:
                    work()
                except ringpack.Error:
                    pass


def test_results_are_immutable_and_readable():
    info = ringpack.inspect(ringpack.pack(b"abc"))
    with pytest.raises(dataclasses.FrozenInstanceError):
        info.decoded_size = 0
    assert repr(info).startswith("StreamInfo(stream_size=6, stated_size=3, decoded_size=3,")
    assert info.header_size == info.stated_size  # the older name, kept
    candidate = ringpack.Candidate(1, 2, 3, "greedy")
    assert repr(candidate) == "Candidate(offset=1, stream_size=2, decoded_size=3, evidence='greedy')"


def test_threads_get_what_each_would_get_alone():
    """More threads than the pool keeps packers: each call has its own, taken and given back."""
    inputs = [three_symbols(30000, seed) for seed in range(12)]
    image = an_image_with_room(b"", 9000)

    def work(i):
        data = inputs[i]
        return (ringpack.pack(data), ringpack.pack(data[:5000], smallest=True),
                ringpack.insert(image, data[:20000], at=0x20, room=9000, fill=i))

    alone = [work(i) for i in range(len(inputs))]
    results = [None] * len(inputs)

    def run(i):
        results[i] = work(i)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(inputs))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == alone


def edited_image():
    """The sample image with a block of it written again further on, and bytes changed."""
    edited = bytearray(IMAGE)
    edited[3000:3000] = IMAGE[100:600]
    edited[40] ^= 0xFF
    return bytes(edited)


def test_patches_make_and_apply_in_both_formats():
    edited = edited_image()
    for format in ringpack.PATCH_FORMATS:
        patch = ringpack.make_patch(IMAGE, edited, format=format)
        assert ringpack.apply_patch(patch, IMAGE) == edited
        assert ringpack.apply_patch(memoryview(patch), bytearray(IMAGE)) == edited
    bps = ringpack.make_patch(IMAGE, edited)
    assert len(bps) < 100  # the block copied, not written out
    info = ringpack.describe_patch(bps)
    assert (info.format, info.source_size, info.target_size) == ("bps", len(IMAGE), len(edited))
    assert (info.source_crc, info.target_crc) == (zlib.crc32(IMAGE), zlib.crc32(edited))
    assert info.patch_crc == zlib.crc32(bps[:-4]) and info.metadata == b"" and info.reach is None
    ips = ringpack.describe_patch(ringpack.make_patch(IMAGE, edited[:2000], format="ips"))
    assert (ips.format, ips.source_crc, ips.truncated_size) == ("ips", None, 2000)


def test_a_patch_for_another_image_names_both_crcs():
    patch = ringpack.make_patch(IMAGE, edited_image())
    other = b"x" + IMAGE[1:]
    with pytest.raises(ringpack.PatchError) as refused:
        ringpack.apply_patch(patch, other)
    assert refused.value.fault == "wrong_source"
    assert (refused.value.expected, refused.value.found) == (zlib.crc32(IMAGE), zlib.crc32(other))
    assert f"CRC-32 is 0x{zlib.crc32(IMAGE):08X}, and this one's is 0x{zlib.crc32(other):08X}" in str(refused.value)
    with pytest.raises(ringpack.PatchError, match="is for an image of 5237 bytes, and this one has 5236") as refused:
        ringpack.apply_patch(patch, IMAGE[:-1])
    assert refused.value.fault == "wrong_source_size"
    damaged = bytearray(patch)
    damaged[-1] ^= 1  # its own CRC-32
    with pytest.raises(ringpack.PatchError, match="the patch is damaged: its own CRC-32") as refused:
        ringpack.apply_patch(damaged, IMAGE)
    assert refused.value.fault == "damaged"


def test_patches_of_headered_images_fit_both_copies(tmp_path):
    """A .smc image of 512 more than a multiple of 32 KiB: the BPS patch leaves its copier header out."""
    header = bytes(range(256)) * 2
    rom = bytes(random.Random(54).getrandbits(8) for _ in range(32768))
    edited = bytearray(rom)
    edited[1000:1010] = b"0123456789"
    patch = ringpack.make_patch(header + rom, header + bytes(edited), name=tmp_path / "game.smc")
    assert ringpack.describe_patch(patch).source_size == len(rom)
    assert ringpack.apply_patch(patch, header + rom) == header + bytes(edited)
    assert ringpack.apply_patch(patch, rom) == bytes(edited)
    with pytest.raises(ringpack.PatchError, match="exact keeps the header"):
        ringpack.apply_patch(patch, header + rom, exact=True)
    whole = ringpack.make_patch(header + rom, header + bytes(edited), name="game.smc", exact=True)
    assert ringpack.describe_patch(whole).source_size == len(header + rom)
    assert ringpack.make_patch(header + rom, header + bytes(edited), name="game.bin") == whole
