// The WebAssembly package as Node scripts use it: against the native
// ringtool's own output, through every error, and over many calls.
//   RINGPACK_MODULE=build-web/web/ringpack.mjs RINGTOOL=build/bin/ringtool \
//   RINGPACK_SAMPLES=samples node --test web/tests/
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { describe, test } from 'node:test';

const { default: createRingpack } = await import(pathToFileURL(process.env.RINGPACK_MODULE).href);
const rp = await createRingpack();
const RINGTOOL = process.env.RINGTOOL;
if (!existsSync(RINGTOOL)) {
  throw new Error(`these tests compare with the native ringtool, not found at ${RINGTOOL}: `
    + 'build it first (cmake -S . -B build && cmake --build build)');
}
const SAMPLES = process.env.RINGPACK_SAMPLES;
const WHOLE = 1 << 24;

function ringtool(args, input) {
  return new Uint8Array(execFileSync(RINGTOOL, args, { input, maxBuffer: WHOLE }));
}

// A small deterministic generator, so that a failure repeats.
function generator(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state >>> 24;
  };
}

function bytesFrom(size, pick) {
  const out = new Uint8Array(size);
  for (let i = 0; i < size; ++i) out[i] = pick(i);
  return out;
}

// Inputs that stress the encoders: text, runs, few symbols, noise, zeros, nothing.
function generatedInputs() {
  const next = generator(52);
  const text = new TextEncoder().encode('the town hall, the market, the harbour; '.repeat(200).slice(0, 5000));
  return {
    empty: new Uint8Array(0),
    oneByte: new Uint8Array([120]),
    text,
    threeSymbols: bytesFrom(3000, () => 97 + (next() % 3)),
    noise: bytesFrom(2000, () => next()),
    zeros: new Uint8Array(10000),
    runs: bytesFrom(8000, (i) => Math.floor(i / (3 + (i % 37))) % 7),
    sample: new Uint8Array(readFileSync(join(SAMPLES, 'town.bin'))),
  };
}

function expectError(code, pattern, work, module = rp) {
  assert.throws(work, (error) => {
    assert.ok(error instanceof module.RingpackError, `${error} is a RingpackError`);
    assert.equal(error.name, 'RingpackError');
    assert.equal(error.code, code);
    assert.match(error.message, pattern);
    return true;
  });
}

test('the version is the native library\'s', () => {
  assert.equal(`ringtool ${rp.version}`, new TextDecoder().decode(ringtool(['--version'])).trim());
});

