// The package's interface: createRingpack() gives an object with pack,
// unpack, inspect, scan, references, insert, rebuild, slack, makePatch,
// applyPatch, describePatch and the address maps' calls over Uint8Arrays,
// and RingpackError, the class of every error they throw. Every call copies
// its input into the module's memory and frees all it took before it
// returns, whatever happens, so that a thousand calls do not grow it; the
// one thing a module keeps is its packer, whose tables serve every pack.
//
// make_package.mjs joins this file, at build time, after the Emscripten
// module's code (createRingpackModule) and the constants it writes from the
// module itself: RINGPACK_FACTS (the C header's numbers, names and struct
// layouts, from web/bindings.cpp), RINGPACK_WASM (the WebAssembly, base64)
// and RINGPACK_TESTING (true in the tests' build only).

class RingpackError extends Error {
  // code: 'DST_TOO_SMALL', 'MALFORMED', 'NO_MEMORY' or 'ARGUMENT'; details:
  // needed, truncated or argument, where they apply; for a patch refused,
  // fault, expected, found and at; for an edit, misfits or refused; hint,
  // the end of the message that names the option that would take it.
  constructor(code, message, details = {}) {
    super(message);
    this.name = 'RingpackError';
    this.code = code;
    Object.assign(this, details);
  }
}

