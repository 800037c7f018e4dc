"""What the package's edits (insert, rebuild) hand the library's engine,
and the errors its outcomes make: the arguments translated, their keys
checked, the engine's words with the package's names and options."""

from __future__ import annotations

import operator
from dataclasses import dataclass
from typing import (TYPE_CHECKING, Callable, List, Mapping, NamedTuple, NoReturn, Optional, Sequence, SupportsIndex,
                    Tuple, Union, cast)

from . import _ringpack
from ._ringpack import Error, MalformedStream, StreamTooLarge

if TYPE_CHECKING:
    from . import Buffer


class Outcome(NamedTuple):
    """One edit's outcome as the extension module gives it."""

    outcome: str
    offset: int
    room: int
    grown: int
    stream_size: int
    needed: int
    slack: int
    slack_value: Optional[int]
    moved: bool
    refused: bool
    text: str




@dataclass(frozen=True)
class Caller:
    """How one function of the package names an edit, and the options its
    user would give, where the library's words leave them to the caller."""

    misfit_name: Callable[[int], str]
    refusal_name: Callable[[int], str]
    room_hint: str
    slack_hint: str

    def refusal(self, index: int, outcome: Outcome) -> str:
        hint = self.room_hint if outcome.outcome == "no_stream" else ""
        return self.refusal_name(index) + outcome.text + hint

    def misfit(self, index: int, outcome: Outcome) -> str:
        # Only without use_slack: with it, a stream that its slack holds is written.
        hint = self.slack_hint if outcome.room + outcome.slack >= outcome.needed else ""
        return f"{self.misfit_name(index)} {outcome.text}{hint}"


INSERT = Caller(misfit_name=lambda _: "the data", refusal_name=lambda _: "", room_hint="; give room=N",
                  slack_hint="")
REBUILD = Caller(misfit_name=lambda i: f"streams[{i}]", refusal_name=lambda i: f"streams[{i}]: ",
                   room_hint='; give its "room"', slack_hint="; use_slack=True grows the room into them")


def edit(image: Buffer, edits: List[Tuple[object, ...]], caller: Caller, *, fill: object, use_slack: bool = False,
          map_text: Optional[str] = None, header: object = None,
          free: Sequence[Tuple[object, object]] = ()) -> Tuple[bytes, List[Outcome]]:
    """The library's edit of the image, or the error its outcomes say."""
    made, outcomes, summary = _ringpack.edit_image(image, edits, fill, use_slack, map_text, header, free)
    read = [Outcome(*outcome) for outcome in outcomes]
    if made is None:
        raise_failure(read, summary, caller)
    return made, read


def raise_failure(outcomes: List[Outcome], summary: str, caller: Caller) -> NoReturn:
    """Raises what the outcomes of an edit not made say: the refusals first
    (Error; MalformedStream where no stream is where an edit names one),
    then a stream that did not read back, then the misfits
    (StreamTooLarge)."""
    refused = [(i, outcome) for i, outcome in enumerate(outcomes) if outcome.refused]
    if refused:
        kind = MalformedStream if all(outcome.outcome == "no_stream" for _, outcome in refused) else Error
        raise kind("\n".join(caller.refusal(i, outcome) for i, outcome in refused))
    unread = [outcome.text for outcome in outcomes if outcome.outcome == "not_read_back"]
    if unread:
        raise Error("\n".join(unread))
    misfits = [(i, outcome) for i, outcome in enumerate(outcomes) if outcome.outcome == "does_not_fit"]
    if not misfits:
        raise Error(summary)  # the free space refused as a whole
    error = StreamTooLarge("\n".join(caller.misfit(i, outcome) for i, outcome in misfits))
    error.needed = misfits[0][1].needed
    error.misfits = {outcome.offset: outcome.needed for _, outcome in misfits}
    raise error


def keys_checked(given: object, what: str, known: Sequence[str], needed: Sequence[str] = (),
                  passed_over: Sequence[str] = ()) -> Mapping[str, object]:
    """A dict argument whose keys are known: a misspelt key must not pass
    unnoticed, nor a needed one be missing."""
    if not isinstance(given, Mapping):
        raise TypeError(f"{what} must be a dict with the keys {', '.join(known)}, not {type(given).__name__}")
    for key in given:
        if key not in known and key not in passed_over:
            raise Error(f'"{key}" is not a key of {what} ({", ".join(known)})')
    for key in needed:
        if key not in given:
            raise Error(f'{what} needs "{key}"')
    return given


# The parts of a map given as a dict, by its kind; the named maps have none.
MAP_PARTS = {"linear": ("base",), "banked": ("bank_size", "window", "first_bank")}


def map_arguments(map: Union[str, Mapping[str, object], None]) -> Tuple[Optional[str], object]:
    """A map as the library's text takes it, and its header (None: the
    library's rule for the image)."""
    if map is None or isinstance(map, str):
        return map, None
    kind = map.get("kind")
    if not isinstance(kind, str):
        raise Error(f'map needs "kind": a map\'s name, "linear" or "banked", not {kind!r}')
    parts = MAP_PARTS.get(kind, ())
    keys_checked(map, f'a map of kind "{kind}"', ("kind", *parts, "header"), parts)
    numbers = [str(operator.index(cast(SupportsIndex, map[part]))) for part in parts]
    return ":".join([kind, *numbers]), map.get("header")


# A stream of rebuild's list: the manifest's entry, with the data in place
# of the file; the entry's other keys describe the stream and are passed
# over.
STREAM_KEYS = ("offset", "room", "decoded_size", "data", "pointers")
STREAM_KEYS_PASSED_OVER = ("evidence", "file", "file_bytes", "slack", "candidates")
POINTER_KEYS = ("offset", "format")
FREE_KEYS = ("offset", "size")


def pointers_of(name: str, stream: Mapping[str, object]) -> List[Mapping[str, object]]:
    pointers = stream.get("pointers") or ()
    if not isinstance(pointers, Sequence):
        raise TypeError(f'{name}["pointers"] must be a list of {{"offset", "format"}}')
    return [keys_checked(pointer, f'{name}["pointers"][{j}]', POINTER_KEYS, POINTER_KEYS)
            for j, pointer in enumerate(pointers)]


def stream_edit(index: int, given: object) -> Tuple[object, ...]:
    name = f"streams[{index}]"
    stream = keys_checked(given, name, STREAM_KEYS, ("offset", "data"), STREAM_KEYS_PASSED_OVER)
    pointers = [(pointer["offset"], pointer["format"]) for pointer in pointers_of(name, stream)]
    names = tuple(f'{name}["{key}"]' for key in ("offset", "room", "decoded_size", "pointers"))
    return (names, stream["offset"], stream.get("room"), stream.get("decoded_size"), stream["data"], pointers)


def free_ranges(free: Optional[Sequence[Mapping[str, object]]]) -> List[Tuple[object, object]]:
    places = [keys_checked(place, f"free[{j}]", FREE_KEYS, FREE_KEYS) for j, place in enumerate(free or ())]
    return [(place["offset"], place["size"]) for place in places]
