"""The ringpack codec: an LZSS format with a 2048-byte history ring, as the
fixed decoders of small targets read it.

A stream is a 2-byte header holding the decoded size modulo 65,536, then
blocks of a flag byte and up to eight items, each a literal byte or a 2-byte
back-reference into the ring. The format has no signature and no checksum:
only the header's size tells a damaged stream from a whole one, and unpack
checks it, as `ringtool unpack` does.

    >>> import ringpack
    >>> stream = ringpack.pack(b"to be or not to be, to be or not to be")
    >>> ringpack.unpack(stream)
    b'to be or not to be, to be or not to be'

Every function takes any object with the buffer protocol (bytes, bytearray,
memoryview, mmap, array, ...) and reads it in place, and releases the GIL
while it works, so threads pack and unpack in parallel. Packing uses the
library's reusable packers, kept in a pool: each call takes one for its
length, so no two threads share one, and as many as threads have packed at
once, up to 16, are kept between calls with their working memory.

Arguments: the data comes first and positionally; every option is a
keyword. Numbers are whole numbers (int, or anything with __index__; other
types raise TypeError) taken exactly: one outside its range raises
ringpack.Error naming the argument and the range, and never wraps or is
clipped (an offset past the end of the data, a size over MAX_DATA_SIZE, a
negative number, a fill that is not a byte).

Patches: make_patch and apply_patch, in the BPS and IPS formats users
share edits of images in; describe_patch reads one without applying it.

Errors: ringpack.Error (a ValueError) and, under it, StreamTooLarge (with
`needed`), MalformedStream and, under that, TruncatedStream, and PatchError
(with `fault`, `expected`, `found` and `at`).
"""

from __future__ import annotations

import array
import mmap
import os
import sys
from dataclasses import dataclass
from typing import TYPE_CHECKING, List, Optional, Tuple, Union

from . import _ringpack
from ._ringpack import Error, MalformedStream, PatchError, StreamTooLarge, TruncatedStream

if sys.version_info >= (3, 12):
    from collections.abc import Buffer
elif TYPE_CHECKING:
    # What type checkers know as "any object with the buffer protocol"
    # before Python 3.12 (bytes, bytearray, memoryview, array, mmap, ...).
    from _typeshed import ReadableBuffer as Buffer
else:
    # At run time a name for help(): the functions take every buffer.
    Buffer = Union[bytes, bytearray, memoryview, array.array, mmap.mmap]

__all__ = [
    "__version__",
    "BPS_LARGEST_IMAGE",
    "Buffer",
    "CLASSIC_CAPACITY",
    "Candidate",
    "EVIDENCE",
    "Error",
    "HEADER_LENGTH",
    "HEADER_MODULUS",
    "IPS_LARGEST_IMAGE",
    "MAX_DATA_SIZE",
    "MalformedStream",
    "PATCH_FORMATS",
    "PatchError",
    "PatchInfo",
    "SCAN_LEAST_DECODED_SIZE",
    "StreamInfo",
    "StreamTooLarge",
    "TruncatedStream",
    "apply_patch",
    "describe_patch",
    "insert",
    "inspect",
    "make_patch",
    "pack",
    "scan",
    "unpack",
]

__version__: str = _ringpack.version
"""The C library's version, "MAJOR.MINOR.PATCH"."""

CLASSIC_CAPACITY: int = _ringpack.CLASSIC_CAPACITY
"""The largest stream the classic ringpack program writes (pack's default max_size)."""

HEADER_LENGTH: int = _ringpack.HEADER_LENGTH
"""The bytes of a stream's header."""

HEADER_MODULUS: int = _ringpack.HEADER_MODULUS
"""The header holds the decoded size modulo this."""

MAX_DATA_SIZE: int = _ringpack.MAX_DATA_SIZE
"""The most data a stream holds: the largest input pack takes, the largest size unpack reads."""

SCAN_LEAST_DECODED_SIZE: int = _ringpack.SCAN_LEAST_DECODED_SIZE
"""Streams decoding to fewer bytes are too short to tell from other bytes (scan's default min_size)."""

EVIDENCE: Tuple[str, ...] = _ringpack.EVIDENCE
"""The evidence levels of scan, strongest first."""

PATCH_FORMATS: Tuple[str, ...] = _ringpack.PATCH_FORMATS
"""The patch formats make_patch writes and apply_patch reads: "bps", "ips"."""

BPS_LARGEST_IMAGE: int = _ringpack.BPS_LARGEST_IMAGE
"""The largest image a BPS patch is made for or makes (4 GiB less a byte)."""

IPS_LARGEST_IMAGE: int = _ringpack.IPS_LARGEST_IMAGE
"""The largest image an IPS patch is made for: its offsets are 24-bit."""


