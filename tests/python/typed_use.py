"""A script as its author types it: every function of the package, on every
kind of buffer, checked by mypy --strict against the package's types."""

import array
import mmap
from typing import Dict, List, Mapping, Optional

import ringpack


def every_buffer(data: bytes, path: str) -> List[bytes]:
    with open(path, "rb") as file, mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        buffers: List[ringpack.Buffer] = [data, bytearray(data), memoryview(data), mapped, array.array("B", data)]
        return [ringpack.pack(buffer, smallest=True, max_size=ringpack.CLASSIC_CAPACITY) for buffer in buffers]


def round_trip(image: bytearray, at: int, data: bytes, room: Optional[int]) -> bytes:
    edited: bytes = ringpack.insert(image, data, at=at, room=room, fill=0xFF)
    info: ringpack.StreamInfo = ringpack.inspect(edited, at=at)
    size: int = info.stated_size + info.header_size
    found: List[ringpack.Candidate] = ringpack.scan(edited, evidence=ringpack.EVIDENCE[0], min_size=size, nested=True)
    try:
        return ringpack.unpack(edited, at=found[0].offset, size=None, header_check=False)
    except ringpack.StreamTooLarge as error:
        needed: Optional[int] = error.needed
        raise ringpack.Error(f"needs {needed}") from error
    except ringpack.TruncatedStream:
        raise


def rebuild_with_slack(image: bytes, streams: List[Mapping[str, object]]) -> bytes:
    try:
        rebuilt: ringpack.Rebuilt = ringpack.rebuild(image, streams, fill=0xFF, use_slack=True, map="lorom",
                                                     free=[{"offset": len(image), "size": 0x8000}])
    except ringpack.StreamTooLarge as error:
        misfits: Dict[int, int] = error.misfits
        raise ringpack.Error(f"{len(misfits)} do not fit") from error
    outcome: ringpack.StreamOutcome = rebuilt.streams[0]
    left: Optional[int] = outcome.left
    moved_from: Optional[int] = outcome.moved_from
    padding: ringpack.Slack = ringpack.slack(rebuilt.image, outcome.offset + outcome.stream_size, limit=None)
    value: Optional[int] = padding.value
    print(outcome.written, outcome.text, left, moved_from, value, outcome.pointers, ringpack.POINTER_FORMATS)
    new_image, _ = rebuilt
    return new_image


def the_older_insert(image: bytes, data: bytes) -> bytes:
    return ringpack.insert(image, 0x400, data, room=None)


def patched(image: memoryview, edited: bytearray, name: str) -> bytes:
    patch: bytes = ringpack.make_patch(image, edited, format=ringpack.PATCH_FORMATS[0], name=name, exact=False)
    info: ringpack.PatchInfo = ringpack.describe_patch(patch)
    crc: Optional[int] = info.source_crc
    try:
        return ringpack.apply_patch(patch, image, exact=crc is None)
    except ringpack.PatchError as error:
        fault: str = error.fault
        figures: int = error.expected - error.found + error.at
        raise ringpack.Error(f"{fault} {figures}") from error


def not_buffers() -> None:
    ringpack.pack("text")  # type: ignore[arg-type]
    ringpack.unpack(b"", 0)  # type: ignore[misc]
    ringpack.insert(b"", b"")  # type: ignore[call-overload]
    ringpack.rebuild(b"", [{"offset": 0, "data": b""}], map=5)  # type: ignore[arg-type]
