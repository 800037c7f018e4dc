// The package's interface, attached to the module that createRingpack()
// gives: pack, unpack, inspect, scan and references over Uint8Arrays, with
// errors as RingpackError. Every call copies its input into the module's
// memory and frees all it took before it returns, whatever happens, so that
// a thousand calls do not grow it. (Appended to the module's code at build
// time, where `Module` is the module being made.)
(function attachRingpack(Module) {
  'use strict';

  // The C API's statuses (RP_OK, RP_ERROR_...), and the codes errors carry.
  const OK = 0;
  const DST_TOO_SMALL = 1;
  const MALFORMED = 2;
  const CODES = { [DST_TOO_SMALL]: 'DST_TOO_SMALL', [MALFORMED]: 'MALFORMED', 3: 'NO_MEMORY', 4: 'ARGUMENT' };
  const EVIDENCE = { plausible: 1, smallest: 2, greedy: 3, encoder: 4 };
  const EVIDENCE_NAMES = { 1: 'plausible', 2: 'smallest', 3: 'greedy', 4: 'encoder' };

  class RingpackError extends Error {
    constructor(code, message) {
      super(message);
      this.name = 'RingpackError';
      this.code = code;
    }
  }

  // The C header's facts (classicCapacity, headerLength, headerModulus,
  // sizeFromHeader), read from the module the first time one is needed.
  let facts = null;
  function fact(name) {
    if (!facts) {
      const at = Module._rpw_facts() >> 2;
      const [classicCapacity, headerLength, headerModulus, sizeFromHeader] = Module.HEAPU32.slice(at, at + 4);
      facts = { classicCapacity, headerLength, headerModulus, sizeFromHeader };
    }
    return facts[name];
  }

  function argumentError(message) {
    return new RingpackError('ARGUMENT', message);
  }

  function statusError(status, message) {
    const text = Module.UTF8ToString(Module._rp_status_text(status));
    return new RingpackError(CODES[status] || 'ARGUMENT', message ? `${message}: ${text}` : text);
  }

  function bytesOf(input, name) {
    if (input instanceof Uint8Array) return input;
    if (ArrayBuffer.isView(input)) return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
    if (input instanceof ArrayBuffer) return new Uint8Array(input);
    throw argumentError(`${name} must be a Uint8Array, not ${input === null ? 'null' : typeof input}`);
  }

  function wholeNumber(value, name, fallback) {
    if (value === undefined || value === null) return fallback;
    if (!Number.isSafeInteger(value) || value < 0) throw argumentError(`${name} must be a whole number from 0: ${value}`);
    return value;
  }

  function offsetText(offset) {
    return `0x${offset.toString(16).toUpperCase()} (${offset})`;
  }

  // Runs `work(take)` where take(size) gives memory of the module's that is
  // freed afterwards, whatever happens.
  function withMemory(work) {
    const taken = [];
    const take = (size) => {
      const pointer = Module._malloc(Math.max(size, 8));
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

  function sizeAt(pointer) {
    return Module.HEAPU32[pointer >> 2];
  }

  function u64At(pointer) {
    return Module.HEAPU32[pointer >> 2] + Module.HEAPU32[(pointer >> 2) + 1] * 4294967296;
  }

  // rp_stream_info: seven 64-bit counts, then two ints.
  function infoAt(pointer) {
    const field = (i) => u64At(pointer + 8 * i);
    return {
      streamSize: field(0),
      headerSize: field(1),
      decodedSize: field(2),
      literals: field(3),
      references: field(4),
      blocks: field(5),
      inPlaceMargin: field(6),
      headerAgrees: Module.HEAP32[(pointer + 56) >> 2] !== 0,
      endsInsideAnItem: Module.HEAP32[(pointer + 60) >> 2] !== 0,
    };
  }

  // Why the sized stream at `at` is not one, as ringtool says it.
  function malformed(take, image, imagePointer, at, size) {
    const info = take(64);
    Module._rp_inspect(imagePointer + at, image.length - at, info);
    const whole = infoAt(info);
    const where = `the stream at ${offsetText(at)}`;
    const wanted = size === fact('sizeFromHeader') ? whole.headerSize : size;
    if (image.length - at < fact('headerLength')) return new RingpackError('MALFORMED', `${where} runs out within its header`);
    if (whole.decodedSize >= wanted) {
      return new RingpackError('MALFORMED', `${where} does not end at ${wanted} bytes: its last item runs past them`);
    }
    return new RingpackError('MALFORMED',
      `${where} runs out after ${image.length - at} bytes, with ${whole.decodedSize} of its ${wanted} bytes decoded`);
  }

  // The sized stream at options.at (size: options.size, or its header's).
  function inspectAt(take, image, imagePointer, options) {
    const at = wholeNumber(options.at, 'at', 0);
    if (at > image.length) throw argumentError(`offset ${offsetText(at)} lies past the end of the data (${image.length} bytes)`);
    const size = wholeNumber(options.size, 'size', fact('sizeFromHeader'));
    const info = take(64);
    const status = Module._rp_inspect_sized(imagePointer + at, image.length - at, size, info);
    if (status === MALFORMED) throw malformed(take, image, imagePointer, at, size);
    if (status !== OK) throw statusError(status);
    return { at, info: infoAt(info) };
  }

  Object.defineProperty(Module, 'version', { get: () => Module.UTF8ToString(Module._rp_version()), enumerable: true });
  Module.RingpackError = RingpackError;
  Object.defineProperty(Module, 'CLASSIC_CAPACITY', { get: () => fact('classicCapacity'), enumerable: true });
  Object.defineProperty(Module, 'HEADER_MODULUS', { get: () => fact('headerModulus'), enumerable: true });

  // The greedy stream (the classic ringpack's exact bytes), or the smallest.
  Module.pack = function pack(input, options = {}) {
    const data = bytesOf(input, 'the data');
    const maxSize = wholeNumber(options.maxSize, 'maxSize', fact('classicCapacity'));
    const mode = options.smallest ? 1 : 0;
    return withMemory((take) => {
      const source = copyIn(take, data);
      const bound = Module._rp_pack_bound(data.length) >>> 0;
      const capacity = Math.min(maxSize, bound);
      const stream = take(capacity);
      const size = take(4);
      let status = Module._rp_pack(source, data.length, stream, capacity, size, mode);
      if (status === DST_TOO_SMALL) {
        const most = Module._rp_max_src_size(capacity) >>> 0;
        if (data.length > most) {
          throw new RingpackError('DST_TOO_SMALL',
            `${data.length} bytes cannot fit a stream of maxSize ${maxSize} bytes, which holds ${most} at the most`);
        }
        const whole = take(bound);
        status = Module._rp_pack(source, data.length, whole, bound, size, mode);
        if (status !== OK) throw statusError(status);
        const error = new RingpackError('DST_TOO_SMALL',
          `the stream needs ${sizeAt(size)} bytes, more than maxSize ${maxSize}`);
        error.needed = sizeAt(size);
        throw error;
      }
      if (status !== OK) throw statusError(status);
      return Module.HEAPU8.slice(stream, stream + sizeAt(size));
    });
  };

  // As ringunpack reads a stream: it ends where the data ends. With
  // options.at, the stream at that offset of a larger buffer, decoding to
  // options.size bytes or the size its header states.
  Module.unpack = function unpack(input, options = {}) {
    const bytes = bytesOf(input, 'the stream');
    return withMemory((take) => {
      const source = copyIn(take, bytes);
      const size = take(4);
      if (options.at === undefined || options.at === null) {
        if (options.size !== undefined && options.size !== null) throw argumentError('size goes with at');
        const status = take(4);
        const out = Module._rpw_unpack(source, bytes.length, size, status);
        if (!out) throw statusError(Module.HEAP32[status >> 2]);
        try {
          return Module.HEAPU8.slice(out, out + sizeAt(size));
        } finally {
          Module._free(out);
        }
      }
      const { at, info } = inspectAt(take, bytes, source, options);
      const out = take(info.decodedSize);
      const streamSize = take(4);
      const status = Module._rp_unpack_sized(source + at, bytes.length - at, info.decodedSize, out, info.decodedSize, size,
        streamSize);
      if (status !== OK) throw statusError(status);
      return Module.HEAPU8.slice(out, out + info.decodedSize);
    });
  };

  // Sizes, items, header agreement, in-place margin: what ringtool info says.
  Module.inspect = function inspect(input, options = {}) {
    const bytes = bytesOf(input, 'the stream');
    return withMemory((take) => {
      const source = copyIn(take, bytes);
      if (options.at === undefined || options.at === null) {
        if (options.size !== undefined && options.size !== null) throw argumentError('size goes with at');
        const info = take(64);
        const status = Module._rp_inspect(source, bytes.length, info);
        if (status !== OK) throw statusError(status);
        return infoAt(info);
      }
      return inspectAt(take, bytes, source, options).info;
    });
  };

  // The streams in an image, as ringtool scan finds them.
  Module.scan = function scan(input, options = {}) {
    const image = bytesOf(input, 'the image');
    const evidence = EVIDENCE[options.evidence === undefined ? 'encoder' : options.evidence];
    if (!evidence) throw argumentError(`evidence must be greedy, smallest, encoder or plausible: ${options.evidence}`);
    // 0 stands for the library's own least size.
    const minSize = options.minSize === undefined || options.minSize === null
      ? 0 : Math.max(wholeNumber(options.minSize, 'minSize', 0), 1);
    return withMemory((take) => {
      const source = copyIn(take, image);
      // rp_scan_options: an int, a 64-bit size (8-aligned), an int, two pointers.
      const settings = take(32);
      Module.HEAPU8.fill(0, settings, settings + 32);
      Module.HEAP32[settings >> 2] = evidence;
      Module.HEAPU32[(settings + 8) >> 2] = minSize;
      Module.HEAP32[(settings + 16) >> 2] = options.nested ? 1 : 0;
      const count = take(4);
      const status = take(4);
      const found = Module._rpw_scan(source, image.length, settings, count, status);
      if (!found) throw statusError(Module.HEAP32[status >> 2]);
      try {
        const streams = [];
        for (let i = 0; i < sizeAt(count); ++i) {
          const at = found + 32 * i;  // rp_candidate: three 64-bit sizes and an int
          streams.push({ offset: u64At(at), streamSize: u64At(at + 8), decodedSize: u64At(at + 16),
            evidence: EVIDENCE_NAMES[Module.HEAP32[(at + 24) >> 2]] });
        }
        return streams;
      } finally {
        Module._free(found);
      }
    });
  };

  // Every back-reference of a whole stream, as ringunpack traces it, with
  // where its bytes land in the decoded data: { offset, length, consumed, produced }.
  Module.references = function references(input) {
    const bytes = bytesOf(input, 'the stream');
    return withMemory((take) => {
      const source = copyIn(take, bytes);
      const count = take(4);
      const status = take(4);
      const found = Module._rpw_references(source, bytes.length, count, status);
      if (!found) throw statusError(Module.HEAP32[status >> 2]);
      try {
        const list = [];
        for (let i = 0; i < sizeAt(count); ++i) {
          const at = found + 24 * i;  // rp_reference: two 32-bit fields, two 64-bit
          list.push({ offset: Module.HEAPU32[at >> 2], length: Module.HEAPU32[(at + 4) >> 2], consumed: u64At(at + 8),
            produced: u64At(at + 16) });
        }
        return list;
      } finally {
        Module._free(found);
      }
    });
  };
})(Module);