const createRingpack = (() => {
  'use strict';

  const { constants, statuses, errorCodes, evidence, modes, patchFormats, patchFaults, pointerFormats, mapKinds,
    editOutcomes, refusedEditOutcomes, types, structs } = RINGPACK_FACTS;
  const STATUS_NAMES = new Map(Object.entries(statuses).map(([name, value]) => [value, name]));
  const EVIDENCE_LEVELS = new Map(Object.entries(evidence));
  const EVIDENCE_NAMES = new Map(Object.entries(evidence).map(([name, value]) => [value, name]));
  const PATCH_FORMATS = new Map(Object.entries(patchFormats));
  const PATCH_FORMAT_NAMES = new Map(Object.entries(patchFormats).map(([name, value]) => [value, name]));
  const PATCH_FAULT_NAMES = new Map(Object.entries(patchFaults).map(([name, value]) => [value, name]));
  const POINTER_FORMATS = new Map(Object.entries(pointerFormats));
  const POINTER_FORMAT_NAMES = new Map(Object.entries(pointerFormats).map(([name, value]) => [value, name]));
  const MAP_KINDS = new Map(Object.entries(mapKinds));
  const MAP_KIND_NAMES = new Map(Object.entries(mapKinds).map(([name, value]) => [value, name]));
  // How each stream of an edit was written, as ringtool rebuild --json says it.
  const WRITTEN = new Map([[editOutcomes.kept, 'original'], [editOutcomes.greedy, 'greedy'],
    [editOutcomes.smallest, 'smallest']]);
  // The outcomes that refuse an edit as given, as the library tells them.
  const REFUSED = new Set(Object.values(refusedEditOutcomes));
  // What the C side takes: a size_t, a uint64_t as far as a JavaScript
  // number holds it exactly, a byte; and the largest size that is not
  // RP_SIZE_FROM_HEADER.
  const LARGEST_SIZE_T = types.size_t.max;
  const LARGEST_UINT64 = Math.min(types.uint64_t.max, Number.MAX_SAFE_INTEGER);
  const LARGEST_BYTE = types.uint8_t.max;
  const LARGEST_STREAM_SIZE = Math.min(LARGEST_SIZE_T, constants.SIZE_FROM_HEADER - 1);

  // ---- words -------------------------------------------------------------

  const offsetText = (offset) => `0x${offset.toString(16).toUpperCase()} (${offset})`;
  const bytesText = (count) => `${count} ${count === 1 ? 'byte' : 'bytes'}`;

  function shown(value) {
    if (typeof value === 'string') return JSON.stringify(value);
    if (typeof value === 'bigint') return `${value}n`;
    if (value === null || typeof value !== 'object') return String(value);
    return Array.isArray(value) ? 'an array' : `an object (${Object.prototype.toString.call(value).slice(8, -1)})`;
  }

  // ---- arguments -----------------------------------------------------------

  function argumentError(argument, message) {
    return new RingpackError('ARGUMENT', message, { argument });
  }

  const given = (value) => value !== undefined && value !== null;

  function bytesOf(input, name) {
    if (input instanceof Uint8Array) return input;
    if (ArrayBuffer.isView(input)) return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
    if (input instanceof ArrayBuffer) return new Uint8Array(input);
    throw argumentError(name, `${name} must be a Uint8Array, another view of bytes or an ArrayBuffer, not ${shown(input)}`);
  }

  // The options object of `call`, each name one it takes.
  function optionsOf(options, call, names) {
    if (!given(options)) return {};
    if (typeof options !== 'object' || Array.isArray(options) || ArrayBuffer.isView(options)) {
      throw argumentError('options', `the options of ${call} must be an object, not ${shown(options)}`);
    }
    for (const name of Object.keys(options)) {
      if (!names.includes(name)) {
        const known = names.length ? `its options are ${names.join(', ')}` : 'it takes none';
        throw argumentError(name, `${call} has no option ${JSON.stringify(name)}; ${known}`);
      }
    }
    return options;
  }

  function wholeNumber(value, name, most) {
    if (!Number.isSafeInteger(value) || value < 0 || value > most) {
      throw argumentError(name, `${name} must be a whole number from 0 to ${most}, not ${shown(value)}`);
    }
    return value;
  }

  function flag(value, name, fallback) {
    if (!given(value)) return fallback;
    if (typeof value !== 'boolean') throw argumentError(name, `${name} must be true or false, not ${shown(value)}`);
    return value;
  }

  function offsetIn(bytes, value, name) {
    const at = wholeNumber(value, name, LARGEST_UINT64);
    if (at > bytes.length) {
      throw argumentError(name, `offset ${offsetText(at)} lies past the end of the data (${bytesText(bytes.length)})`);
    }
    return at;
  }

  // ---- the module --------------------------------------------------------

  function wasmBytes() {
    const text = atob(RINGPACK_WASM);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return bytes;
  }

  // Compiled once, for every module this script makes.
  let compiling = null;
  function compiledWasm() {
    if (!compiling) compiling = WebAssembly.compile(wasmBytes());
    return compiling;
  }

  function newModule() {
    return new Promise((resolve, reject) => {
      createRingpackModule({
        instantiateWasm(imports, receive) {
          compiledWasm()
            .then((compiled) => WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled)))
            .catch(reject);
          return {};
        },
      }).then(resolve, reject);
    });
  }

  function codecOver(Module) {
    // A view of the module's memory, made again when the memory grows.
    let memoryView = null;
    function view() {
      if (!memoryView || memoryView.buffer !== Module.HEAPU8.buffer) memoryView = new DataView(Module.HEAPU8.buffer);
      return memoryView;
    }

    function read(type, pointer) {
      const memory = view();
      if (type.size === 8) return Number(type.signed ? memory.getBigInt64(pointer, true) : memory.getBigUint64(pointer, true));
      if (type.size === 4) return type.signed ? memory.getInt32(pointer, true) : memory.getUint32(pointer, true);
      if (type.size === 1) return type.signed ? memory.getInt8(pointer) : memory.getUint8(pointer);
      throw new Error(`no reader for ${type.size}-byte values`);
    }

    function write(type, pointer, value) {
      const memory = view();
      if (type.size === 8) memory.setBigUint64(pointer, BigInt(value), true);
      else if (type.size === 4) memory.setUint32(pointer, value >>> 0, true);
      else throw new Error(`no writer for ${type.size}-byte values`);
    }

    // A size_t that a function returns: the module gives it as a signed
    // number of the same width.
    const sizeResult = (value) => (value < 0 ? value + 2 ** (8 * types.size_t.size) : value);

    function readStruct(name, pointer) {
      const values = {};
      for (const [field, type] of Object.entries(structs[name].fields)) values[field] = read(type, pointer + type.offset);
      return values;
    }

    // Runs `work(take)` where take(size) gives memory of the module's that is
    // freed afterwards, whatever happens.
    function withMemory(work) {
      const taken = [];
      const take = (size) => {
        const pointer = Module._malloc(Math.max(size, 1));
        if (!pointer) throw new RingpackError('NO_MEMORY', 'not enough memory');
        taken.push(pointer);
        return pointer;
      };
      try {
        return work(take);
      } finally {
        for (const pointer of taken) Module._free(pointer);
      }
    }

    function copyIn(take, bytes) {
      const pointer = take(bytes.length);
      Module.HEAPU8.set(bytes, pointer);
      return pointer;
    }

    // A structure of the C API, all zeros, with the values given.
    function takeStruct(take, name, values = {}) {
      const layout = structs[name];
      const pointer = take(layout.size);
      Module.HEAPU8.fill(0, pointer, pointer + layout.size);
      for (const [field, value] of Object.entries(values)) {
        const type = layout.fields[field];
        write(type, pointer + type.offset, value);
      }
      return pointer;
    }

    const text = (pointer) => Module.UTF8ToString(pointer);

    // Room for the sizes, counts and statuses the C functions report, kept
    // for the codec's life: a call takes none of its own. Slot i of the
    // calls' out-parameters, each wide enough for any of them.
    const SLOT_SIZE = Math.max(types.size_t.size, types.uint64_t.size, types.int.size, types.pointer.size);
    const SLOTS = 3;
    const slots = Module._malloc(SLOT_SIZE * SLOTS);
    if (!slots) throw new RingpackError('NO_MEMORY', 'not enough memory');
    const slot = (index) => slots + index * SLOT_SIZE;

    function statusError(status, message, details) {
      const name = STATUS_NAMES.get(status);
      const said = text(Module._rp_status_text(status));
      return new RingpackError(errorCodes[name] || name, message ? `${message}: ${said}` : said, details);
    }

    // use(pointer) on an array that an rpw_ function gave, which is freed
    // after; a null pointer is its failure, with the status it wrote at
    // statusPointer.
    function owned(pointer, statusPointer, use) {
      if (!pointer) throw statusError(read(types.int, statusPointer));
      try {
        return use(pointer);
      } finally {
        Module._free(pointer);
      }
    }

    // The packer that every pack of this module uses, made at the first.
    let packer = 0;
    function thePacker() {
      if (!packer) {
        packer = withMemory((take) => {
          const holder = take(types.pointer.size);
          const status = Module._rp_packer_new(holder);
          if (status !== statuses.OK) throw statusError(status);
          return read(types.pointer, holder);
        });
      }
      return packer;
    }

    function tooLarge(data, name) {
      if (data.length > constants.MAX_SRC_SIZE) {
        throw argumentError(name, `${name} of ${bytesText(data.length)} is too large: ${constants.MAX_SRC_SIZE} bytes at the most`);
      }
    }

    // Why a stream that rp_pack or rp_pack_to_fit could not fit does not fit,
    // from the size it reported (0: refused unread).
    function doesNotFit(needed, count, capacity, room) {
      if (!needed) {
        const most = sizeResult(Module._rp_max_src_size(capacity));
        return new RingpackError('DST_TOO_SMALL', `${bytesText(count)} cannot fit ${room}, which holds ${most} at the most`);
      }
      return new RingpackError('DST_TOO_SMALL', `the stream needs ${bytesText(needed)}, more than ${room}`, { needed });
    }

    // ---- streams inside larger data ----

    // The stream at `at` that decodes to `size` bytes (RP_SIZE_FROM_HEADER:
    // the size its header states), copied in from `at` on.
    function sizedStream(take, bytes, chosen) {
      const at = given(chosen.at) ? offsetIn(bytes, chosen.at, 'at') : 0;
      const size = given(chosen.size) ? wholeNumber(chosen.size, 'size', LARGEST_STREAM_SIZE) : constants.SIZE_FROM_HEADER;
      const available = bytes.length - at;
      const source = copyIn(take, bytes.subarray(at));
      const infoPointer = takeStruct(take, 'rp_stream_info');
      const status = Module._rp_inspect_sized(source, available, size, infoPointer);
      const info = readStruct('rp_stream_info', infoPointer);
      if (status === statuses.MALFORMED) {
        throw sizedStreamFailure(Module._rp_sized_stream_failure(source, available, size), at, available, size, info);
      }
      if (status !== statuses.OK) throw statusError(status);
      return { at, source, available, info };
    }

    // The stream at `at` as unpack and inspect read it: sized, and where
    // its size is its header's 0, which stands for 0 bytes or a multiple of
    // 65,536, refused with the size of the longer stream the library finds
    // behind it, if any: the empty stream is not the answer then.
    function streamAt(take, bytes, chosen) {
      const found = sizedStream(take, bytes, chosen);
      if (given(chosen.size)) return found;
      const sizePointer = slot(0);
      const status = Module._rp_unstated_size(found.source, found.available, sizePointer);
      if (status !== statuses.OK) throw statusError(status);
      const unstated = read(types.size_t, sizePointer);
      if (unstated !== 0) {
        throw argumentError('size', `the stream at ${offsetText(found.at)} has a header of 0, which stands for 0 bytes `
          + `or a multiple of ${constants.HEADER_MODULUS}, and its bytes hold a stream of ${unstated} bytes: `
          + `{ size: ${unstated} } reads it, { size: 0 } the empty one`);
      }
      return found;
    }

    // What the C API says of a sized stream that failed (why, and how far
    // it decoded).
    function sizedStreamFailure(reason, at, available, size, info) {
      const where = `the stream at ${offsetText(at)}`;
      const truncated = reason === statuses.TRUNCATED;
      const code = errorCodes[STATUS_NAMES.get(reason)];
      if (truncated && available < constants.HEADER_LENGTH) {
        return new RingpackError(code, `${where} runs out within its header`, { truncated });
      }
      const wanted = size === constants.SIZE_FROM_HEADER ? info.stated_size : size;
      if (!truncated) {
        return new RingpackError(code, `${where} does not end at ${wanted} bytes: its last item runs past them`, { truncated });
      }
      return new RingpackError(code,
        `${where} runs out after ${bytesText(available)}, with ${info.decoded_size} of its ${wanted} bytes decoded`, { truncated });
    }

    function headerDisagreement(length, decoded, stated) {
      const modulus = constants.HEADER_MODULUS;
      // The option that reads it after all, apart too, for a caller who names its own.
      const hint = ' (headerCheck: false reads it as the classic ringunpack does)';
      if (length < constants.HEADER_LENGTH) {
        return new RingpackError('MALFORMED',
          `the stream holds ${bytesText(length)}, less than the ${constants.HEADER_LENGTH}-byte header of a stream${hint}`,
          { hint });
      }
      if (decoded % modulus === stated) return null;
      const reduced = decoded >= modulus ? ` (${decoded % modulus} modulo ${modulus})` : '';
      return new RingpackError('MALFORMED',
        `the stream decodes to ${decoded} bytes${reduced}, but its header states ${stated}: it is cut short or damaged${hint}`,
        { hint });
    }

    function infoObject(info) {
      return {
        streamSize: info.stream_size,
        statedSize: info.stated_size,
        headerSize: info.stated_size,  // the older name, kept for callers
        decodedSize: info.decoded_size,
        literals: info.literals,
        references: info.references,
        blocks: info.blocks,
        inPlaceMargin: info.in_place_margin,
        headerAgrees: info.header_agrees !== 0,
        endsInsideAnItem: info.ends_inside_an_item !== 0,
      };
    }

    // ---- the calls ----

    // The greedy stream (the classic ringpack's exact bytes), or the smallest.
    function pack(input, options) {
      const data = bytesOf(input, 'data');
      const chosen = optionsOf(options, 'pack', ['smallest', 'maxSize']);
      const mode = flag(chosen.smallest, 'smallest', false) ? modes.smallest : modes.greedy;
      const maxSize = given(chosen.maxSize) ? wholeNumber(chosen.maxSize, 'maxSize', LARGEST_SIZE_T) : constants.CLASSIC_CAPACITY;
      tooLarge(data, 'data');
      return withMemory((take) => {
        const source = copyIn(take, data);
        const capacity = Math.min(maxSize, sizeResult(Module._rp_pack_bound(data.length)));
        const stream = take(capacity);
        const sizePointer = slot(0);
        const status = Module._rp_packer_pack(thePacker(), source, data.length, stream, capacity, sizePointer, mode);
        if (status === statuses.DST_TOO_SMALL) {
          throw doesNotFit(read(types.size_t, sizePointer), data.length, capacity, `maxSize ${maxSize}`);
        }
        if (status !== statuses.OK) throw statusError(status);
        return Module.HEAPU8.slice(stream, stream + read(types.size_t, sizePointer));
      });
    }

    function unpackWhole(bytes, headerCheck) {
      return withMemory((take) => {
        const source = copyIn(take, bytes);
        const sizePointer = slot(0);
        const statedPointer = slot(1);
        const statusPointer = slot(2);
        const out = Module._rpw_unpack(source, bytes.length, sizePointer, statedPointer, statusPointer);
        return owned(out, statusPointer, () => {
          const size = read(types.size_t, sizePointer);
          const disagreement = headerCheck && headerDisagreement(bytes.length, size, read(types.uint64_t, statedPointer));
          if (disagreement) throw disagreement;
          return Module.HEAPU8.slice(out, out + size);
        });
      });
    }

    // A whole stream whose header agrees with what it decodes to (or, with
    // headerCheck: false, as the classic ringunpack reads it: the stream
    // ends where the data ends); with at, the stream at that offset of a
    // larger buffer, decoding to size bytes or the size its header states.
    function unpack(input, options) {
      const bytes = bytesOf(input, 'stream');
      const chosen = optionsOf(options, 'unpack', ['at', 'size', 'headerCheck']);
      const headerCheck = flag(chosen.headerCheck, 'headerCheck', true);
      if (!given(chosen.at)) {
        if (given(chosen.size)) throw argumentError('size', 'size goes with at, the offset of a stream inside larger data');
        return unpackWhole(bytes, headerCheck);
      }
      return withMemory((take) => {
        const { at, source, available, info } = streamAt(take, bytes, chosen);
        if (headerCheck && !info.header_agrees) {
          throw new RingpackError('MALFORMED', `size ${info.decoded_size} disagrees with the header of the stream at `
            + `${offsetText(at)}, which holds ${info.stated_size} (the size modulo ${constants.HEADER_MODULUS}); `
            + 'headerCheck: false takes it as it is');
        }
        const size = info.decoded_size;
        const out = take(size);
        const sizePointer = slot(0);
        const streamSizePointer = slot(1);
        const status = Module._rp_unpack_sized(source, available, size, out, size, sizePointer, streamSizePointer);
        if (status !== statuses.OK) throw statusError(status);
        return Module.HEAPU8.slice(out, out + size);
      });
    }

    // Sizes, items, header agreement, in-place margin: what ringtool info says.
    function inspect(input, options) {
      const bytes = bytesOf(input, 'stream');
      const chosen = optionsOf(options, 'inspect', ['at', 'size']);
      return withMemory((take) => {
        if (given(chosen.at)) return infoObject(streamAt(take, bytes, chosen).info);
        if (given(chosen.size)) throw argumentError('size', 'size goes with at, the offset of a stream inside larger data');
        const source = copyIn(take, bytes);
        const infoPointer = takeStruct(take, 'rp_stream_info');
        const status = Module._rp_inspect(source, bytes.length, infoPointer);
        if (status !== statuses.OK) throw statusError(status);
        return infoObject(readStruct('rp_stream_info', infoPointer));
      });
    }

    // The streams in an image, as ringtool scan finds them.
    function scan(input, options) {
      const image = bytesOf(input, 'image');
      const chosen = optionsOf(options, 'scan', ['evidence', 'minSize', 'nested']);
      // Fields left out stay zero, which stands for the library's defaults;
      // a caller's minSize 0 lists streams of any size.
      const settings = { nested: flag(chosen.nested, 'nested', false) ? 1 : 0 };
      if (given(chosen.minSize)) {
        settings.least_decoded_size = Math.max(wholeNumber(chosen.minSize, 'minSize', LARGEST_UINT64), 1);
      }
      if (given(chosen.evidence)) {
        if (typeof chosen.evidence !== 'string' || !EVIDENCE_LEVELS.has(chosen.evidence)) {
          throw argumentError('evidence', `evidence must be ${[...EVIDENCE_LEVELS.keys()].join(', ')}, not ${shown(chosen.evidence)}`);
        }
        settings.least_evidence = EVIDENCE_LEVELS.get(chosen.evidence);
      }
      return withMemory((take) => {
        const source = copyIn(take, image);
        const settingsPointer = takeStruct(take, 'rp_scan_options', settings);
        const countPointer = slot(0);
        const statusPointer = slot(1);
        const found = Module._rpw_scan(source, image.length, settingsPointer, countPointer, statusPointer);
        return owned(found, statusPointer, () => {
          const streams = [];
          for (let i = 0; i < read(types.size_t, countPointer); ++i) {
            const candidate = readStruct('rp_candidate', found + i * structs.rp_candidate.size);
            streams.push({ offset: candidate.offset, streamSize: candidate.stream_size, decodedSize: candidate.decoded_size,
              evidence: EVIDENCE_NAMES.get(candidate.evidence) });
          }
          return streams;
        });
      });
    }

    // Every back-reference of a whole stream, as ringunpack traces it, with
    // where its bytes land in the decoded data: { offset, length, consumed, produced }.
    function references(input, options) {
      const bytes = bytesOf(input, 'stream');
      optionsOf(options, 'references', []);
      return withMemory((take) => {
        const source = copyIn(take, bytes);
        const countPointer = slot(0);
        const statusPointer = slot(1);
        const found = Module._rpw_references(source, bytes.length, countPointer, statusPointer);
        return owned(found, statusPointer, () => {
          const list = [];
          for (let i = 0; i < read(types.size_t, countPointer); ++i) {
            list.push(readStruct('rp_reference', found + i * structs.rp_reference.size));
          }
          return list;
        });
      });
    }

    // ---- the image edit: the library's engine, its words ----

    // An object of these keys only, such as a stream of a rebuild.
    function recordOf(record, name, keys) {
      if (typeof record !== 'object' || record === null || Array.isArray(record) || ArrayBuffer.isView(record)) {
        throw argumentError(name, `${name} must be an object, not ${shown(record)}`);
      }
      for (const key of Object.keys(record)) {
        if (!keys.includes(key)) {
          throw argumentError(`${name}.${key}`, `${name} has no key ${JSON.stringify(key)}; its keys are ${keys.join(', ')}`);
        }
      }
      return record;
    }

    function recordsOf(list, name, keys) {
      if (!Array.isArray(list)) throw argumentError(name, `${name} must be an array, not ${shown(list)}`);
      return list.map((record, index) => recordOf(record, `${name}[${index}]`, keys));
    }

    const fillOf = (value) => (given(value) ? wholeNumber(value, 'fill', LARGEST_BYTE) : constants.FILL_KEEP);

    function pointersOf(list, name) {
      if (!given(list)) return [];
      return recordsOf(list, name, ['offset', 'format']).map((pointer, index) => {
        const format = pointer.format;
        if (typeof format !== 'string' || !POINTER_FORMATS.has(format)) {
          throw argumentError(`${name}[${index}].format`, `${name}[${index}].format must be `
            + `${[...POINTER_FORMATS.keys()].join(', ')}, not ${shown(format)}`);
        }
        return { offset: wholeNumber(pointer.offset, `${name}[${index}].offset`, LARGEST_UINT64), format };
      });
    }

    // The streams of a rebuild: the manifest's entries with the data in
    // place of the file.
    function editsOf(list) {
      return recordsOf(list, 'streams', ['offset', 'room', 'decodedSize', 'data', 'keep', 'pointers']).map((stream, index) => {
        const name = `streams[${index}]`;
        if (!given(stream.offset)) throw argumentError(`${name}.offset`, `${name} needs offset, where its room starts`);
        const keep = flag(stream.keep, `${name}.keep`, false);
        if (keep && given(stream.data)) throw argumentError(`${name}.data`, `${name} keeps the stream there: it takes no data`);
        if (!keep && !given(stream.data)) {
          throw argumentError(`${name}.data`, `${name} needs data, the bytes its stream holds, or keep: true`);
        }
        const data = keep ? new Uint8Array(0) : bytesOf(stream.data, `${name}.data`);
        tooLarge(data, `${name}.data`);
        return {
          keep,
          offset: wholeNumber(stream.offset, `${name}.offset`, LARGEST_UINT64),
          room: given(stream.room) ? wholeNumber(stream.room, `${name}.room`, LARGEST_UINT64) : constants.ROOM_OF_STREAM,
          decodedSize: given(stream.decodedSize) ? wholeNumber(stream.decodedSize, `${name}.decodedSize`, LARGEST_UINT64)
            : constants.SIZE_OF_HEADER,
          data,
          pointers: pointersOf(stream.pointers, `${name}.pointers`),
        };
      });
    }

    function freeRangesOf(list) {
      if (!given(list)) return [];
      return recordsOf(list, 'free', ['offset', 'size']).map((range, index) => ({
        offset: wholeNumber(range.offset, `free[${index}].offset`, LARGEST_UINT64),
        size: wholeNumber(range.size, `free[${index}].size`, LARGEST_UINT64),
      }));
    }

    // An array of structs, each its struct_size set where it has one, with
    // the values valuesOf(item) gives.
    function takeArray(take, name, items, valuesOf = () => ({})) {
      const layout = structs[name];
      const pointer = take(layout.size * items.length);
      items.forEach((item, index) => {
        const at = pointer + index * layout.size;
        Module.HEAPU8.fill(0, at, at + layout.size);
        const values = valuesOf(item);
        if (layout.fields.struct_size) values.struct_size = layout.size;
        for (const [field, value] of Object.entries(values)) write(layout.fields[field], at + layout.fields[field].offset, value);
      });
      return pointer;
    }

    // A text that a C function writes as snprintf does: asked its length
    // first, then written.
    function writtenText(write) {
      const length = sizeResult(write(0, 0));
      return withMemory((take) => {
        const pointer = take(length + 1);
        write(pointer, length + 1);
        return text(pointer);
      });
    }

    // The whole edit through rp_edit_image: its status, each stream's
    // result with the engine's words for it, the summary, and the new image
    // where it was made.
    function editImage(image, edits, settings) {
      return withMemory((take) => {
        const imagePointer = copyIn(take, image);
        const editsPointer = takeArray(take, 'rp_edit', edits, (edit) => ({
          offset: edit.offset,
          room: edit.room,
          decoded_size: edit.decodedSize,
          data: copyIn(take, edit.data),
          data_size: edit.data.length,
          keep: edit.keep ? 1 : 0,
          pointers: edit.pointers.length ? takeArray(take, 'rp_pointer', edit.pointers,
            (pointer) => ({ offset: pointer.offset, format: POINTER_FORMATS.get(pointer.format) })) : 0,
          pointer_count: edit.pointers.length,
        }));
        const values = { struct_size: structs.rp_edit_options.size, fill: settings.fill, use_slack: settings.useSlack ? 1 : 0,
          packer: thePacker() };
        if (settings.map) values.map = mapStruct(take, settings.map);
        if (settings.free.length) {
          values.free_ranges = takeArray(take, 'rp_free_range', settings.free, (range) => range);
          values.free_count = settings.free.length;
        }
        const optionsPointer = takeStruct(take, 'rp_edit_options', values);
        const capacity = sizeResult(Module._rp_edit_bound(image.length, optionsPointer));
        const dst = take(capacity);
        const resultsPointer = takeArray(take, 'rp_edit_result', edits);
        const summaryPointer = takeSized(take, 'rp_edit_summary');
        const sizePointer = slot(0);
        const status = Module._rp_edit_image(imagePointer, image.length, editsPointer, edits.length, optionsPointer, dst,
          capacity, sizePointer, resultsPointer, summaryPointer);
        if (status === statuses.NO_MEMORY) throw statusError(status);
        const results = edits.map((edit, index) => {
          const result = readStruct('rp_edit_result', resultsPointer + index * structs.rp_edit_result.size);
          result.text = writtenText((to, capacity) => Module._rp_edit_text(editsPointer, edits.length, optionsPointer,
            resultsPointer, index, to, capacity));
          return result;
        });
        const summary = readStruct('rp_edit_summary', summaryPointer);
        summary.text = writtenText((to, capacity) => Module._rp_edit_summary_text(optionsPointer, summaryPointer, to, capacity));
        const made = status === statuses.OK ? Module.HEAPU8.slice(dst, dst + read(types.size_t, sizePointer)) : null;
        return { status, results, summary, image: made };
      });
    }

    // The field of an edit that a refusal is about.
    function refusedField(result, edit, imageSize) {
      switch (result.outcome) {
        case editOutcomes.pastEnd: return edit.offset >= imageSize ? 'offset' : 'room';
        case editOutcomes.noStream: return edit.room === constants.ROOM_OF_STREAM ? 'room' : 'decodedSize';
        case editOutcomes.pointerMisread:
        case editOutcomes.pointerPastEnd:
        case editOutcomes.pointerInRoom:
        case editOutcomes.pointerInFree:
        case editOutcomes.pointerShared: return 'pointers';
        default: return 'room';
      }
    }

    // The error of an edit that made nothing, in the engine's words: each
    // misfit (DST_TOO_SMALL, with what it needs) or each refusal
    // (ARGUMENT), named by naming.stream(index) and naming.field(index,
    // field), with the caller's own options after.
    function editFailure(edit, edits, imageSize, naming) {
      const { status, results, summary } = edit;
      if (status === statuses.DST_TOO_SMALL) {
        const misfits = [];
        const lines = [];
        results.forEach((result, index) => {
          if (result.outcome !== editOutcomes.doesNotFit) return;
          misfits.push({ stream: index, needed: result.needed, room: result.room, slack: result.slack,
            slackValue: result.slack_value < 0 ? null : result.slack_value, largestFree: result.largest_free,
            text: result.text });
          const grows = naming.slackHint && result.slack > 0 && result.room + result.slack >= result.needed;
          lines.push(`${naming.stream(index)} ${result.text}${grows ? `; ${naming.slackHint}` : ''}`);
        });
        if (naming.summary) lines.push(summary.text);
        return new RingpackError('DST_TOO_SMALL', lines.join('\n'), { needed: misfits[0].needed, misfits });
      }
      if (status === statuses.ARGUMENT && summary.free_fault) {
        return new RingpackError('ARGUMENT', `free: ${summary.text}`, { argument: `free[${summary.free_index}]` });
      }
      const refused = [];
      results.forEach((result, index) => {
        if (!REFUSED.has(result.outcome)) return;
        const field = result.outcome === editOutcomes.freeOverlaps ? null : refusedField(result, edits[index], imageSize);
        refused.push({ stream: index, argument: field === null ? `free[${result.other}]` : naming.field(index, field),
          text: result.text, hint: field === null ? '' : naming.hint(result, edits[index]) });
      });
      if (status === statuses.ARGUMENT && refused.length) {
        const lines = refused.map(({ stream, text, hint }) => `${naming.refused(stream)}${text}${hint}`);
        return new RingpackError('ARGUMENT', lines.join('\n'), { argument: refused[0].argument,
          refused: refused.map(({ stream, argument, text }) => ({ stream, argument, text })) });
      }
      const failed = results.find((result) => result.outcome === editOutcomes.notReadBack);
      return statusError(status, failed ? failed.text : summary.text);
    }

    // One stream's outcome: how it was written, what it takes of its room,
    // the padding after the room, and where it moved.
    function outcomeObject(result, edit) {
      const moved = result.moved !== 0;
      return {
        written: WRITTEN.get(result.outcome),
        offset: result.offset,
        room: result.room,
        grown: result.grown,
        streamSize: result.stream_size,
        left: moved ? null : result.room - result.stream_size,
        slack: result.slack,
        slackValue: result.slack_value < 0 ? null : result.slack_value,
        moved,
        to: moved ? result.offset : null,
        pointers: moved ? edit.pointers.map((pointer) => ({ ...pointer })) : [],
        text: result.text,
      };
    }

    // The image with each stream of `streams` in its room, the greedy
    // stream where it fits, else the smallest (with useSlack, grown into
    // the padding after its room), else moved into free space with its
    // pointers rewritten; nothing where any stream does not fit.
    function rebuild(imageInput, streamsInput, options) {
      const image = bytesOf(imageInput, 'image');
      const edits = editsOf(streamsInput);
      const chosen = optionsOf(options, 'rebuild', ['fill', 'useSlack', 'map', 'free']);
      const useSlack = flag(chosen.useSlack, 'useSlack', false);
      const settings = { fill: fillOf(chosen.fill), useSlack, map: given(chosen.map) ? mapOf(chosen.map, 'map') : null,
        free: freeRangesOf(chosen.free) };
      const edit = editImage(image, edits, settings);
      if (edit.status !== statuses.OK) {
        throw editFailure(edit, edits, image.length, {
          stream: (index) => `streams[${index}]`,
          refused: (index) => `streams[${index}]: `,
          field: (index, field) => `streams[${index}].${field}`,
          hint: () => '',
          slackHint: useSlack ? '' : 'useSlack: true grows its room into them',
          summary: true,
        });
      }
      return { image: edit.image, outcomes: edit.results.map((result, index) => outcomeObject(result, edits[index])) };
    }

    // A copy of the image with data packed into the room at `at`: rebuild
    // with one stream. The room is the stream now at `at` unless given; the
    // rest of it keeps the image's bytes, or takes `fill`.
    function insert(imageInput, dataInput, options) {
      const image = bytesOf(imageInput, 'image');
      const data = bytesOf(dataInput, 'data');
      const chosen = optionsOf(options, 'insert', ['at', 'room', 'fill']);
      if (!given(chosen.at)) throw argumentError('at', 'insert needs at, the offset of the stream to replace');
      tooLarge(data, 'data');
      const edits = [{
        offset: wholeNumber(chosen.at, 'at', LARGEST_UINT64),
        room: given(chosen.room) ? wholeNumber(chosen.room, 'room', LARGEST_UINT64) : constants.ROOM_OF_STREAM,
        decodedSize: constants.SIZE_OF_HEADER,
        data,
        keep: false,
        pointers: [],
      }];
      const edit = editImage(image, edits, { fill: fillOf(chosen.fill), useSlack: false, map: null, free: [] });
      if (edit.status === statuses.OK) return edit.image;
      throw editFailure(edit, edits, image.length, {
        stream: () => 'the data',
        refused: () => '',
        field: (index, field) => (field === 'offset' ? 'at' : field),
        hint: (result) => (result.outcome === editOutcomes.noStream ? '; give room' : ''),
        slackHint: '',
        summary: false,
      });
    }

    // The padding after `offset`: how many bytes up to `limit` (default:
    // the image's end) hold one repeated value, and that value.
    function slack(imageInput, offsetInput, limitInput) {
      const image = bytesOf(imageInput, 'image');
      const offset = wholeNumber(offsetInput, 'offset', LARGEST_SIZE_T);
      const limit = given(limitInput) ? wholeNumber(limitInput, 'limit', LARGEST_SIZE_T) : image.length;
      return withMemory((take) => {
        const source = copyIn(take, image);
        const sizePointer = slot(0);
        const valuePointer = slot(1);
        const status = Module._rpw_slack(source, image.length, offset, limit, sizePointer, valuePointer);
        if (status !== statuses.OK) throw statusError(status);
        const value = read(types.int, valuePointer);
        return { size: read(types.uint64_t, sizePointer), value: value < 0 ? null : value };
      });
    }

    // ---- address maps: the game's addresses ----

    const MAP_FIELDS = { base: 'base', bankSize: 'bank_size', window: 'window', firstBank: 'first_bank', header: 'header' };

    // A map as mapFromText gives it, checked by the library (rp_map_text
    // writes nothing for a map that is not one).
    function mapOf(map, name) {
      const chosen = recordOf(map, name, ['kind', ...Object.keys(MAP_FIELDS)]);
      if (typeof chosen.kind !== 'string' || !MAP_KINDS.has(chosen.kind)) {
        throw argumentError(`${name}.kind`, `${name}.kind must be ${[...MAP_KINDS.keys()].join(', ')}, not ${shown(chosen.kind)}`);
      }
      const checked = { kind: chosen.kind };
      for (const field of Object.keys(MAP_FIELDS)) {
        checked[field] = given(chosen[field]) ? wholeNumber(chosen[field], `${name}.${field}`, LARGEST_UINT64) : 0;
      }
      withMemory((take) => {
        if (!Module._rp_map_text(mapStruct(take, checked), 0, 0)) {
          throw argumentError(name, `${name} is not a map: a bank of 1 to 65536 bytes whose window ends within 65536, `
            + 'and addresses within 32 bits');
        }
      });
      return checked;
    }

    // The C struct of a map that mapOf checked.
    function mapStruct(take, map) {
      const values = { struct_size: structs.rp_address_map.size, kind: MAP_KINDS.get(map.kind) };
      for (const [field, cField] of Object.entries(MAP_FIELDS)) values[cField] = map[field];
      return takeStruct(take, 'rp_address_map', values);
    }

    function mapObject(pointer) {
      const map = readStruct('rp_address_map', pointer);
      const object = { kind: MAP_KIND_NAMES.get(map.kind) };
      for (const [field, cField] of Object.entries(MAP_FIELDS)) object[field] = map[cField];
      return object;
    }

    function cText(take, value, name) {
      if (typeof value !== 'string' || value.includes('\0')) throw argumentError(name, `${name} must be a text, not ${shown(value)}`);
      return copyIn(take, new TextEncoder().encode(`${value}\0`));
    }

    // A map by its name or parts ("lorom", "hirom", "gba", "linear:BASE",
    // "banked:SIZE:WINDOW:FIRST"), its header the copier header the library
    // finds for an image of imageSize bytes, unless header is given.
    function mapFromText(textInput, imageSizeInput, options) {
      const imageSize = given(imageSizeInput) ? wholeNumber(imageSizeInput, 'imageSize', LARGEST_SIZE_T) : 0;
      const chosen = optionsOf(options, 'mapFromText', ['header']);
      return withMemory((take) => {
        const textPointer = cText(take, textInput, 'text');
        const mapPointer = takeSized(take, 'rp_address_map');
        if (Module._rpw_map_from_text(textPointer, imageSize, mapPointer) !== statuses.OK) {
          throw argumentError('text', `${shown(textInput)} is not a map: lorom, hirom, gba, linear:BASE or `
            + 'banked:SIZE:WINDOW:FIRST, its numbers in range');
        }
        const map = mapObject(mapPointer);
        if (given(chosen.header)) map.header = wholeNumber(chosen.header, 'header', LARGEST_UINT64);
        return map;
      });
    }

    // The map's parts as mapFromText takes them: the name of a named map, else its parts.
    function mapText(mapInput) {
      const map = mapOf(mapInput, 'map');
      return withMemory((take) => {
        const pointer = mapStruct(take, map);
        return writtenText((to, capacity) => Module._rp_map_text(pointer, to, capacity));
      });
    }

    // Offset to address and back; null where there is none (an offset in
    // the header, an address outside the map's banks and windows).
    function addressOf(mapInput, offsetInput) {
      const map = mapOf(mapInput, 'map');
      const offset = wholeNumber(offsetInput, 'offset', LARGEST_SIZE_T);
      return withMemory((take) => {
        const found = slot(0);
        return Module._rpw_address_of(mapStruct(take, map), offset, found) === statuses.OK ? read(types.uint64_t, found) : null;
      });
    }

    function offsetOf(mapInput, addressInput) {
      const map = mapOf(mapInput, 'map');
      const address = wholeNumber(addressInput, 'address', LARGEST_SIZE_T);
      return withMemory((take) => {
        const found = slot(0);
        return Module._rpw_offset_of(mapStruct(take, map), address, found) === statuses.OK ? read(types.uint64_t, found) : null;
      });
    }

    // An address as users and debuggers write one: "$C4:1C00", "C41C00h", "0x08041C00", or decimal.
    function parseAddress(textInput) {
      return withMemory((take) => {
        const found = slot(0);
        if (Module._rp_parse_address(cText(take, textInput, 'address'), found) !== statuses.OK) {
          throw argumentError('address', `${shown(textInput)} is not an address: "$C4:1C00", "C41C00h", "0x08041C00" `
            + 'or decimal, within 32 bits');
        }
        return read(types.uint64_t, found);
      });
    }

    // An address as messages write it under the map: "$C4:1C00" banked, "0x08041C00" linear.
    function addressText(mapInput, addressInput) {
      const map = mapOf(mapInput, 'map');
      const address = wholeNumber(addressInput, 'address', LARGEST_SIZE_T);
      return withMemory((take) => {
        const pointer = mapStruct(take, map);
        return writtenText((to, capacity) => Module._rpw_address_text(pointer, address, to, capacity));
      });
    }

    // ---- patches ----

    // A structure the C API fills in, its struct_size set.
    const takeSized = (take, name) => takeStruct(take, name, { struct_size: structs[name].size });

    function patchOptions(take, format, exact, name) {
      const values = { struct_size: structs.rp_patch_options.size, format, exact: exact ? 1 : 0 };
      if (name !== null) values.image_name = copyIn(take, new TextEncoder().encode(`${name}\0`));
      return takeStruct(take, 'rp_patch_options', values);
    }

    // A patch refused, in the library's words, with its reason and figures.
    function patchRefused(infoPointer) {
      const info = readStruct('rp_patch_info', infoPointer);
      return withMemory((take) => {
        const length = sizeResult(Module._rp_patch_text(infoPointer, 0, 0));
        const textPointer = take(length + 1);
        Module._rp_patch_text(infoPointer, textPointer, length + 1);
        return new RingpackError('MALFORMED', `the patch ${text(textPointer)}`,
          { fault: PATCH_FAULT_NAMES.get(info.fault), expected: info.expected, found: info.found, at: info.fault_at });
      });
    }

    // A patch from source to target: BPS (images up to BPS_LARGEST_IMAGE
    // bytes, with checksums) or IPS (up to IPS_LARGEST_IMAGE bytes); with
    // name, a copier header left out as the library's convention says.
    function makePatch(sourceInput, targetInput, options) {
      const source = bytesOf(sourceInput, 'source');
      const target = bytesOf(targetInput, 'target');
      const chosen = optionsOf(options, 'makePatch', ['format', 'name', 'exact']);
      const formatName = given(chosen.format) ? chosen.format : 'bps';
      if (typeof formatName !== 'string' || !PATCH_FORMATS.has(formatName)) {
        throw argumentError('format', `format must be ${[...PATCH_FORMATS.keys()].join(', ')}, not ${shown(formatName)}`);
      }
      if (given(chosen.name) && typeof chosen.name !== 'string') {
        throw argumentError('name', `name must be the untouched image's file name, not ${shown(chosen.name)}`);
      }
      const exact = flag(chosen.exact, 'exact', false);
      const format = PATCH_FORMATS.get(formatName);
      const capacity = sizeResult(Module._rpw_patch_bound(format, source.length, target.length));
      if (capacity === 0) {
        const largest = format === patchFormats.ips ? constants.IPS_LARGEST_IMAGE : constants.BPS_LARGEST_IMAGE;
        throw argumentError('format', `an ${formatName.toUpperCase()} patch is for images of ${largest} bytes at the most`);
      }
      return withMemory((take) => {
        const from = copyIn(take, source);
        const to = copyIn(take, target);
        const optionsPointer = patchOptions(take, format, exact, given(chosen.name) ? chosen.name : null);
        const patch = take(capacity);
        const sizePointer = slot(0);
        const status = Module._rp_make_image_patch(from, source.length, to, target.length, optionsPointer, patch, capacity,
          sizePointer, 0);
        if (status !== statuses.OK) throw statusError(status);
        return Module.HEAPU8.slice(patch, patch + read(types.size_t, sizePointer));
      });
    }

    // The image a BPS or IPS patch (told from its first bytes) makes of
    // image; a patch refused is a MALFORMED RingpackError with its fault.
    function applyPatch(patchInput, imageInput, options) {
      const patch = bytesOf(patchInput, 'patch');
      const image = bytesOf(imageInput, 'image');
      const chosen = optionsOf(options, 'applyPatch', ['exact']);
      const exact = flag(chosen.exact, 'exact', false);
      return withMemory((take) => {
        const patchPointer = copyIn(take, patch);
        const imagePointer = copyIn(take, image);
        const optionsPointer = patchOptions(take, 0, exact, null);
        const infoPointer = takeSized(take, 'rp_patch_info');
        const sizePointer = slot(0);
        const apply = (out, capacity) => Module._rp_apply_patch(patchPointer, patch.length, imagePointer, image.length,
          optionsPointer, out, capacity, sizePointer, infoPointer);
        // Checked first with no room: a patch for another image is refused
        // before the image's room is taken.
        let status = apply(0, 0);
        if (status === statuses.DST_TOO_SMALL || status === statuses.OK) {
          const size = read(types.size_t, sizePointer);
          const out = take(size);
          status = apply(out, size);
          if (status === statuses.OK) return Module.HEAPU8.slice(out, out + size);
        }
        if (status === statuses.MALFORMED) throw patchRefused(infoPointer);
        throw statusError(status);
      });
    }

    // A patch's format, sizes, CRC-32s, metadata and records, unapplied.
    function describePatch(patchInput, options) {
      const patch = bytesOf(patchInput, 'patch');
      optionsOf(options, 'describePatch', []);
      return withMemory((take) => {
        const patchPointer = copyIn(take, patch);
        const infoPointer = takeSized(take, 'rp_patch_info');
        const status = Module._rp_describe_patch(patchPointer, patch.length, infoPointer);
        if (status === statuses.MALFORMED) throw patchRefused(infoPointer);
        if (status !== statuses.OK) throw statusError(status);
        const info = readStruct('rp_patch_info', infoPointer);
        const bps = info.format === patchFormats.bps;
        const ofBps = (value) => (bps ? value : null);
        return {
          format: PATCH_FORMAT_NAMES.get(info.format),
          sourceSize: ofBps(info.source_size),
          targetSize: ofBps(info.target_size),
          sourceCrc: ofBps(info.source_crc),
          targetCrc: ofBps(info.target_crc),
          patchCrc: ofBps(info.patch_crc),
          metadata: new Uint8Array(patch.subarray(info.metadata_offset, info.metadata_offset + info.metadata_size)),
          records: info.records,
          runs: info.runs,
          reach: bps ? null : info.reach,
          truncatedSize: info.truncates ? info.truncated_size : null,
        };
      });
    }

    const codec = {
      version: text(Module._rp_version()),
      CLASSIC_CAPACITY: constants.CLASSIC_CAPACITY,
      HEADER_MODULUS: constants.HEADER_MODULUS,
      pack,
      unpack,
      inspect,
      scan,
      references,
      insert,
      rebuild,
      slack,
      makePatch,
      applyPatch,
      describePatch,
      mapFromText,
      mapText,
      addressOf,
      offsetOf,
      parseAddress,
      addressText,
      RingpackError,
    };
    if (RINGPACK_TESTING) codec.testing = { module: Module, facts: RINGPACK_FACTS };
    return Object.freeze(codec);
  }

  // A new module: its own memory and packer. The WebAssembly is compiled
  // once, whichever module comes first.
  return async function createRingpack() {
    return codecOver(await newModule());
  };
})();
