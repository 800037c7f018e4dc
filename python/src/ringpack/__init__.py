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

insert and rebuild edit an image through the library's edit engine, as
`ringtool insert` and `ringtool rebuild` do: the same rules, outcomes and
words.
"""

from __future__ import annotations

import array
import mmap
import operator
import os
import sys
import warnings
from dataclasses import dataclass
from typing import (TYPE_CHECKING, List, Mapping, NamedTuple, Optional, Sequence, SupportsIndex, Tuple, Union, cast,
                    overload)

from . import _edits, _ringpack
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
    "LEAST_SLACK",
    "MAX_DATA_SIZE",
    "MalformedStream",
    "PATCH_FORMATS",
    "POINTER_FORMATS",
    "PatchError",
    "PatchInfo",
    "Rebuilt",
    "SCAN_LEAST_DECODED_SIZE",
    "Slack",
    "StreamInfo",
    "StreamOutcome",
    "StreamTooLarge",
    "TruncatedStream",
    "apply_patch",
    "describe_patch",
    "insert",
    "inspect",
    "make_patch",
    "pack",
    "rebuild",
    "scan",
    "slack",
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

LEAST_SLACK: int = _ringpack.LEAST_SLACK
"""A run of one byte value after a stream is slack from this many bytes on."""

POINTER_FORMATS: Tuple[str, ...] = _ringpack.POINTER_FORMATS
"""The formats of a stream's pointers for rebuild ("le16", "be16", ..., "bank", "lo8", "hi8")."""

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


@dataclass(frozen=True)
class Slack:
    """The padding after a stream: bytes of one repeated value, which a
    stream that grows may take (rebuild's use_slack).

    size: the bytes of the run; 0 where there is none (a run shorter than
        LEAST_SLACK is as often a table's or code's as padding).
    value: the byte repeated, or None where there is no run.
    """

    size: int
    value: Optional[int]


@dataclass(frozen=True)
class StreamOutcome:
    """What rebuild made of one stream of its list.

    written: "original" (the stream there stays, byte for byte: its data is
        what it decodes to, or data=None), "greedy" or "smallest" (the
        stream written).
    offset: where its stream is now: its room's offset, or where it moved.
    stream_size: bytes its stream takes.
    room: its room: as given, that of the stream there, or grown into its
        slack (use_slack=True).
    left: the room's bytes after the stream; None for a stream that moved.
    grown: of the room, the bytes taken from its slack.
    slack: the padding after its room as given or found, up to the next
        stream of the list.
    moved_from: None, or the offset of the room it moved out of into free
        space, every one of its pointers rewritten.
    pointers: the offsets of the pointers rewritten (a moved stream's).
    text: what became of it, in the library's words, as ringtool says it.
    """

    written: str
    offset: int
    stream_size: int
    room: int
    left: Optional[int]
    grown: int
    slack: Slack
    moved_from: Optional[int]
    pointers: Tuple[int, ...]
    text: str


class Rebuilt(NamedTuple):
    """rebuild's result: the new image and one outcome per stream given."""

    image: bytes
    streams: List[StreamOutcome]


def _stream_outcome(index: int, outcome: _edits.Outcome, stream: Mapping[str, object]) -> StreamOutcome:
    moved_from = operator.index(cast(SupportsIndex, stream["offset"])) if outcome.moved else None
    pointers = _edits.pointers_of(f"streams[{index}]", stream)
    rewritten = [operator.index(cast(SupportsIndex, pointer["offset"])) for pointer in pointers]
    return StreamOutcome(
        written=outcome.outcome, offset=outcome.offset, stream_size=outcome.stream_size, room=outcome.room,
        left=None if outcome.moved else outcome.room - outcome.stream_size, grown=outcome.grown,
        slack=Slack(outcome.slack, outcome.slack_value), moved_from=moved_from,
        pointers=tuple(rewritten) if outcome.moved else (), text=outcome.text)


@overload
def insert(image: Buffer, data: Buffer, *, at: int, room: Optional[int] = None, fill: Optional[int] = None) -> bytes:
    ...


@overload
def insert(image: Buffer, at: int, data: Buffer, /, *, room: Optional[int] = None,
           fill: Optional[int] = None) -> bytes:
    ...


