"""Editing an image through the library's engine: insert and rebuild hold
to ringtool's policy and words, slack is measured as ringtool measures it,
and every argument is taken exactly."""

import hashlib
import json
import os
import random
import subprocess
import threading
import warnings
from pathlib import Path

import pytest

import ringpack

PROJECT = Path(__file__).resolve().parents[2]
RINGTOOL = os.environ.get("RINGTOOL")
needs_ringtool = pytest.mark.skipif(not RINGTOOL, reason="RINGTOOL names no ringtool to compare with")

IMAGE = (PROJECT / "samples" / "image.bin").read_bytes()
ROOMS = {0x400: 819, 0x85F: 406, 0x11C4: 177}  # the sample image's streams and the bytes each takes
LARGE = ringpack.MAX_DATA_SIZE  # a max_size for streams of any data


def three_symbols(size, seed=65):
    rng = random.Random(seed)
    return bytes(rng.choice(b"abc") for _ in range(size))


def noise(size, seed=66):
    rng = random.Random(seed)
    return bytes(rng.getrandbits(8) for _ in range(size))


def run_ringtool(*arguments):
    return subprocess.run([RINGTOOL, *map(str, arguments)], capture_output=True)


def the_sample_streams():
    """The sample image's streams as rebuild takes them, each with the data it holds now."""
    return [{"offset": at, "room": room, "data": ringpack.unpack(IMAGE, at=at)} for at, room in ROOMS.items()]


# ---------------------------------------------------------------- the policy, as ringtool holds it

# An image with a stream of 65,535 bytes of data at 0x20, and bytes around it.
OLD = three_symbols(65535)
OLD_STREAM = ringpack.pack(OLD, max_size=LARGE)
POLICY_IMAGE = noise(0x20) + OLD_STREAM + noise(64, seed=67)
END = len(POLICY_IMAGE)

POLICY = {
    # name: (data, at, room, fill, what both say: None where the stream is written)
    "65535_bytes_in_the_room_of_the_stream_there": (bytes(65535), 0x20, None, None, None),
    "65536_bytes_need_a_room": (bytes(65536), 0x20, None, None,
                                "65536 bytes: a stream of 65536 bytes or more needs"),
    "70000_bytes_need_a_room": (bytes(70000), 0x20, None, None, "70000 bytes: a stream of 65536 bytes or more needs"),
    "65536_bytes_with_a_room": (bytes(65536), 0x20, len(OLD_STREAM), None, None),
    "70000_bytes_with_a_room": (OLD[:60000] + bytes(10000), 0x20, END - 0x20, 0x00, None),
    "at_the_end": (b"x" * 40, END, 10, None, f"offset 0x{END:X} ({END}) lies past the end of the image ({END} bytes)"),
    "at_past_the_end": (b"x" * 40, END + 1, 10, None,
                        f"offset 0x{END + 1:X} ({END + 1}) lies past the end of the image ({END} bytes)"),
    "a_room_to_the_end": (b"x" * 40, END - 40, 40, 0xFF, None),
    "a_room_a_byte_past_the_end": (b"x" * 40, END - 40, 41, None,
                                   f"the room of 41 bytes at 0x{END - 40:X} ({END - 40}) runs past the end of "
                                   f"the image ({END} bytes)"),
    "a_fill_over_a_byte": (b"x" * 40, 0x20, 100, 256, "0 to 255"),
    "a_fill_under_0": (b"x" * 40, 0x20, 100, -1, "0 to 255"),
}


@needs_ringtool
@pytest.mark.parametrize("name", POLICY)
def test_insert_holds_to_ringtools_policy(name, tmp_path):
    data, at, room, fill, said = POLICY[name]
    (tmp_path / "image.bin").write_bytes(POLICY_IMAGE)
    (tmp_path / "data").write_bytes(data)
    options = ["--at", at] + (["--room", room] if room else []) + (["--fill", fill] if fill is not None else [])
    run = run_ringtool("insert", *options, "-o", tmp_path / "new.bin", tmp_path / "image.bin", tmp_path / "data")
    if said is None:
        assert run.returncode == 0, run.stderr
        inserted = ringpack.insert(POLICY_IMAGE, data, at=at, room=room, fill=fill)
        assert inserted == (tmp_path / "new.bin").read_bytes()
        # Read back with its size: from 65,536 bytes on no header states it.
        size = len(data) if len(data) >= ringpack.HEADER_MODULUS else None
        assert ringpack.unpack(inserted, at=at, size=size) == data
        return
    assert run.returncode != 0 and said in run.stderr.decode()
    with pytest.raises(ringpack.Error) as refused:
        ringpack.insert(POLICY_IMAGE, data, at=at, room=room, fill=fill)
    assert said in str(refused.value) and type(refused.value) is ringpack.Error
    # rebuild says it in the same words, of the stream named where the stream is refused.
    with pytest.raises(ringpack.Error) as refused:
        ringpack.rebuild(POLICY_IMAGE, [{"offset": at, "room": room, "data": data}], fill=fill)
    assert said in str(refused.value)
    assert str(refused.value).startswith("fill must be" if name.startswith("a_fill") else "streams[0]: ")


