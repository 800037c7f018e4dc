# The extension module, as the package calls it (see __init__.py for the
# documented functions). Its constants come from include/ringpack.h.
import sys
from typing import Dict, List, Optional, Sequence, Tuple

if sys.version_info >= (3, 12):
    from collections.abc import Buffer
else:
    from _typeshed import ReadableBuffer as Buffer

class Error(ValueError): ...

class StreamTooLarge(Error):
    needed: Optional[int]
    misfits: Dict[int, int]

class MalformedStream(Error): ...
class TruncatedStream(MalformedStream): ...

class PatchError(Error):
    fault: str
    expected: int
    found: int
    at: int

version: str
CLASSIC_CAPACITY: int
HEADER_LENGTH: int
HEADER_MODULUS: int
MAX_DATA_SIZE: int
SCAN_LEAST_DECODED_SIZE: int
SCAN_DEFAULT_EVIDENCE: str
EVIDENCE: Tuple[str, ...]
LEAST_SLACK: int
POINTER_FORMATS: Tuple[str, ...]
PATCH_FORMATS: Tuple[str, ...]
BPS_LARGEST_IMAGE: int
IPS_LARGEST_IMAGE: int

_InfoFields = Tuple[int, int, int, int, int, int, int, bool, bool]
_PatchFields = Tuple[str, Optional[int], Optional[int], Optional[int], Optional[int], Optional[int], bytes, int, int,
                     Optional[int], Optional[int]]

def pack(data: Buffer, smallest: bool, max_size: int, /) -> bytes: ...
def unpack(stream: Buffer, header_check: bool, /) -> bytes: ...
def unpack_at(image: Buffer, at: int, size: Optional[int], header_check: bool, /) -> bytes: ...
def inspect(stream: Buffer, /) -> _InfoFields: ...
def inspect_at(image: Buffer, at: int, size: Optional[int], /) -> _InfoFields: ...
# (outcome, offset, room, grown, stream_size, needed, slack, slack value, moved, refused, text)
_Outcome = Tuple[str, int, int, int, int, int, int, Optional[int], bool, bool, str]

def edit_image(image: Buffer, edits: Sequence[Tuple[object, ...]], fill: object, use_slack: bool,
               map: Optional[str], header: object, free: Sequence[Tuple[object, object]], /
               ) -> Tuple[Optional[bytes], List[_Outcome], str]: ...
def slack(image: Buffer, offset: int, limit: Optional[int], /) -> Tuple[int, Optional[int]]: ...
def scan(image: Buffer, evidence: str, min_size: int, nested: bool, /) -> List[Tuple[int, int, int, str]]: ...
def make_patch(source: Buffer, target: Buffer, format: str, image_name: Optional[str], exact: bool, /) -> bytes: ...
def apply_patch(patch: Buffer, image: Buffer, exact: bool, /) -> bytes: ...
def describe_patch(patch: Buffer, /) -> _PatchFields: ...