describe('against the native ringtool', () => {
  for (const [name, data] of Object.entries(generatedInputs())) {
    test(`${name}: the same streams, decoded alike`, () => {
      const greedy = rp.pack(data);
      assert.deepEqual(greedy, ringtool(['pack', '-c'], data));
      assert.deepEqual(rp.pack(data, { smallest: true }), ringtool(['pack', '-c', '--smallest'], data));
      assert.deepEqual(rp.unpack(greedy), data);
      const info = rp.inspect(greedy);
      const described = new TextDecoder().decode(ringtool(['info'], greedy));
      for (const [label, value] of [['stream size', info.streamSize], ['decoded size', info.decodedSize],
        ['literals', info.literals], ['references', info.references], ['blocks', info.blocks],
        ['in-place margin', info.inPlaceMargin]]) {
        assert.match(described, new RegExp(`${label} +${value}\\b`), label);
      }
    });
  }

  test('scan finds what ringtool scan finds', () => {
    const dir = mkdtempSync(join(tmpdir(), 'ringpack-web-'));
    try {
      const image = new Uint8Array(readFileSync(join(SAMPLES, 'image.bin')));
      writeFileSync(join(dir, 'image.bin'), image);
      const listed = JSON.parse(new TextDecoder().decode(ringtool(['scan', '--json', join(dir, 'image.bin')])));
      assert.deepEqual(rp.scan(image), listed.map((entry) => ({ offset: entry.offset, streamSize: entry.stream_size,
        decodedSize: entry.decoded_size, evidence: entry.evidence })));
      assert.equal(listed.length, 3);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

test('round trips in both modes, whole and inside a larger buffer', () => {
  for (const [name, data] of Object.entries(generatedInputs())) {
    for (const smallest of [false, true]) {
      const stream = rp.pack(data, { smallest, maxSize: WHOLE });
      assert.deepEqual(rp.unpack(stream), data, name);
      const image = new Uint8Array(stream.length + 100).fill(0xff);
      image.set(stream, 37);
      assert.deepEqual(rp.unpack(image, { at: 37 }), data, name);
      assert.deepEqual(rp.unpack(image, { at: 37, size: data.length }), data, name);
      assert.equal(rp.inspect(image, { at: 37 }).streamSize, stream.length, name);
    }
  }
  // Any view of bytes is read, not only a Uint8Array over a whole buffer.
  const data = generatedInputs().text;
  const padded = new Uint8Array(data.length + 8);
  padded.set(data, 8);
  assert.deepEqual(rp.pack(padded.subarray(8)), rp.pack(data));
  assert.deepEqual(rp.pack(new DataView(padded.buffer, 8)), rp.pack(data));
});

test('the references tell where each copy lands', () => {
  const data = generatedInputs().sample;
  const stream = rp.pack(data);
  const info = rp.inspect(stream);
  const references = rp.references(stream);
  assert.equal(references.length, info.references);
  assert.equal(references.reduce((sum, r) => sum + r.length, 0) + info.literals, data.length);
  let end = 0;
  for (const { offset, length, produced } of references) {
    assert.ok(produced >= end && offset < 2048 && length >= 3 && length <= 34);
    end = produced + length;
  }
});

test('the smallest stream can fit where the greedy cannot', () => {
  const next = generator(7);
  const data = bytesFrom(20000, () => 97 + (next() % 3));
  const greedy = rp.pack(data, { maxSize: WHOLE });
  const smallest = rp.pack(data, { smallest: true, maxSize: WHOLE });
  assert.ok(smallest.length < greedy.length);
  assert.throws(() => rp.pack(data, { maxSize: smallest.length }), (error) => {
    assert.equal(error.code, 'DST_TOO_SMALL');
    assert.equal(error.needed, greedy.length);
    assert.match(error.message, new RegExp(`needs ${greedy.length} bytes`));
    return true;
  });
  assert.deepEqual(rp.pack(data, { smallest: true, maxSize: smallest.length }), smallest);
});

describe('errors', () => {
  const cases = [
    ['DST_TOO_SMALL', /cannot fit a stream of maxSize 100 bytes/, () => rp.pack(new Uint8Array(5000), { maxSize: 100 })],
    ['MALFORMED', /runs out after 5 bytes, with 10 of its 11 bytes decoded/,
      () => rp.unpack(new Uint8Array([0x0a, 0, 0, 0xdd, 0xe7]), { at: 0, size: 11 })],
    ['MALFORMED', /its last item runs past them/, () => rp.unpack(new Uint8Array([5, 0, 0, 0xdd, 0xe7]), { at: 0 })],
    ['MALFORMED', /within its header/, () => rp.inspect(new Uint8Array([5]), { at: 0 })],
    ['ARGUMENT', /lies past the end/, () => rp.unpack(new Uint8Array(2), { at: 3 })],
    ['ARGUMENT', /whole number/, () => rp.pack(new Uint8Array(1), { maxSize: -1 })],
    ['ARGUMENT', /whole number/, () => rp.unpack(new Uint8Array(2), { at: 1.5 })],
    ['ARGUMENT', /size goes with at/, () => rp.unpack(new Uint8Array(2), { size: 0 })],
    ['ARGUMENT', /evidence must be/, () => rp.scan(new Uint8Array(0), { evidence: 'sure' })],
    ...['text', 5, null, [1, 2]].flatMap((wrong) => [
      ['ARGUMENT', /must be a Uint8Array/, () => rp.pack(wrong)],
      ['ARGUMENT', /must be a Uint8Array/, () => rp.unpack(wrong)],
      ['ARGUMENT', /must be a Uint8Array/, () => rp.scan(wrong)],
    ]),
  ];
  for (const [code, pattern, work] of cases) test(`${code}: ${pattern.source}`, () => expectError(code, pattern, work));

  test('NO_MEMORY when the data would not fit the module, which still works after', async () => {
    // A module of its own whose memory is all taken but for about 2 MiB
    // (never touched, so it costs no real memory), then a stream of the
    // longest copies, 17 stream bytes to 272 decoded: the codec itself runs
    // out, not the copying in.
    const full = await createRingpack();
    const taken = [];
    for (let block = 64 << 20; block >= 4096; block >>= 1) {
      for (let pointer; (pointer = full._malloc(block));) taken.push({ pointer, block });
    }
    for (const { pointer, block } of taken) if (block < 2 << 20) full._free(pointer);
    const stream = new Uint8Array(2 + 17 * 16384);
    for (let at = 2; at < stream.length; at += 17) stream.set([0x00, ...Array(8).fill([0x00, 0xff]).flat()], at);
    try {
      expectError('NO_MEMORY', /memory/, () => full.unpack(stream), full);
      expectError('NO_MEMORY', /memory/, () => full.pack(stream), full);
    } finally {
      for (const { pointer, block } of taken) if (block >= 2 << 20) full._free(pointer);
    }
    assert.equal(full.unpack(stream).length, 272 * 16384);
  });
});

test('any bytes never crash the module', () => {
  const next = generator(53);
  for (let round = 0; round < 300; ++round) {
    const junk = bytesFrom(next() * 3, () => next());
    assert.equal(rp.unpack(junk).length, rp.inspect(junk).decodedSize);
    rp.scan(junk, { evidence: 'plausible', minSize: 1 });
    try {
      rp.unpack(junk, { at: junk.length >> 1 });
    } catch (error) {
      assert.ok(error instanceof rp.RingpackError, String(error));
    }
  }
});

test('a thousand calls, failing ones too, do not grow the memory', () => {
  const data = generatedInputs().sample;
  const stream = rp.pack(data);
  const image = new Uint8Array(readFileSync(join(SAMPLES, 'image.bin')));
  const round = () => {
    rp.pack(data);
    rp.pack(data, { smallest: true });
    rp.unpack(stream);
    rp.inspect(image, { at: 0x400 });
    rp.scan(image);
    rp.references(stream);
    assert.throws(() => rp.pack(data, { maxSize: 10 }));
    assert.throws(() => rp.unpack(stream.subarray(0, 100), { at: 0 }));
  };
  // Where a large block lands moves up when anything is left behind.
  const largeBlockAt = () => {
    const pointer = rp._malloc(1 << 20);
    rp._free(pointer);
    return pointer;
  };
  round();
  const before = { size: rp.HEAPU8.length, largeBlock: largeBlockAt() };
  for (let i = 0; i < 1000; ++i) round();
  assert.deepEqual({ size: rp.HEAPU8.length, largeBlock: largeBlockAt() }, before);
});