@dataclass(frozen=True)
class StreamInfo:
    """What a stream holds, as `ringtool info` tells it.

    stream_size: bytes of the stream, header included.
    stated_size: the size its header states (the decoded size modulo
        HEADER_MODULUS in a whole stream); also `header_size`, its older name.
    decoded_size: bytes it decodes to.
    literals, references: its items of each kind.
    blocks: flag bytes that have items.
    in_place_margin: how many bytes past decoded_size a buffer must reach
        when the stream sits at its end and is decoded into it from its
        start.
    header_agrees: decoded_size modulo HEADER_MODULUS equals stated_size; a
        stream whose header disagrees is cut short or damaged.
    ends_inside_an_item: a lone flag byte or first reference byte ends it
        (ignored, as the classic decoder ignores it).
    """

    stream_size: int
    stated_size: int
    decoded_size: int
    literals: int
    references: int
    blocks: int
    in_place_margin: int
    header_agrees: bool
    ends_inside_an_item: bool

    @property
    def header_size(self) -> int:
        """stated_size, by its older name (kept for scripts that use it)."""
        return self.stated_size


@dataclass(frozen=True)
class Candidate:
    """A stream found in an image by `scan`.

    offset: where its header starts in the image.
    stream_size: bytes of the stream, header included.
    decoded_size: bytes it decodes to.
    evidence: "greedy" (packing its data again gives these very bytes),
        "smallest" (no smaller stream holds its data), "encoder" (made by
        some encoder of the format: every reference copies as far as its
        match goes, but for one length limit of 16 bytes or more) or
        "plausible" (it only keeps the scan's rules).
    """

    offset: int
    stream_size: int
    decoded_size: int
    evidence: str


@dataclass(frozen=True)
class PatchInfo:
    """A patch, as describe_patch reads it without an image.

    format: "bps" or "ips", told from its first bytes.
    source_size, target_size: BPS: the sizes of the image it is for and of
        the image it makes; None for IPS.
    source_crc, target_crc, patch_crc: BPS: the CRC-32s it states; None for IPS.
    metadata: BPS: its metadata (UTF-8 text by the format's custom, most
        often empty); b"" for IPS.
    records: BPS: its actions; IPS: its records, runs among them.
    runs: IPS: its run records (one byte repeated).
    reach: IPS: the end of its farthest record, which an image grows to;
        None for BPS.
    truncated_size: IPS: the size after "EOF" that the image is cut to, or
        None.
    """

    format: str
    source_size: Optional[int]
    target_size: Optional[int]
    source_crc: Optional[int]
    target_crc: Optional[int]
    patch_crc: Optional[int]
    metadata: bytes
    records: int
    runs: int
    reach: Optional[int]
    truncated_size: Optional[int]


def pack(data: Buffer, *, smallest: bool = False, max_size: int = CLASSIC_CAPACITY) -> bytes:
    """Packs `data` into a stream of at most `max_size` bytes.

    The greedy stream is exactly the classic ringpack program's (and
    `ringtool pack`'s); with smallest=True, the smallest stream the format
    allows, which any decoder reads, slower to make.

    Raises StreamTooLarge when the stream would exceed max_size (its message
    and its `needed` say how many bytes it needs; `needed` is None where the
    data is too large for max_size whatever it holds), Error for data over
    MAX_DATA_SIZE bytes or a max_size out of range.
    """
    return _ringpack.pack(data, bool(smallest), max_size)


def unpack(stream: Buffer, *, at: Optional[int] = None, size: Optional[int] = None,
           header_check: bool = True) -> bytes:
    """Unpacks a stream.

    unpack(stream): the whole buffer is one stream, read as the classic
    ringunpack reads it, and its header is checked as `ringtool unpack`
    checks it: the decoded size modulo HEADER_MODULUS must be the size the
    header states, else MalformedStream (TruncatedStream for data shorter
    than a header). With header_check=False it is read exactly as the
    classic decoder reads it: the header is passed over, unused, and any
    bytes decode to something.

    unpack(image, at=OFFSET, size=None): the stream that starts at OFFSET of
    a larger buffer and decodes to exactly `size` bytes (None: the size its
    header states); it ends with the item that completes the size. Raises
    TruncatedStream when the bytes run out first, MalformedStream when an
    item runs past the size. A size given must agree with the header
    (modulo HEADER_MODULUS) unless header_check=False. A header of 0 stands
    for 0 bytes or a multiple of HEADER_MODULUS: with size=None, where the
    bytes hold a stream of such a size (one scan lists), raises Error naming
    it rather than give the empty stream (size=0 reads that).
    """
    if at is None:
        if size is not None:
            raise TypeError("size goes with at: the size of the stream at an offset")
        return _ringpack.unpack(stream, bool(header_check))
    return _ringpack.unpack_at(stream, at, size, bool(header_check))