def test_a_misfit_says_what_it_needs_and_nothing_is_made():
    data = noise(2000)
    with pytest.raises(ringpack.StreamTooLarge) as refused:
        ringpack.insert(IMAGE, data, at=0x400)
    needed = len(ringpack.pack(data, smallest=True))
    assert str(refused.value) == (f"the data needs {needed} bytes (its smallest stream), more than the room of 819 "
                                  "bytes at 0x400 (1024); that room is the size of the stream there now, and after an "
                                  "earlier edit it may be less than the room was: a room given keeps the room")
    assert (refused.value.needed, refused.value.misfits) == (needed, {0x400: needed})


def test_the_older_argument_order_still_works_and_warns():
    data = ringpack.unpack(IMAGE, at=0x85F).replace(b"~", b".")
    with pytest.warns(DeprecationWarning, match=r"insert\(image, data, at=at\)"):
        older = ringpack.insert(IMAGE, 0x85F, data, fill=0)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert ringpack.insert(IMAGE, data, at=0x85F, fill=0) == older
        assert ringpack.insert(image=IMAGE, data=data, at=0x85F, fill=0) == older
    with pytest.raises(TypeError, match="insert needs at=OFFSET"):
        ringpack.insert(IMAGE, data)
    with pytest.raises(TypeError, match=r"or the older \(image, OFFSET, data\)"):
        ringpack.insert(IMAGE, 0x85F, data, at=0x85F)


# ---------------------------------------------------------------- rebuild against ringtool's

@needs_ringtool
def test_rebuild_gives_ringtools_image_for_its_manifest(tmp_path):
    (tmp_path / "image.bin").write_bytes(IMAGE)
    assert run_ringtool("scan", "-q", "--extract", tmp_path / "parts", tmp_path / "image.bin").returncode == 0
    edited = tmp_path / "parts" / "0x85F"
    edited.write_bytes(edited.read_bytes().replace(b"~", b".", 60))
    run = run_ringtool("rebuild", "-o", tmp_path / "new.bin", tmp_path / "parts" / "manifest.json")
    assert run.returncode == 0, run.stderr
    manifest = json.loads((tmp_path / "parts" / "manifest.json").read_text())
    # The manifest's entries as they are, with the data beside the file.
    streams = [dict(entry, data=(tmp_path / "parts" / entry["file"]).read_bytes())
               for entry in manifest["images"][0]["streams"]]
    rebuilt = ringpack.rebuild(IMAGE, streams)
    assert rebuilt.image == (tmp_path / "new.bin").read_bytes()
    assert [outcome.written for outcome in rebuilt.streams] == ["original", "greedy", "original"]
    written = rebuilt.streams[1]
    assert (written.offset, written.room, written.stream_size + written.left) == (0x85F, 406, 406)
    assert f"as the greedy stream at 0x85F (2143): {written.stream_size} bytes of the 406-byte room" in written.text
    assert written.text in run.stdout.decode() + run.stderr.decode()
    image, outcomes = rebuilt  # a pair, as its fields say
    assert image == rebuilt.image and outcomes[0].text.startswith("kept as it is at 0x400 (1024)")


