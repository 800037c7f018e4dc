"""The ringpack codec: an LZSS format with a 2048-byte history ring, as the
fixed decoders of small targets read it.

A stream is a 2-byte header holding the decoded size modulo 65,536, then
blocks of a flag byte and up to eight items, each a literal byte or a 2-byte
back-reference into the ring. The format has no signature and no checksum.

    >>> import ringpack
    >>> stream = ringpack.pack(b"to be or not to be, to be or not to be")
    >>> ringpack.unpack(stream)
    b'to be or not to be, to be or not to be'

Every function takes any object with the buffer protocol (bytes, bytearray,
memoryview, mmap, array) and reads it in place, and releases the GIL while
it works, so threads pack and unpack in parallel.
"""

from __future__ import annotations

import operator
from dataclasses import dataclass
from typing import List, Optional, Union

from . import _ringpack
from ._ringpack import Error, MalformedStream, StreamTooLarge

__all__ = [
    "__version__",
    "CLASSIC_CAPACITY",
    "Candidate",
    "Error",
    "MalformedStream",
    "StreamInfo",
    "StreamTooLarge",
    "inspect",
    "pack",
    "scan",
    "unpack",
]

__version__: str = _ringpack.version
"""The C library's version, "MAJOR.MINOR.PATCH"."""

CLASSIC_CAPACITY: int = _ringpack.CLASSIC_CAPACITY
"""The largest stream the classic ringpack program writes: 65,536 bytes."""

Buffer = Union[bytes, bytearray, memoryview]  # and any other object with the buffer protocol

_EVIDENCE = {"plausible": 1, "smallest": 2, "greedy": 3, "encoder": 4}
_EVIDENCE_NAMES = {level: name for name, level in _EVIDENCE.items()}


@dataclass(frozen=True)
class StreamInfo:
    """What a stream holds, as `ringtool info` tells it.

    stream_size: bytes of the stream, header included.
    header_size: the size its header states (0 to 65,535).
    decoded_size: bytes it decodes to.
    literals, references: its items of each kind.
    blocks: flag bytes that have items.
    in_place_margin: how many bytes past decoded_size a buffer must reach
        when the stream sits at its end and is decoded into it from its
        start.
    header_agrees: decoded_size modulo 65,536 equals header_size; a stream
        whose header disagrees is cut short or damaged.
    ends_inside_an_item: a lone flag byte or first reference byte ends it
        (ignored, as the classic decoder ignores it).
    """

    stream_size: int
    header_size: int
    decoded_size: int
    literals: int
    references: int
    blocks: int
    in_place_margin: int
    header_agrees: bool
    ends_inside_an_item: bool


@dataclass(frozen=True)
class Candidate:
    """A stream found in an image by `scan`.

    offset: where its header starts in the image.
    stream_size: bytes of the stream, header included.
    decoded_size: bytes it decodes to.
    evidence: "greedy" (packing its data again gives these very bytes),
        "smallest" (no smaller stream holds its data), "encoder" (made by
        some encoder: its references copy as far as their matches go, but
        for one length limit) or "plausible" (it only keeps the scan's
        rules).
    """

    offset: int
    stream_size: int
    decoded_size: int
    evidence: str


def _size(value: Optional[int], name: str) -> int:
    """A size as the C layer takes it: -1 for None, else a whole number from 0."""
    if value is None:
        return -1
    value = operator.index(value)
    if value < 0:
        raise Error(f"{name} must not be negative: {value}")
    return value


def pack(data: Buffer, *, smallest: bool = False, max_size: int = CLASSIC_CAPACITY) -> bytes:
    """Packs `data` into a stream of at most `max_size` bytes.

    The greedy stream is exactly the classic ringpack program's (and
    `ringtool pack`'s); with smallest=True, the smallest stream the format
    allows, which any decoder reads, slower to make.

    Raises StreamTooLarge when the stream would exceed max_size (its message
    says how many bytes it needs), Error for data over 1 GiB.
    """
    max_size = operator.index(max_size)
    if max_size < 0:
        raise Error(f"max_size must not be negative: {max_size}")
    return _ringpack.pack(data, bool(smallest), max_size)


def unpack(stream: Buffer, at: Optional[int] = None, size: Optional[int] = None) -> bytes:
    """Unpacks a stream.

    unpack(stream): as the classic ringunpack reads it: the header is read
    past, unused, and the stream ends where the data ends; any bytes decode.

    unpack(image, at=OFFSET, size=None): the stream that starts at OFFSET of
    a larger buffer and decodes to exactly `size` bytes (None: the size its
    header states); it ends with the item that completes the size. Raises
    MalformedStream when the bytes run out first or an item runs past it.
    """
    if at is None:
        if size is not None:
            raise TypeError("size goes with at: the size of the stream at an offset")
        return _ringpack.unpack(stream)
    return _ringpack.unpack_sized(stream, _size(at, "at"), _size(size, "size"))


def inspect(stream: Buffer, *, at: Optional[int] = None, size: Optional[int] = None) -> StreamInfo:
    """Describes a stream: sizes, items, header agreement, in-place margin.

    With at=OFFSET, the stream that starts there, as unpack(image, at=...)
    reads it; raises MalformedStream as that does.
    """
    if at is None:
        if size is not None:
            raise TypeError("size goes with at: the size of the stream at an offset")
        return StreamInfo(*_ringpack.inspect(stream))
    return StreamInfo(*_ringpack.inspect_sized(stream, _size(at, "at"), _size(size, "size")))


def scan(image: Buffer, *, evidence: str = "encoder", min_size: int = _ringpack.SCAN_LEAST_DECODED_SIZE,
         nested: bool = False) -> List[Candidate]:
    """Finds the streams in an image, as `ringtool scan` does.

    The format has no signature, so every offset is judged by what decoding
    from there gives (see the ringtool manual). Lists streams with at least
    `evidence` ("greedy", "smallest", "encoder" or "plausible") that decode to
    `min_size` bytes or more, in the order of their offsets; offsets inside
    a stream found are not looked at again unless nested=True.
    """
    if evidence not in _EVIDENCE:
        raise Error(f"evidence must be one of greedy, smallest, encoder, plausible: {evidence!r}")
    min_size = max(_size(min_size, "min_size"), 1)
    return [
        Candidate(offset, stream_size, decoded_size, _EVIDENCE_NAMES[level])
        for offset, stream_size, decoded_size, level in _ringpack.scan(image, _EVIDENCE[evidence], min_size, bool(nested))
    ]