def inspect(stream: Buffer, *, at: Optional[int] = None, size: Optional[int] = None) -> StreamInfo:
    """Describes a stream: sizes, items, header agreement, in-place margin.

    A description, so it checks nothing: header_agrees tells whether the
    header states the size. With at=OFFSET, the stream that starts there,
    as unpack(image, at=...) reads it; raises TruncatedStream,
    MalformedStream or Error as that does.
    """
    if at is None:
        if size is not None:
            raise TypeError("size goes with at: the size of the stream at an offset")
        return StreamInfo(*_ringpack.inspect(stream))
    return StreamInfo(*_ringpack.inspect_at(stream, at, size))


def insert(image: Buffer, at: int, data: Buffer, *, room: Optional[int] = None, fill: Optional[int] = None) -> bytes:
    """Returns a copy of `image` with `data` packed into the room at `at`, as
    `ringtool insert` does: the greedy stream where it fits the room, else
    the smallest stream.

    room: the bytes the stream may take from `at`; None for those of the
    stream there now (read as unpack(image, at=at) reads it; TruncatedStream
    or MalformedStream when there is none). fill: None keeps the image's
    bytes after the new stream within the room; a byte value overwrites
    them. Nothing outside the room changes, and the stream written is read
    back before the image is returned.

    Raises StreamTooLarge when not even the smallest stream fits the room
    (`needed` says what it needs), Error for an `at`, room or fill out of
    range. A stream of HEADER_MODULUS bytes or more is written too, but its
    header cannot state its size: read it back with unpack(..., size=).
    """
    return _ringpack.insert(image, at, data, room, fill)


def scan(image: Buffer, *, evidence: str = _ringpack.SCAN_DEFAULT_EVIDENCE,
         min_size: int = SCAN_LEAST_DECODED_SIZE, nested: bool = False) -> List[Candidate]:
    """Finds the streams in an image, as `ringtool scan` does.

    The format has no signature, so every offset is judged by what decoding
    from there gives (see the ringtool manual). Lists streams with at least
    `evidence` (one of EVIDENCE, strongest first; default "encoder") that
    decode to `min_size` bytes or more, in the order of their offsets;
    offsets inside a stream found are not looked at again unless
    nested=True.
    """
    return [Candidate(*found) for found in _ringpack.scan(image, evidence, min_size, bool(nested))]


def make_patch(source: Buffer, target: Buffer, *, format: str = "bps",
               name: Optional[Union[str, "os.PathLike[str]"]] = None, exact: bool = False) -> bytes:
    """A patch that turns `source` (the untouched image) into `target`.

    format: "bps" (any image up to BPS_LARGEST_IMAGE bytes; it checks what
    it is applied to) or "ips" (images up to IPS_LARGEST_IMAGE bytes; no
    checksum: it applies to any file, silently). A BPS patch copies what
    moved, so an edit anywhere costs about its new bytes.

    name: the untouched image's file name, for the convention of SNES
    images with a copier header: from a .smc or .sfc image whose size is 512
    more than a multiple of 32 KiB, a BPS patch is made without the header,
    so that it fits headered and unheadered copies alike (unless the edit
    changes the header, when it keeps it). exact=True keeps the header in
    the patch always. IPS offsets are file offsets, header and all.

    Raises Error for an unknown format, or images too large for it.
    """
    image_name = None if name is None else os.fsdecode(name)
    return _ringpack.make_patch(source, target, format, image_name, bool(exact))


def apply_patch(patch: Buffer, image: Buffer, *, exact: bool = False) -> bytes:
    """The image a BPS or IPS patch (told from its first bytes) makes of `image`.

    BPS: the image's size and CRC-32 must be the patch's source's, and the
    image made is checked against the CRC-32 the patch states. Where the
    image has a copier header (its size is 512 more than a multiple of 32
    KiB) and the patch is for the image without it, it is applied to the
    image without it and the header stays in front; exact=True applies it
    to the whole image only. IPS: records in order, the image growing
    zero-filled where one passes its end, and cut to the size after "EOF"
    where there is one; an IPS patch applies to any image.

    Raises PatchError, naming the reason, for a patch made for another image
    (its message gives the CRC-32 the patch expects and the image's), cut
    short or damaged; nothing is returned then.
    """
    return _ringpack.apply_patch(patch, image, bool(exact))


def describe_patch(patch: Buffer) -> PatchInfo:
    """A patch's format, sizes, CRC-32s, metadata and records, unapplied.

    Its structure (and a BPS patch's own CRC-32) is checked: raises
    PatchError for a patch cut short or damaged.
    """
    return PatchInfo(*_ringpack.describe_patch(patch))