@needs_ringtool
def test_rebuild_names_every_misfit_as_ringtool_does(tmp_path):
    (tmp_path / "image.bin").write_bytes(IMAGE)
    assert run_ringtool("scan", "-q", "--extract", tmp_path / "parts", tmp_path / "image.bin").returncode == 0
    for name in ("0x400", "0x85F"):
        (tmp_path / "parts" / name).write_bytes(noise(3000))
    run = run_ringtool("rebuild", "-o", tmp_path / "new.bin", tmp_path / "parts" / "manifest.json")
    assert run.returncode == 1 and not (tmp_path / "new.bin").exists()
    streams = the_sample_streams()
    streams[0]["data"] = streams[1]["data"] = noise(3000)
    with pytest.raises(ringpack.StreamTooLarge) as refused:
        ringpack.rebuild(IMAGE, streams)
    needed = len(ringpack.pack(noise(3000), smallest=True))
    lines = str(refused.value).split("\n")
    assert [line.split(" ", 1)[0] for line in lines] == ["streams[0]", "streams[1]"]
    for line in lines:
        assert line.split(" ", 1)[1] in run.stderr.decode()  # the same words, after each one's name
    assert (refused.value.needed, refused.value.misfits) == (needed, {0x400: needed, 0x85F: needed})


REFUSALS = {
    # name: (streams, what is said)
    "rooms_that_overlap": ([{"offset": 0x400, "room": 900, "data": b"a"}, {"offset": 0x600, "room": 50, "data": b"b"}],
                           r"^streams\[0\]: the room of 900 bytes at 0x400 \(1024\) overlaps the room of 50 bytes at "
                           r"0x600 \(1536\)\nstreams\[1\]: the room of 50 bytes .* overlaps the room of 900 bytes"),
    "no_stream_where_the_room_is_taken": ([{"offset": 0x401, "data": b"a"}],
                                          r'^streams\[0\]: no stream at 0x401 \(1025\) decodes to the size its header '
                                          r'states, so the room is not known; give its "room"$'),
    "a_size_no_header_states": ([{"offset": 0x400, "room": 819, "decoded_size": 65537, "data": bytes(65536)}],
                                r"^streams\[0\]: 65536 bytes, but the decoded size given is 65537"),
    "an_unknown_key": ([{"offset": 0x400, "rooom": 900, "data": b"a"}],
                       r'^"rooom" is not a key of streams\[0\] \(offset, room, decoded_size, data, pointers\)$'),
    "no_data": ([{"offset": 0x400, "room": 900}], r'^streams\[0\] needs "data"$'),
    "a_pointer_format_unknown": ([{"offset": 0x400, "data": b"a", "pointers": [{"offset": 0, "format": "le17"}]}],
                                 r'^streams\[0\]\["pointers"\]\[0\]\["format"\] must be one of le16, be16, le24, be24, '
                                 r"le32, be32, bank, lo8, hi8, not 'le17'$"),
    "a_pointer_without_format": ([{"offset": 0x400, "data": b"a", "pointers": [{"offset": 0}]}],
                                 r'^streams\[0\]\["pointers"\]\[0\] needs "format"$'),
}


@pytest.mark.parametrize("name", REFUSALS)
def test_rebuild_refuses_what_it_cannot_do_naming_the_stream(name):
    streams, said = REFUSALS[name]
    with pytest.raises(ringpack.Error, match=said):
        ringpack.rebuild(IMAGE, streams)


def test_rebuild_keeps_what_is_there_and_writes_the_rest():
    streams = the_sample_streams()
    assert ringpack.rebuild(IMAGE, streams).image == IMAGE  # every stream's data unchanged: its very bytes
    streams[0]["data"] = None  # kept as it is, whatever it holds
    streams[2]["data"] = bytes(2048)
    rebuilt = ringpack.rebuild(IMAGE, streams, fill=0xEE)
    assert [outcome.written for outcome in rebuilt.streams] == ["original", "original", "greedy"]
    zeros = rebuilt.streams[2]
    assert rebuilt.image[:0x11C4] == IMAGE[:0x11C4] and rebuilt.image[0x11C4 + 177:] == IMAGE[0x11C4 + 177:]
    assert rebuilt.image[0x11C4 + zeros.stream_size:0x11C4 + 177] == b"\xEE" * zeros.left
    assert ringpack.unpack(rebuilt.image, at=0x11C4) == bytes(2048)
    assert zeros.slack == ringpack.Slack(512, 0xFF) and (zeros.moved_from, zeros.pointers) == (None, ())


def test_rebuild_of_a_stream_of_65536_bytes_or_more_reads_it_with_its_size():
    large = three_symbols(70000)
    stream = ringpack.pack(large, max_size=LARGE)
    image = noise(100) + stream + b"\xFF" * 300
    edited = large[:69000] + bytes(1000)
    entry = {"offset": 100, "room": len(stream), "decoded_size": len(edited), "data": edited}
    rebuilt = ringpack.rebuild(image, [entry])
    assert ringpack.unpack(rebuilt.image, at=100, size=len(edited)) == edited
    assert rebuilt.streams[0].slack == ringpack.Slack(300, 0xFF)
    # Unchanged, read with the size the manifest gives: its very bytes, and its room's rest as it was.
    unchanged = dict(entry, room=len(stream) + 100, decoded_size=len(large), data=large)
    assert ringpack.rebuild(image, [unchanged], fill=0x00).image == image