def insert(image: Buffer, data: Union[Buffer, int], *old_form_data: Buffer, at: Optional[int] = None,
           room: Optional[int] = None, fill: Optional[int] = None) -> bytes:
    """Returns a copy of `image` with `data` packed into the room at `at`, as
    `ringtool insert` does: the greedy stream where it fits the room, else
    the smallest stream.

    insert(image, data, at=OFFSET): image and data come first, as in
    JavaScript's rp.insert(image, data, { at }). The older form
    insert(image, OFFSET, data) still works, with a DeprecationWarning.

    room: the bytes the stream may take from `at`; None for those of the
    stream there now (read with the size its header states; MalformedStream
    when there is none). fill: None keeps the image's bytes after the new
    stream within the room; a byte value overwrites them. Data that is what
    the stream there decodes to keeps that stream's very bytes. Nothing
    outside the room changes, and the stream written is read back before
    the image is returned. A room given is taken as given: one that covers
    another stream overwrites it.

    Data of HEADER_MODULUS bytes or more needs room given: no header states
    its size, so neither the stream there nor the one written can tell it;
    read it back with unpack(..., size=len(data)).

    Raises StreamTooLarge when not even the smallest stream fits the room
    (`needed` says what it needs), Error for an `at` at or past the end of
    the image, a room that runs past it, a fill that is not a byte.
    """
    if old_form_data:
        if at is not None or len(old_form_data) > 1:
            raise TypeError("insert takes (image, data, at=OFFSET), or the older (image, OFFSET, data)")
        warnings.warn("insert(image, at, data) is deprecated: write insert(image, data, at=at), the order of "
                      "JavaScript's rp.insert(image, data, { at })", DeprecationWarning, stacklevel=2)
        return _insert(image, old_form_data[0], data, room, fill)
    if at is None:
        raise TypeError("insert needs at=OFFSET, where the stream's room starts in the image")
    return _insert(image, data, at, room, fill)


def _insert(image: Buffer, data: object, at: object, room: object, fill: object) -> bytes:
    edit = (("at", "room", "decoded_size", "pointers"), at, room, None, data, ())
    return _edits.edit(image, [edit], _edits.INSERT, fill=fill)[0]


def rebuild(image: Buffer, streams: Sequence[Mapping[str, object]], *, fill: Optional[int] = None,
            use_slack: bool = False, map: Union[str, Mapping[str, object], None] = None,
            free: Optional[Sequence[Mapping[str, object]]] = None) -> Rebuilt:
    """Rebuilds `image` with its streams, as `ringtool rebuild` does a
    manifest's: the whole edit made, or nothing.

    streams: the manifest's stream entries with the data in place of the
    file, one dict per stream of the image (the unedited ones too: a room's
    slack ends at the next stream's offset):
        "offset": where its room starts;
        "data": what it must decode to (bytes or any buffer); data that is
            what the stream there decodes to keeps its very bytes, whatever
            encoder made them, and None keeps the stream there as it is;
        "room": the bytes it may take (absent or None: those of the stream
            there now);
        "decoded_size": the size the stream there decodes to, where its
            header cannot state it (65,536 bytes or more: then the data's);
        "pointers": [{"offset": N, "format": "le16"}, ...], where the game
            keeps its address (formats: POINTER_FORMATS), so that a stream
            that fits nowhere else may move into free space.
    The manifest's other keys ("evidence", "file", "slack", "candidates")
    are passed over; any other is refused, so that a misspelt one does not
    pass unnoticed.

    fill: None keeps each room's bytes after its new stream; a byte value
    overwrites them. use_slack: a stream that does not fit its room grows
    into the padding after it (Slack), never into another stream. map: how
    the game addresses the image, for pointers: a name or the parts as
    ringtool's --map takes them ("lorom", "hirom", "gba", "linear:BASE",
    "banked:SIZE:WINDOW:FIRST"), or a dict {"kind": "banked", "bank_size":
    ..., "window": ..., "first_bank": ...} or {"kind": "linear", "base":
    ...}, with "header": the bytes before the mapped data (without it, the
    library's rule: a copier header for a lorom or hirom image of that
    size). free: [{"offset": N, "size": S}, ...], space declared unused; it
    may reach past the image's end, which then grows to hold what moves
    there.

    Returns Rebuilt(image, streams): the new image and a StreamOutcome per
    stream, in the order given. Raises StreamTooLarge naming every stream
    that does not fit, with what it needs (`needed`: the first one's;
    `misfits`: each one's, by offset), Error for a stream refused (rooms
    that overlap or pass the image's end, a pointer that does not read its
    stream's address, ...: each named), MalformedStream where no stream is
    where an entry without a room names one.
    """
    edits = [_edits.stream_edit(i, stream) for i, stream in enumerate(streams)]
    map_text, header = _edits.map_arguments(map)
    made, outcomes = _edits.edit(image, edits, _edits.REBUILD, fill=fill, use_slack=bool(use_slack),
                                 map_text=map_text, header=header, free=_edits.free_ranges(free))
    return Rebuilt(made, [_stream_outcome(i, outcomes[i], stream) for i, stream in enumerate(streams)])


def slack(image: Buffer, offset: int, limit: Optional[int] = None) -> Slack:
    """The padding from `offset` on (the end of a stream's room): how many
    bytes hold one repeated value, counted up to `limit` (the next stream;
    None for the image's end), as rebuild and ringtool measure it. A run
    shorter than LEAST_SLACK bytes is none.
    """
    size, value = _ringpack.slack(image, offset, limit)
    return Slack(size, value)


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