# ---------------------------------------------------------------- slack

def an_image_of(*parts):
    """The bytes of the parts, and where each stream among them starts."""
    image, starts = b"", []
    for part in parts:
        if isinstance(part, tuple):  # ("stream", data)
            starts.append(len(image))
            part = ringpack.pack(part[1])
        image += part
    return image, starts


A, B = three_symbols(600, seed=1), three_symbols(512, seed=2)  # B's header is 00 02: it starts with a 0x00
SLACK = {
    # name: (the parts of the image, offset, limit, the slack)
    "after_a_stream": ((("stream", A), b"\xFF" * 100, noise(20)), "end", None, (100, 0xFF)),
    "none_after_a_stream": ((("stream", A), noise(20)), "end", None, (0, None)),
    "a_run_too_short": ((("stream", A), b"\x00" * 7, b"\x01", noise(20)), "end", None, (0, None)),
    "the_shortest_run": ((("stream", A), b"\x00" * 8, b"\x01", noise(20)), "end", None, (8, 0)),
    "up_to_the_next_stream": ((("stream", A), b"\x00" * 50, ("stream", B)), "end", "next", (50, 0)),
    "past_the_next_stream_without_a_limit": ((("stream", A), b"\x00" * 50, ("stream", B)), "end", None, (51, 0)),
    "a_run_broken_by_one_other_byte": ((("stream", A), b"\xFF" * 30, b"\x00", b"\xFF" * 30), "end", None, (30, 0xFF)),
    "to_the_images_end": ((("stream", A), b"\xFF" * 40), "end", None, (40, 0xFF)),
    "at_the_images_end": ((("stream", A),), "end", None, (0, None)),
}


@pytest.mark.parametrize("name", SLACK)
def test_slack(name):
    parts, offset, limit, (size, value) = SLACK[name]
    image, starts = an_image_of(*parts)
    end = starts[0] + len(ringpack.pack(A))
    found = ringpack.slack(image, end, limit=starts[1] if limit == "next" else None)
    assert (found.size, found.value) == (size, value)
    # rebuild measures the slack after each room up to the next stream of its list.
    streams = [{"offset": start, "data": ringpack.unpack(image, at=start)} for start in starts]
    outcome = ringpack.rebuild(image, streams).streams[0]
    assert (outcome.slack.size, outcome.slack.value) == ((50, 0) if len(starts) == 2 else (size, value))


def a_misfit_before_padding(padding):
    """An image whose stream at 16 takes 300 bytes, followed by `padding`, and data that needs 371 (380
    greedy)."""
    data = three_symbols(1000, seed=3)
    stream = ringpack.pack(data)[:300]  # only its room matters: the data is new
    return noise(16) + stream + padding + noise(16, seed=4), data


def test_use_slack_grows_a_misfits_room_into_its_padding():
    image, data = a_misfit_before_padding(b"\xFF" * 200)
    needed = len(ringpack.pack(data))  # the greedy stream fits room and slack
    entry = {"offset": 16, "room": 300, "data": data}
    with pytest.raises(ringpack.StreamTooLarge) as refused:
        ringpack.rebuild(image, [entry])
    assert str(refused.value).endswith(f"; the 200 bytes after it are 0xFF: a room of {refused.value.needed} fits; "
                                       "use_slack=True grows the room into them")
    rebuilt = ringpack.rebuild(image, [entry], use_slack=True)
    grown = rebuilt.streams[0]
    assert (grown.written, grown.room, grown.grown, grown.left) == ("greedy", needed, needed - 300, 0)
    assert grown.slack == ringpack.Slack(200, 0xFF) and "grown by" in grown.text
    assert ringpack.unpack(rebuilt.image, at=16) == data
    assert rebuilt.image[16 + needed:] == image[16 + needed:]
    # What fits its room is written as without use_slack.
    small = dict(entry, data=data[:200])
    assert ringpack.rebuild(image, [small], use_slack=True) == ringpack.rebuild(image, [small])


def test_use_slack_never_grows_into_another_stream():
    image, data = a_misfit_before_padding(b"\xFF" * 40)
    next_stream = ringpack.pack(b"next" * 100)
    image = image[:16 + 300 + 40] + next_stream + image[16 + 300 + 40:]
    streams = [{"offset": 16, "room": 300, "data": data}, {"offset": 356, "data": b"next" * 100}]
    with pytest.raises(ringpack.StreamTooLarge) as refused:
        ringpack.rebuild(image, streams, use_slack=True)
    assert "; the 40 bytes after it are 0xFF, and a room of 340 is still" in str(refused.value)
    assert "use_slack=True" not in str(refused.value)


# ---------------------------------------------------------------- arguments

HUGE = 2**64
ARGUMENTS = [
    # Numbers are taken exactly: out of range raises, naming the argument, and never wraps.
    ("at_negative", lambda: ringpack.insert(IMAGE, b"x", at=-1), ringpack.Error, r"^at must be .* not -1$"),
    ("at_past_2_to_64", lambda: ringpack.insert(IMAGE, b"x", at=HUGE + 0x400), ringpack.Error, "at must be"),
    ("room_0", lambda: ringpack.insert(IMAGE, b"x", at=0x400, room=0), ringpack.Error,
     "room must be a whole number from 1 to"),
    ("room_past_2_to_64", lambda: ringpack.insert(IMAGE, b"x", at=0x400, room=HUGE + 1), ringpack.Error,
     "room must be"),
    ("a_streams_offset", lambda: ringpack.rebuild(IMAGE, [{"offset": -5, "data": b""}]), ringpack.Error,
     r'^streams\[0\]\["offset"\] must be .* not -5$'),
    ("a_streams_decoded_size", lambda: ringpack.rebuild(IMAGE, [{"offset": 0x400, "decoded_size": HUGE, "data": b""}]),
     ringpack.Error, r'streams\[0\]\["decoded_size"\] must be'),
    ("a_pointers_offset", lambda: ringpack.rebuild(IMAGE, [{"offset": 0x400, "data": b"", "pointers": [
        {"offset": HUGE, "format": "le16"}]}]), ringpack.Error, r'streams\[0\]\["pointers"\]\[0\]\["offset"\] must be'),
    ("a_free_size", lambda: ringpack.rebuild(IMAGE, [], free=[{"offset": 0, "size": -1}]), ringpack.Error,
     r'free\[0\]\["size"\] must be'),
    ("a_maps_header", lambda: ringpack.rebuild(IMAGE, [], map={"kind": "lorom", "header": HUGE}), ringpack.Error,
     r'map\["header"\] must be'),
    ("a_fill", lambda: ringpack.rebuild(IMAGE, [], fill=256), ringpack.Error, r"^fill must be .*0 to 255"),
    ("slack_offset_past_the_end", lambda: ringpack.slack(IMAGE, len(IMAGE) + 1), ringpack.Error,
     r"offset must be .* \(the end of the image\)"),
    ("slack_limit", lambda: ringpack.slack(IMAGE, 0, limit=-1), ringpack.Error, "limit must be"),
    # Maps.
    ("a_map_unknown", lambda: ringpack.rebuild(IMAGE, [], map="snes"), ringpack.Error, "map must be .* not 'snes'"),
    ("a_bank_of_0", lambda: ringpack.rebuild(IMAGE, [], map={"kind": "banked", "bank_size": 0, "window": 0x8000,
                                                            "first_bank": 0x80}), ringpack.Error,
     "not 'banked:0:32768:128'"),
    ("a_map_part_missing", lambda: ringpack.rebuild(IMAGE, [], map={"kind": "linear"}), ringpack.Error,
     'a map of kind "linear" needs "base"'),
    ("a_map_part_of_another_kind", lambda: ringpack.rebuild(IMAGE, [], map={"kind": "lorom", "base": 0}),
     ringpack.Error, r'"base" is not a key of a map of kind "lorom" \(kind, header\)'),
    ("a_map_part_not_whole", lambda: ringpack.rebuild(IMAGE, [], map={"kind": "linear", "base": 1.5}), TypeError,
     "integer"),
    # Types.
    ("data_not_a_buffer", lambda: ringpack.rebuild(IMAGE, [{"offset": 0x400, "data": "text"}]), TypeError,
     "bytes-like"),
    ("a_stream_not_a_dict", lambda: ringpack.rebuild(IMAGE, [(0x400, b"")]), TypeError,
     r"streams\[0\] must be a dict"),
    ("a_free_range_unknown_key", lambda: ringpack.rebuild(IMAGE, [], free=[{"offset": 0, "length": 5}]),
     ringpack.Error, r'"length" is not a key of free\[0\]'),
]


@pytest.mark.parametrize("call, kind, message", [case[1:] for case in ARGUMENTS], ids=[case[0] for case in ARGUMENTS])
def test_arguments(call, kind, message):
    with pytest.raises(kind, match=message):
        call()


def test_a_stream_that_fits_nowhere_else_moves_and_its_pointers_are_rewritten(tmp_path):
    """Under lorom, a stream in bank $80 with an le16 and a bank pointer moves into free space in bank $81; the
    pointers then lead to it, and ringtool rebuilds the same image from the same manifest."""
    old = three_symbols(3000, seed=5)
    stream = ringpack.pack(old)
    image = bytearray(noise(0x10000, seed=6))
    image[0x1234:0x1234 + len(stream)] = stream
    image[0x40:0x42] = (0x9234).to_bytes(2, "little")  # $80:9234
    image[0x80] = 0x80
    image[0x9000:0xA000] = b"\xFF" * 0x1000  # $81:9000 on
    image = bytes(image)
    translated = noise(1500, seed=7)
    entry = {"offset": 0x1234, "room": len(stream), "data": translated,
             "pointers": [{"offset": 0x40, "format": "le16"}, {"offset": 0x80, "format": "bank"}]}
    free = [{"offset": 0x9000, "size": 0x1000}]

    rebuilt = ringpack.rebuild(image, [entry], map="lorom", free=free)
    moved = rebuilt.streams[0]
    assert (moved.written, moved.moved_from, moved.offset, moved.pointers, moved.left) == \
        ("greedy", 0x1234, 0x9000, (0x40, 0x80), None)
    new = rebuilt.image
    assert (int.from_bytes(new[0x40:0x42], "little"), new[0x80]) == (0x9000, 0x81)  # $81:9000
    assert ringpack.unpack(new, at=0x9000) == translated
    assert new[0x1234:0x1234 + len(stream)] == b"\xFF" * len(stream)  # the room left, filled
    assert moved.text.startswith("moved from 0x1234 (4660) $80:9234 to 0x9000 (36864) $81:9000: the greedy stream")
    changed = {0x40, 0x41, 0x80, *range(0x1234, 0x1234 + len(stream)), *range(0x9000, 0x9000 + moved.stream_size)}
    assert all(new[i] == image[i] for i in range(len(image)) if i not in changed)

    if RINGTOOL:
        (tmp_path / "parts").mkdir()
        (tmp_path / "game.bin").write_bytes(image)
        (tmp_path / "parts" / "text").write_bytes(translated)
        manifest = {"version": 2, "images": [{
            "image": "../game.bin", "size": len(image), "sha256": hashlib.sha256(image).hexdigest(), "map": "lorom",
            "free": free, "streams": [dict({k: v for k, v in entry.items() if k != "data"}, file="text")]}]}
        (tmp_path / "parts" / "manifest.json").write_text(json.dumps(manifest))
        run = run_ringtool("rebuild", "-o", tmp_path / "new.bin", tmp_path / "parts" / "manifest.json")
        assert run.returncode == 0, run.stderr
        assert (tmp_path / "new.bin").read_bytes() == new
        assert moved.text in run.stderr.decode()


def test_a_map_by_name_by_text_and_by_parts_is_taken():
    """No stream moves here: each map is only taken, and the image made alike, not grown into the free space."""
    streams = the_sample_streams()
    for map in ("lorom", "banked:0x8000:0x8000:0x80", {"kind": "banked", "bank_size": 0x8000, "window": 0x8000,
                                                       "first_bank": 0x80, "header": 0},
                {"kind": "linear", "base": 0x08000000}, {"kind": "gba"}):
        assert ringpack.rebuild(IMAGE, streams, map=map, free=[{"offset": len(IMAGE), "size": 0x100}]).image == IMAGE


def test_threads_rebuild_what_each_would_alone():
    def work(i):
        streams = the_sample_streams()
        streams[i % 3]["data"] = streams[i % 3]["data"][: 100 + i]
        return ringpack.rebuild(IMAGE, streams, fill=i)

    alone = [work(i) for i in range(8)]
    results = [None] * 8
    threads = [threading.Thread(target=lambda i=i: results.__setitem__(i, work(i))) for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == alone
