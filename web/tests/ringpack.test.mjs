// The WebAssembly package as Node scripts use it: against the native
// ringtool's own output, through every error, and over many calls. Only the
// package's public surface, but for the memory tests, which use the tests'
// build of the same module (ringpack_testing.mjs) to reach its heap.
//   RINGPACK_MODULE=build-web/web/ringpack.mjs RINGPACK_TESTING_MODULE=build-web/web/ringpack_testing.mjs \
//   RINGTOOL=build/bin/ringtool RINGPACK_SAMPLES=samples node --test web/tests/ringpack.test.mjs
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, describe, test } from 'node:test';

const { default: createRingpack, RingpackError } = await import(pathToFileURL(process.env.RINGPACK_MODULE).href);
const rp = await createRingpack();
const { default: createTesting } = await import(pathToFileURL(process.env.RINGPACK_TESTING_MODULE).href);
const RINGTOOL = process.env.RINGTOOL;
if (!existsSync(RINGTOOL)) {
  throw new Error(`these tests compare with the native ringtool, not found at ${RINGTOOL}: `
    + 'build it first (cmake -S . -B build && cmake --build build), or set RINGPACK_NATIVE_RINGTOOL');
}
const SAMPLES = process.env.RINGPACK_SAMPLES;
const WHOLE = 1 << 24;
const scratch = mkdtempSync(join(tmpdir(), 'ringpack-web-'));
after(() => rmSync(scratch, { recursive: true, force: true }));

function ringtool(args, input) {
  return new Uint8Array(execFileSync(RINGTOOL, args, { input, maxBuffer: WHOLE, stdio: ['pipe', 'pipe', 'pipe'] }));
}

// ringtool's status and standard error, for runs that may fail.
function ringtoolRun(args, input) {
  const run = spawnSync(RINGTOOL, args, { input, maxBuffer: WHOLE });
  return { status: run.status, stdout: new Uint8Array(run.stdout), stderr: run.stderr.toString() };
}

function scratchFile(name, bytes) {
  const path = join(scratch, name);
  writeFileSync(path, bytes);
  return path;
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

const text = (size) => new TextEncoder().encode('the town hall, the market, the harbour; '.repeat(Math.ceil(size / 40) + 1)
  .slice(0, size));

// Inputs that stress the encoders: text, runs, few symbols, noise, zeros, nothing.
function generatedInputs() {
  const next = generator(52);
  return {
    empty: new Uint8Array(0),
    oneByte: new Uint8Array([120]),
    text: text(5000),
    threeSymbols: bytesFrom(3000, () => 97 + (next() % 3)),
    noise: bytesFrom(2000, () => next()),
    zeros: new Uint8Array(10000),
    runs: bytesFrom(8000, (i) => Math.floor(i / (3 + (i % 37))) % 7),
    sample: new Uint8Array(readFileSync(join(SAMPLES, 'town.bin'))),
  };
}

function expectError(code, pattern, work, details = {}, errorClass = RingpackError) {
  assert.throws(work, (error) => {
    assert.ok(error instanceof errorClass, `${error} is a RingpackError`);
    assert.equal(error.name, 'RingpackError');
    assert.equal(error.code, code);
    assert.match(error.message, pattern);
    for (const [name, value] of Object.entries(details)) assert.equal(error[name], value, name);
    return true;
  });
}

describe('the public surface', () => {
  test('the version is the native library\'s', () => {
    assert.equal(`ringtool ${rp.version}`, new TextDecoder().decode(ringtool(['--version'])).trim());
  });

  test('a codec has the documented calls and RingpackError, and nothing of the module behind it', async () => {
    assert.deepEqual(Object.keys(rp).sort(), ['CLASSIC_CAPACITY', 'HEADER_MODULUS', 'RingpackError', 'addressOf',
      'addressText', 'applyPatch', 'describePatch', 'insert', 'inspect', 'makePatch', 'mapFromText', 'mapText', 'offsetOf',
      'pack', 'parseAddress', 'rebuild', 'references', 'scan', 'slack', 'unpack', 'version']);
    assert.ok(Object.isFrozen(rp));
    // One error class for every codec, the named export.
    const other = await createRingpack();
    assert.equal(rp.RingpackError, RingpackError);
    assert.equal(other.RingpackError, RingpackError);
    assert.throws(() => other.pack('text'), RingpackError);
    // Two codecs keep apart: one's packer and memory are not the other's.
    const data = text(3000);
    assert.deepEqual(other.pack(data), rp.pack(data));
  });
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
      for (const [label, value] of [['stream size', info.streamSize], ['header states', info.statedSize],
        ['decoded size', info.decodedSize], ['literals', info.literals], ['references', info.references],
        ['blocks', info.blocks], ['in-place margin', info.inPlaceMargin]]) {
        assert.match(described, new RegExp(`${label} +${value}\\b`), label);
      }
      assert.equal(info.headerSize, info.statedSize);
    });
  }

  test('scan finds what ringtool scan finds', () => {
    const image = new Uint8Array(readFileSync(join(SAMPLES, 'image.bin')));
    const listed = JSON.parse(new TextDecoder().decode(ringtool(['scan', '--json', scratchFile('image.bin', image)])));
    assert.deepEqual(rp.scan(image), listed.map((entry) => ({ offset: entry.offset, streamSize: entry.stream_size,
      decodedSize: entry.decoded_size, evidence: entry.evidence })));
    assert.equal(listed.length, 3);
    // The least size is 64-bit: 2^32 lists nothing, where it once wrapped to the default.
    assert.deepEqual(rp.scan(image, { minSize: 2 ** 32 }), []);
    assert.deepEqual(rp.scan(image, { minSize: 0, evidence: 'plausible' }).length >= 3, true);
  });

  // Damaged streams: what ringtool unpack refuses, unpack refuses; with
  // headerCheck: false both read them as ringunpack does.
  const next = generator(11);
  const whole = rp.pack(text(8422));
  const damaged = {
    'random bytes': bytesFrom(5000, () => next()),
    'a stream cut short': whole.subarray(0, whole.length - 40),
    'a stream with bytes after it': Uint8Array.of(...whole, 1, 2, 3, 4),
    'a stream without its whole header': Uint8Array.of(5),
    'nothing': new Uint8Array(0),
  };
  for (const [name, stream] of Object.entries(damaged)) {
    test(`the header check: ${name}`, () => {
      const refused = ringtoolRun(['unpack', '-c'], stream);
      assert.notEqual(refused.status, 0, 'ringtool unpack refuses it');
      expectError('MALFORMED', /(cut short or damaged|less than the 2-byte header of a stream) \(headerCheck: false reads it as the classic ringunpack does\)$/,
        () => rp.unpack(stream), { hint: ' (headerCheck: false reads it as the classic ringunpack does)' });
      assert.deepEqual(rp.unpack(stream, { headerCheck: false }), ringtool(['unpack', '-c', '--no-header-check'], stream));
    });
  }

  test('the header check: a size that disagrees with the header', () => {
    const noise = bytesFrom(300, () => next());
    const stream = rp.pack(noise);  // literals only: any size ends on an item
    const path = scratchFile('literals.rpk', stream);
    assert.match(ringtoolRun(['unpack', '-c', '--at', '0', '--size', '200', path]).stderr, /disagrees/);
    expectError('MALFORMED', /size 200 disagrees/, () => rp.unpack(stream, { at: 0, size: 200 }));
    assert.deepEqual(rp.unpack(stream, { at: 0, size: 200, headerCheck: false }), noise.subarray(0, 200));
  });

  // A header of 0 stands for 0 bytes or a multiple of 65,536: where the
  // bytes after it hold a stream of such a size, as scan lists it, unpack
  // and inspect refuse the empty one, naming the size as ringtool does.
  test('a header of 0 that hides a longer stream: its size named, as ringtool names it', () => {
    const data = bytesFrom(rp.HEADER_MODULUS, () => 97 + (next() % 3));
    const stream = rp.pack(data, { maxSize: WHOLE });
    const image = new Uint8Array(5001 + stream.length + 300);
    image.set(bytesFrom(image.length, () => next()));
    image.set(stream, 5001);
    assert.deepEqual(rp.scan(image), [{ offset: 5001, streamSize: stream.length, decodedSize: data.length,
      evidence: 'greedy' }]);
    const said = ringtoolRun(['unpack', '-c', '--at', '5001'], image);
    assert.equal(said.status, 1);
    const message = said.stderr.replace(/^ringtool: \(standard input\): /, '').trim()
      .replace('--size 65536 reads it, --size 0', '{ size: 65536 } reads it, { size: 0 }');
    for (const call of [rp.unpack, rp.inspect]) {
      assert.throws(() => call(image, { at: 5001 }), (error) => {
        assert.equal(error.code, 'ARGUMENT');
        assert.equal(error.argument, 'size');
        assert.equal(error.message, message);
        return true;
      });
    }
    assert.match(message, /^the stream at 0x1389 \(5001\) has a header of 0, .* a stream of 65536 bytes: /);
    assert.deepEqual(rp.unpack(image, { at: 5001, size: data.length }), data);
    assert.deepEqual(rp.unpack(image, { at: 5001, size: 0 }), new Uint8Array(0));
    assert.equal(rp.inspect(image, { at: 5001, size: 0 }).streamSize, 2);
  });

  // The fitting rule against ringtool insert -o, on an image of three
  // streams: the first replaced by data that fits greedy, needs the
  // smallest, or does not fit at all; a fill byte; a room given.
  describe('insert', () => {
    const fitting = bytesFrom(20000, () => 97 + (next() % 3));
    const greedySize = rp.pack(fitting, { maxSize: WHOLE }).length;
    const smallestSize = rp.pack(fitting, { smallest: true, maxSize: WHOLE }).length;
    const image = new Uint8Array(readFileSync(join(SAMPLES, 'image.bin')));
    const [first] = rp.scan(image);
    const imagePath = scratchFile('insert-image.bin', image);
    const roomy = new Uint8Array(image.length + greedySize).fill(0xa5);
    roomy.set(image.subarray(0, first.offset + first.streamSize));
    const roomyPath = scratchFile('roomy.bin', roomy);

    function nativeInsert(path, data, args) {
      const output = join(scratch, 'inserted.bin');
      rmSync(output, { force: true });
      ringtool(['insert', '-q', '-o', output, ...args, path, scratchFile('data.bin', data)]);
      return new Uint8Array(readFileSync(output));
    }

    const cases = [
      ['the stream now there, in its own room', image, imagePath, text(1200), {}],
      ['an image read by Node, a Buffer', readFileSync(imagePath), imagePath, text(1200), {}],
      ['a fill byte', image, imagePath, text(900), { fill: 0x33 }],
      ['a room given, greedy', roomy, roomyPath, fitting, { room: greedySize }],
      ['a room only the smallest stream fits', roomy, roomyPath, fitting, { room: smallestSize }],
    ];
    for (const [name, before, path, data, options] of cases) {
      test(name, () => {
        const copy = Uint8Array.from(before);
        const edited = rp.insert(before, data, { at: first.offset, ...options });
        assert.deepEqual(new Uint8Array(before), copy, 'the image given stays as it was');
        const args = ['--at', String(first.offset)];
        if (options.room !== undefined) args.push('--room', String(options.room));
        if (options.fill !== undefined) args.push('--fill', String(options.fill));
        assert.deepEqual(edited, nativeInsert(path, data, args));
        assert.deepEqual(rp.unpack(edited, { at: first.offset }), data);
      });
    }

    test('data that does not fit: DST_TOO_SMALL with what it needs, in ringtool\'s words', () => {
      const refused = ringtoolRun(['insert', '-o', join(scratch, 'never.bin'), '--at', String(first.offset),
        '--room', String(smallestSize - 1), roomyPath, scratchFile('data.bin', fitting)]);
      const misfit = /needs \d+ bytes \(its smallest stream\), more than the room of \d+ bytes at 0x[0-9A-F]+ \(\d+\)/;
      const [said] = refused.stderr.match(misfit);
      assert.match(said, new RegExp(`^needs ${smallestSize} bytes`));
      expectError('DST_TOO_SMALL', new RegExp(`^the data ${said.replace(/[()]/g, '\\$&')}`),
        () => rp.insert(roomy, fitting, { at: first.offset, room: smallestSize - 1 }), { needed: smallestSize });
    });

    test('a stream of 65,536 bytes or more, in a room given', () => {
      const large = text(70000);
      const room = rp.pack(large, { maxSize: WHOLE }).length;
      const edited = rp.insert(new Uint8Array(room + 10), large, { at: 10, room });
      assert.deepEqual(rp.unpack(edited, { at: 10, size: large.length }), large);
      assert.equal(rp.inspect(edited, { at: 10, size: large.length }).streamSize, room);
    });
  });
});

// The edit policy, the same in every front end: each case through insert
// and through rebuild of one stream, against ringtool insert -o on the same
// image: the same bytes, or a refusal by both.
describe('the edit policy, against ringtool insert', () => {
  const next = generator(65);
  const STREAM_AT = 0x100;
  const largest = bytesFrom(rp.HEADER_MODULUS - 1, () => next() & 3);
  const image = Uint8Array.of(...bytesFrom(STREAM_AT, () => next()), ...rp.pack(largest), ...bytesFrom(8000, () => next()));
  const imagePath = scratchFile('policy.bin', image);
  const zeros = (size) => new Uint8Array(size);
  const ROOM = 6000;
  const END = image.length;

  // [name, at, data, room, fill, what both give: 'written' or the code and pattern of the refusal, its argument]
  const cases = [
    ['65,535 bytes in the room of the stream there', STREAM_AT, zeros(65535), null, null, 'written'],
    ['65,535 bytes in a room given', STREAM_AT, zeros(65535), ROOM, null, 'written'],
    ['65,536 bytes in the room of the stream there', STREAM_AT, zeros(65536), null, null,
      ['ARGUMENT', /^65536 bytes: a stream of 65536 bytes or more needs its room given, since no header states its size$/,
        'room']],
    ['65,536 bytes in a room given', STREAM_AT, zeros(65536), ROOM, null, 'written'],
    ['70,000 bytes in the room of the stream there', STREAM_AT, zeros(70000), null, null,
      ['ARGUMENT', /^70000 bytes: a stream of 65536 bytes or more needs its room given/, 'room']],
    ['70,000 bytes in a room given', STREAM_AT, zeros(70000), ROOM, null, 'written'],
    ['at the image\'s end', END, zeros(100), null, null,
      ['ARGUMENT', new RegExp(`^offset 0x${END.toString(16).toUpperCase()} \\(${END}\\) lies past the end of the image \\(${END} bytes\\)$`), 'at']],
    ['at past the end', END + 100, zeros(100), 50, null, ['ARGUMENT', /lies past the end of the image/, 'at']],
    ['a room to the image\'s end', STREAM_AT, zeros(100), END - STREAM_AT, null, 'written'],
    ['a room one byte past the end', STREAM_AT, zeros(100), END - STREAM_AT + 1, null,
      ['ARGUMENT', new RegExp(`^the room of ${END - STREAM_AT + 1} bytes at 0x100 \\(256\\) runs past the end of the image \\(${END} bytes\\)$`),
        'room']],
    ['a room past the end from the last byte', END - 1, zeros(100), 2, null, ['ARGUMENT', /runs past the end/, 'room']],
    ['no stream at the last byte', END - 1, zeros(100), null, null, ['ARGUMENT', /^no stream at .* give room$/, 'room']],
    ['a fill byte', STREAM_AT, text(900), null, 0, 'written'],
    ['a fill byte of 255', STREAM_AT, text(900), null, 255, 'written'],
    ...[256, -1, 1.5].map((fill) => [`a fill of ${fill}, not a byte`, STREAM_AT, text(900), null, fill,
      ['ARGUMENT', /^fill must be a whole number from 0 to 255/, 'fill']]),
  ];

  function nativeInsert(at, data, room, fill) {
    const output = join(scratch, 'policy-out.bin');
    rmSync(output, { force: true });
    const args = ['insert', '-q', '-o', output, '--at', String(at)];
    if (room !== null) args.push('--room', String(room));
    if (fill !== null) args.push('--fill', String(fill));
    const run = ringtoolRun([...args, imagePath, scratchFile('policy-data.bin', data)]);
    return run.status === 0 ? new Uint8Array(readFileSync(output)) : run;
  }

  for (const [name, at, data, room, fill, expected] of cases) {
    test(name, () => {
      const native = nativeInsert(at, data, room, fill);
      const options = { at, ...(room !== null && { room }), ...(fill !== null && { fill }) };
      const stream = { offset: at, data, ...(room !== null && { room }) };
      const calls = {
        insert: () => rp.insert(image, data, options),
        rebuild: () => rp.rebuild(image, [stream], fill !== null ? { fill } : {}).image,
      };
      if (expected === 'written') {
        assert.ok(native instanceof Uint8Array, `ringtool writes it: ${native.stderr}`);
        for (const [call, work] of Object.entries(calls)) {
          const edited = work();
          assert.deepEqual(edited, native, call);
          assert.deepEqual(rp.unpack(edited, { at, size: data.length, headerCheck: data.length < rp.HEADER_MODULUS }), data,
            call);
        }
        return;
      }
      assert.ok(!(native instanceof Uint8Array), 'ringtool refuses it');
      assert.notEqual(native.status, 0);
      const [code, pattern, argument] = expected;
      expectError(code, pattern, calls.insert, { argument });
      if (argument === 'fill') return expectError(code, pattern, calls.rebuild, { argument });
      // The same words, named for rebuild's stream and without insert's own option.
      let said;
      assert.throws(calls.insert, (error) => {
        said = error.message;
        return true;
      });
      const words = `streams[0]: ${said.replace(/; give room$/, '')}`.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      expectError(code, new RegExp(`^${words}$`), calls.rebuild, { argument: `streams[0].${argument === 'at' ? 'offset' : argument}` });
    });
  }
});

// The padding after a stream, as the library measures it: one repeated
// value from 8 bytes on, up to the limit (the next stream) or the image's end.
describe('slack', () => {
  const next = generator(66);
  const stream = rp.pack(text(3000));
  const nextStream = rp.pack(text(3072));
  const noise = (size) => bytesFrom(size, () => 1 + (next() % 254));
  const after = (...parts) => Uint8Array.of(...noise(40), ...stream, ...parts.flatMap((part) => [...part]));
  const end = 40 + stream.length;
  const cases = [
    ['none: other bytes after it', after(noise(100)), undefined, { size: 0, value: null }],
    ['a run of 0xFF then other bytes', after(new Uint8Array(263).fill(0xff), noise(50)), undefined, { size: 263, value: 0xff }],
    // That stream's header starts with a 0 (3072 bytes), which the run would take in.
    ['zeros up to the next stream', after(new Uint8Array(300), nextStream), end + 300, { size: 300, value: 0 }],
    ['zeros into a stream not listed', after(new Uint8Array(300), nextStream), undefined, { size: 301, value: 0 }],
    ['a run broken by one other byte', after(new Uint8Array(30).fill(0xff), [7], new Uint8Array(100).fill(0xff)), undefined,
      { size: 30, value: 0xff }],
    ['a run to the image\'s end', after(new Uint8Array(512).fill(0xff)), undefined, { size: 512, value: 0xff }],
    ['a run of 7, too short to be padding', after(new Uint8Array(7), noise(10)), undefined, { size: 0, value: null }],
    ['a run of 8', after(new Uint8Array(8), noise(10)), undefined, { size: 8, value: 0 }],
    ['from the image\'s end', after(), undefined, { size: 0, value: null }],
  ];
  for (const [name, image, limit, expected] of cases) {
    test(name, () => {
      assert.deepEqual(rp.slack(image, end, limit), expected);
      // rebuild reports the same of each stream, up to the next one's offset.
      const streams = [{ offset: 40, data: text(3000) }];
      if (limit !== undefined) streams.push({ offset: limit, data: text(3072) });
      const [first] = rp.rebuild(image, streams).outcomes;
      assert.deepEqual([first.slack, first.slackValue], [expected.size, expected.value]);
    });
  }

  test('useSlack: a misfit grows into the padding after its room, and only with it', () => {
    // Random bytes take a literal each, and a flag byte per eight: 100 bytes more than the stream there.
    const data = bytesFrom(Math.floor((stream.length + 98) * 8 / 9), () => next());
    const needed = rp.pack(data, { smallest: true }).length;
    assert.ok(needed > stream.length && needed < stream.length + 200, `${needed} bytes`);
    const image = after(new Uint8Array(200).fill(0xff), noise(30));
    const streams = [{ offset: 40, room: stream.length, data }];
    expectError('DST_TOO_SMALL', new RegExp(`^streams\\[0\\] needs ${needed} bytes \\(its smallest stream\\), more than the `
      + `room of ${stream.length} bytes at 0x28 \\(40\\); the 200 bytes after it are 0xFF: a room of ${needed} fits; `
      + 'useSlack: true grows its room into them\n0 kept, 0 written, 0 moved; 1 failed: nothing written$'),
    () => rp.rebuild(image, streams), { needed });
    const { image: grown, outcomes: [outcome] } = rp.rebuild(image, streams, { useSlack: true, fill: 0xff });
    assert.equal(outcome.grown, outcome.streamSize - stream.length);
    assert.equal(outcome.room, outcome.streamSize);
    assert.match(outcome.text, new RegExp(`its room of ${stream.length} bytes grown by ${outcome.grown} into the 200 bytes of 0xFF`));
    assert.deepEqual(rp.unpack(grown, { at: 40 }), data);
    assert.deepEqual(grown.subarray(40 + outcome.streamSize), image.subarray(40 + outcome.streamSize));
    // Past its slack, useSlack does not help: it still names what it needs.
    const short = after(new Uint8Array(20).fill(0xff), noise(30));
    expectError('DST_TOO_SMALL', /the 20 bytes after it are 0xFF, and a room of \d+ is still \d+ bytes short/,
      () => rp.rebuild(short, streams, { useSlack: true }), { needed });
  });
});

// rebuild against ringtool rebuild, on the manifest ringtool scan --extract writes.
describe('rebuild', () => {
  const image = new Uint8Array(readFileSync(join(SAMPLES, 'image.bin')));
  const imagePath = scratchFile('rebuild-image.bin', image);
  const parts = join(scratch, 'parts');
  ringtool(['scan', '-q', '-f', '--extract', parts, imagePath]);
  const manifest = JSON.parse(readFileSync(join(parts, 'manifest.json'), 'utf8'));
  const entries = manifest.images[0].streams;
  // The streams with the data of `files` where given, else their data as extracted.
  const extracted = Object.fromEntries(entries.map((entry) => [entry.file, new Uint8Array(readFileSync(join(parts, entry.file)))]));
  const streamsOf = (files) => entries.map((entry) => ({ offset: entry.offset, room: entry.room,
    decodedSize: entry.decoded_size, data: files[entry.file] || extracted[entry.file] }));
  // ringtool rebuild of the manifest with these files in place of the extracted ones.
  function nativeRebuild(files, args) {
    try {
      for (const [file, data] of Object.entries(files)) writeFileSync(join(parts, file), data);
      return ringtoolRun(['rebuild', '-f', ...args, join(parts, 'manifest.json')]);
    } finally {
      for (const file of Object.keys(files)) writeFileSync(join(parts, file), extracted[file]);
    }
  }
  const drained = () => {
    return extracted['0x85F'].map((byte, i) => (byte === 0x7e && i < 100 ? 0x2e : byte));
  };
  const nextRandom = generator(67);
  const noise = bytesFrom(5000, () => nextRandom());

  test('the same image as ringtool rebuild, and one outcome per stream as its --json says', () => {
    const output = join(scratch, 'rebuilt.bin');
    const run = nativeRebuild({ '0x85F': drained() }, ['-q', '--json', '-o', output]);
    assert.equal(run.status, 0, run.stderr);
    const said = JSON.parse(new TextDecoder().decode(run.stdout));
    const { image: rebuilt, outcomes } = rp.rebuild(image, streamsOf({ '0x85F': drained() }));
    assert.deepEqual(rebuilt, new Uint8Array(readFileSync(output)));
    const listed = said.streams || said;
    assert.deepEqual(outcomes.map(({ written, streamSize, left }) => ({ written, streamSize, left })),
      listed.map((entry) => ({ written: entry.written, streamSize: entry.stream_size, left: entry.left })));
    assert.deepEqual(outcomes.map((outcome) => [outcome.moved, outcome.to, outcome.offset]),
      entries.map((entry) => [false, null, entry.offset]));
    assert.match(outcomes[1].text, /^as the (greedy|smallest) stream at 0x85F \(2143\): \d+ bytes of the 406-byte room/);
  });

  test('every misfit named with what it needs, as ringtool names them; nothing made', () => {
    const files = { '0x400': noise, '0x11C4': noise.subarray(0, 3000) };
    const refused = nativeRebuild(files, ['-o', join(scratch, 'never.bin')]);
    assert.equal(refused.status, 1);
    const needs = [...refused.stderr.matchAll(/needs (\d+) bytes/g)].map((match) => Number(match[1]));
    assert.throws(() => rp.rebuild(image, streamsOf(files)), (error) => {
      assert.equal(error.code, 'DST_TOO_SMALL');
      assert.deepEqual(error.misfits.map((misfit) => [misfit.stream, misfit.needed]), [[0, needs[0]], [2, needs[1]]]);
      assert.equal(error.needed, needs[0]);
      const lines = error.message.split('\n');
      assert.match(lines[0], new RegExp(`^streams\\[0\\] needs ${needs[0]} bytes \\(its smallest stream\\), more than the room of 819 bytes at 0x400 \\(1024\\)$`));
      assert.match(lines[1], /^streams\[2\] needs \d+ bytes .* the 512 bytes after it are 0xFF/);
      assert.equal(lines[2], '1 kept, 0 written, 0 moved; 2 failed: nothing written');
      return true;
    });
  });

  test('an unedited stream keeps its very bytes, by its data or by keep; the image given stays as it was', () => {
    const copy = image.slice();
    const { image: rebuilt, outcomes } = rp.rebuild(image, streamsOf({ '0x85F': rp.unpack(image, { at: 0x85F }) }));
    assert.deepEqual(rebuilt, image);
    assert.deepEqual(outcomes.map((outcome) => outcome.written), ['original', 'original', 'original']);
    assert.deepEqual(image, copy);
    const kept = entries.map((entry) => ({ offset: entry.offset, keep: true }));
    kept[1] = streamsOf({ '0x85F': drained() })[1];
    assert.deepEqual(rp.rebuild(image, kept).image, rp.rebuild(image, streamsOf({ '0x85F': drained() })).image);
    kept[0].room = 500;
    expectError('ARGUMENT', /^streams\[0\]: the stream at 0x400 \(1024\) takes 819 bytes, more than its room of 500 bytes$/,
      () => rp.rebuild(image, kept), { argument: 'streams[0].room' });
  });

  test('pointers, a map and free space are carried to the engine; a stream that fits stays where it is', () => {
    const map = rp.mapFromText('lorom', image.length);
    const streams = streamsOf({ '0x85F': drained() });
    streams[1].pointers = [{ offset: 16, format: 'le24' }];
    const withPointer = image.slice();
    const address = rp.addressOf(map, 0x85F);
    withPointer.set([address & 0xff, (address >> 8) & 0xff, address >> 16], 16);
    const { image: rebuilt, outcomes } = rp.rebuild(withPointer, streams, { map, free: [{ offset: image.length, size: 1000 }] });
    assert.equal(rebuilt.length, image.length, 'no stream moved, so the image does not grow');
    assert.deepEqual(rebuilt.subarray(16, 19), withPointer.subarray(16, 19));
    assert.deepEqual(outcomes[1].pointers, []);
    assert.equal(outcomes[1].moved, false);
  });

  test('a stream that fits nowhere else moves, its pointer rewritten: the image ringtool rebuild makes', () => {
    const map = rp.mapFromText('lorom', image.length);
    const planted = image.slice();
    const from = rp.addressOf(map, 0x85F);
    planted.set([from & 0xff, (from >> 8) & 0xff, from >> 16], 16);
    const free = [{ offset: image.length, size: 4096 }];
    const streams = streamsOf({ '0x85F': noise.subarray(0, 2000) });
    streams[1].pointers = [{ offset: 16, format: 'le24' }];
    const { image: rebuilt, outcomes } = rp.rebuild(planted, streams, { map, free });
    const moved = outcomes[1];
    assert.deepEqual([moved.moved, moved.to, moved.left], [true, image.length, null]);
    assert.deepEqual(moved.pointers, [{ offset: 16, format: 'le24' }]);
    assert.equal(rebuilt.length, image.length + 4096, 'the image grows to hold the free space past its end');
    const to = rp.addressOf(map, image.length);
    assert.deepEqual([...rebuilt.subarray(16, 19)], [to & 0xff, (to >> 8) & 0xff, to >> 16]);
    assert.deepEqual(rp.unpack(rebuilt, { at: moved.to }), noise.subarray(0, 2000));
    assert.match(moved.text, /^moved from 0x85F \(2143\) \$80:885F to 0x1475 \(5237\) \$80:9475: the (greedy|smallest) stream/);

    // ringtool rebuild of the same manifest, the pointer confirmed and the free space declared.
    scratchFile('moved-image.bin', planted);
    const moving = JSON.parse(JSON.stringify(manifest));
    Object.assign(moving.images[0], { image: '../moved-image.bin', size: planted.length,
      sha256: createHash('sha256').update(planted).digest('hex'), map: 'lorom', free });
    moving.images[0].streams[1].pointers = streams[1].pointers;
    writeFileSync(join(parts, 'moved.json'), JSON.stringify(moving));
    const output = join(scratch, 'moved.bin');
    try {
      writeFileSync(join(parts, '0x85F'), noise.subarray(0, 2000));
      const run = ringtoolRun(['rebuild', '-f', '-o', output, join(parts, 'moved.json')]);
      assert.equal(run.status, 0, run.stderr);
      assert.ok(run.stderr.includes(moved.text), run.stderr);
    } finally {
      writeFileSync(join(parts, '0x85F'), extracted['0x85F']);
    }
    assert.deepEqual(rebuilt, new Uint8Array(readFileSync(output)));
  });

  test('refusals name the stream and its field, every refused one', () => {
    const streams = streamsOf({});
    streams[1].room = 3000;  // over the stream at 0x11C4
    assert.throws(() => rp.rebuild(image, streams), (error) => {
      assert.equal(error.code, 'ARGUMENT');
      assert.equal(error.argument, 'streams[1].room');
      assert.deepEqual(error.refused.map((refusal) => [refusal.stream, refusal.argument]),
        [[1, 'streams[1].room'], [2, 'streams[2].room']]);
      assert.equal(error.message.split('\n')[0], 'streams[1]: the room of 3000 bytes at 0x85F (2143) overlaps the room of '
        + '177 bytes at 0x11C4 (4548)');
      return true;
    });
    const cases = [
      [/^streams must be an array, not an object/, 'streams', () => rp.rebuild(image, {})],
      [/^streams\[0\] has no key "file"; its keys are offset, room, decodedSize, data, keep, pointers$/, 'streams[0].file',
        () => rp.rebuild(image, [{ offset: 0, data: noise, file: '0x400' }])],
      [/^streams\[0\] needs data, the bytes its stream holds, or keep: true$/, 'streams[0].data',
        () => rp.rebuild(image, [{ offset: 0x400 }])],
      [/^streams\[0\] keeps the stream there: it takes no data$/, 'streams[0].data',
        () => rp.rebuild(image, [{ offset: 0x400, keep: true, data: noise }])],
      [/^streams\[0\] needs offset/, 'streams[0].offset', () => rp.rebuild(image, [{ data: noise }])],
      [/^streams\[0\]\.room must be a whole number/, 'streams[0].room', () => rp.rebuild(image, [{ offset: 0, room: -1, data: noise }])],
      [/^streams\[0\]\.pointers\[0\]\.format must be le16, be16, le24, be24, le32, be32, bank, lo8, hi8, not "le8"$/,
        'streams[0].pointers[0].format', () => rp.rebuild(image, [{ ...streams[0], pointers: [{ offset: 3, format: 'le8' }] }])],
      [/^free\[0\]\.size must be a whole number/, 'free[0].size', () => rp.rebuild(image, streams, { free: [{ offset: 5 }] })],
      [/^rebuild has no option "use_slack"/, 'use_slack', () => rp.rebuild(image, streams, { use_slack: true })],
      [/^map\.kind must be linear, banked, not "lorom"$/, 'map.kind', () => rp.rebuild(image, streams, { map: { kind: 'lorom' } })],
    ];
    for (const [pattern, argument, work] of cases) expectError('ARGUMENT', pattern, work, { argument });
  });
});

// Addresses under each map, against the rule of the maps written out here:
// banked, ((first_bank + o / bank_size) << 16) | (window + o % bank_size);
// linear, base + o; o the offset less the header.
describe('address maps', () => {
  const banked = (bankSize, window, firstBank) => (o) => ((firstBank + Math.floor(o / bankSize)) * 0x10000)
    + window + (o % bankSize);
  const maps = [
    ['lorom', 0x80000, banked(0x8000, 0x8000, 0x80), 0, '$80:8000'],
    ['lorom', 0x80000 + 512, banked(0x8000, 0x8000, 0x80), 512, '$80:8000'],
    ['hirom', 0x100000, banked(0x10000, 0, 0xC0), 0, '$C0:0000'],
    ['gba', 0x100000, (o) => 0x08000000 + o, 0, '0x08000000'],
    ['linear:0', 5000, (o) => o, 0, '0x00000000'],
    ['banked:0x100:0x1000:0x3', 5000, banked(0x100, 0x1000, 3), 0, '$03:1000'],
  ];
  for (const [name, imageSize, rule, header, first] of maps) {
    test(`${name}, ${imageSize} bytes`, () => {
      const map = rp.mapFromText(name, imageSize);
      assert.equal(map.header, header);
      assert.equal(rp.mapText(map), { 'linear:0': 'linear:0x0' }[name] || name);
      assert.equal(rp.addressText(map, rp.addressOf(map, header)), first);
      for (const o of [0, 1, 0x7fff, 0x8000, 0x8001, 0xffff, 0x10000, imageSize - header - 1]) {
        if (o >= imageSize - header) continue;
        const address = rp.addressOf(map, header + o);
        assert.equal(address, rule(o), `offset ${o}`);
        assert.equal(rp.offsetOf(map, address), header + o);
        assert.equal(rp.parseAddress(rp.addressText(map, address)), address);
      }
      if (header) assert.equal(rp.addressOf(map, header - 1), null, 'the header has no address');
    });
  }

  test('a header stated, and addresses outside the map', () => {
    const map = rp.mapFromText('lorom', 0x80000, { header: 512 });
    assert.equal(rp.addressOf(map, 512), 0x808000);
    assert.equal(rp.offsetOf(map, 0x807fff), null, 'below the window');
    assert.equal(rp.offsetOf(rp.mapFromText('lorom'), 0x8000), null);
  });

  test('addresses as debuggers write them', () => {
    for (const [written, address] of [['$C4:1C00', 0xC41C00], ['C4:1C00', 0xC41C00], ['$C41C00', 0xC41C00],
      ['C41C00h', 0xC41C00], ['0x08041C00', 0x08041C00], ['1000', 1000]]) {
      assert.equal(rp.parseAddress(written), address, written);
    }
    for (const wrong of ['$C4:1C0', '0x100000000', 'C41C00', '', 5]) {
      expectError('ARGUMENT', /is not an address|must be a text/, () => rp.parseAddress(wrong), { argument: 'address' });
    }
  });

  test('maps refused', () => {
    for (const [work, argument] of [[() => rp.mapFromText('lorum', 0), 'text'],
      [() => rp.mapFromText('banked:0:0x8000:0', 0), 'text'], [() => rp.mapFromText('banked:0x8000:0x9000:0', 0), 'text'],
      [() => rp.addressOf({ kind: 'banked', bankSize: 0x10001 }, 0), 'map'],
      [() => rp.addressOf({ kind: 'linear', base: 0x100000000 }, 0), 'map'],
      [() => rp.addressOf({ kind: 'linear', bas: 0 }, 0), 'map.bas'], [() => rp.addressOf('lorom', 0), 'map']]) {
      expectError('ARGUMENT', /./, work, { argument });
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
  assert.deepEqual(rp.pack(data, null), rp.pack(data));
});

test('the references tell where each copy lands', () => {
  const data = generatedInputs().sample;
  const stream = rp.pack(data);
  const info = rp.inspect(stream);
  const references = rp.references(stream);
  assert.equal(references.length, info.references);
  assert.equal(references.reduce((sum, r) => sum + r.length, 0) + info.literals, data.length);
  let end = 0;
  for (const { length, produced } of references) {
    assert.ok(produced >= end);
    end = produced + length;
  }
});

test('the smallest stream can fit where the greedy cannot; needed is what the stream takes', () => {
  const next = generator(7);
  const data = bytesFrom(20000, () => 97 + (next() % 3));
  const greedy = rp.pack(data, { maxSize: WHOLE });
  const smallest = rp.pack(data, { smallest: true, maxSize: WHOLE });
  assert.ok(smallest.length < greedy.length);
  expectError('DST_TOO_SMALL', new RegExp(`needs ${greedy.length} bytes`), () => rp.pack(data, { maxSize: smallest.length }),
    { needed: greedy.length });
  expectError('DST_TOO_SMALL', new RegExp(`needs ${smallest.length} bytes`),
    () => rp.pack(data, { smallest: true, maxSize: smallest.length - 1 }), { needed: smallest.length });
  assert.deepEqual(rp.pack(data, { smallest: true, maxSize: smallest.length }), smallest);
});

test('patches: BPS by default, IPS on request, each from the source to the target', () => {
  const source = text(3000);
  const target = source.slice();
  target.set(text(50), 1000);
  const bps = rp.makePatch(source, target);
  assert.equal(new TextDecoder().decode(bps.subarray(0, 4)), 'BPS1');
  assert.deepEqual(rp.makePatch(source, target, { format: 'bps' }), bps);
  assert.equal(new TextDecoder().decode(rp.makePatch(source, target, { format: 'ips' }).subarray(0, 5)), 'PATCH');
  assert.ok(bps.length < 200);
});

// The CRC-32 of the BPS format, bit by bit, apart from the library's.
function crc32(bytes) {
  let crc = 0xFFFFFFFF;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; ++bit) crc = (crc >>> 1) ^ (0xEDB88320 & -(crc & 1));
  }
  return (crc ^ 0xFFFFFFFF) >>> 0;
}

describe('patches applied', () => {
  const image = new Uint8Array(readFileSync(join(SAMPLES, 'image.bin')));
  const edited = new Uint8Array([...image.subarray(0, 3000), ...image.subarray(100, 600), ...image.subarray(3000)]);
  edited[40] ^= 0xFF;

  test('both formats give the edited image back; a BPS patch copies the block that moved', () => {
    for (const format of ['bps', 'ips']) {
      const patch = rp.makePatch(image, edited, { format });
      assert.deepEqual(rp.applyPatch(patch, image), edited, format);
      assert.deepEqual(rp.applyPatch(patch.buffer, Buffer.from(image)), edited, format);
    }
    const bps = rp.makePatch(image, edited);
    assert.ok(bps.length < 100, `${bps.length} bytes`);
    assert.deepEqual(rp.describePatch(bps), {
      format: 'bps', sourceSize: image.length, targetSize: edited.length, sourceCrc: crc32(image), targetCrc: crc32(edited),
      patchCrc: crc32(bps.subarray(0, bps.length - 4)), metadata: new Uint8Array(0), records: rp.describePatch(bps).records,
      runs: 0, reach: null, truncatedSize: null,
    });
    const ips = rp.describePatch(rp.makePatch(image, edited.subarray(0, 2000), { format: 'ips' }));
    assert.deepEqual([ips.format, ips.sourceCrc, ips.truncatedSize], ['ips', null, 2000]);
  });

  test('a patch for another image is refused, naming the CRC it expects and the one it found', () => {
    const patch = rp.makePatch(image, edited);
    const other = image.slice();
    other[0] ^= 1;
    const hex = (crc) => `0x${crc.toString(16).toUpperCase().padStart(8, '0')}`;
    expectError('MALFORMED', new RegExp(`CRC-32 is ${hex(crc32(image))}, and this one's is ${hex(crc32(other))}`),
      () => rp.applyPatch(patch, other), { fault: 'wrong_source', expected: crc32(image), found: crc32(other), at: 0 });
    const damaged = patch.slice();
    damaged[damaged.length - 1] ^= 1;  // its own CRC-32
    expectError('MALFORMED', /the patch is damaged: its own CRC-32/, () => rp.applyPatch(damaged, image), { fault: 'damaged' });
    expectError('MALFORMED', /the patch is not a patch/, () => rp.describePatch(text(30)), { fault: 'not_a_patch' });
  });

  test('a headered image named .smc: the patch leaves the header out and fits both copies', () => {
    const header = bytesFrom(512, (i) => i & 0xFF);
    const rom = text(32768);
    const changed = rom.slice();
    changed.set(text(10), 1000);
    const headered = (bytes) => new Uint8Array([...header, ...bytes]);
    const patch = rp.makePatch(headered(rom), headered(changed), { name: 'roms/game.smc' });
    assert.equal(rp.describePatch(patch).sourceSize, rom.length);
    assert.deepEqual(rp.applyPatch(patch, headered(rom)), headered(changed));
    assert.deepEqual(rp.applyPatch(patch, rom), changed);
    expectError('MALFORMED', /exact keeps the header/, () => rp.applyPatch(patch, headered(rom), { exact: true }),
      { fault: 'wrong_source_size' });
    const whole = rp.makePatch(headered(rom), headered(changed), { name: 'game.smc', exact: true });
    assert.equal(rp.describePatch(whole).sourceSize, rom.length + 512);
  });
});

describe('errors', () => {
  const stream = rp.pack(text(1000));
  const image = new Uint8Array(readFileSync(join(SAMPLES, 'image.bin')));
  const next = generator(3);
  const literalsOnly = rp.pack(bytesFrom(300, () => next()));
  const cases = [
    ['DST_TOO_SMALL', /cannot fit maxSize 100, which holds \d+ at the most/, () => rp.pack(new Uint8Array(5000), { maxSize: 100 })],
    ['MALFORMED', /runs out after 5 bytes, with 10 of its 11 bytes decoded/,
      () => rp.unpack(new Uint8Array([0x0b, 0, 0, 0xdd, 0xe7]), { at: 0, size: 11 }), { truncated: true }],
    ['MALFORMED', /its last item runs past them/, () => rp.unpack(new Uint8Array([5, 0, 0, 0xdd, 0xe7]), { at: 0 }),
      { truncated: false }],
    ['MALFORMED', /within its header/, () => rp.inspect(new Uint8Array([5]), { at: 0 }), { truncated: true }],
    ['MALFORMED', /size 200 disagrees with the header of the stream at 0x0 \(0\), which holds 300/,
      () => rp.unpack(literalsOnly, { at: 0, size: 200 })],
    // Numbers: whole, in what the C side takes, never wrapped.
    ['ARGUMENT', /at must be a whole number/, () => rp.unpack(new Uint8Array(2), { at: 1.5 }), { argument: 'at' }],
    ['ARGUMENT', /lies past the end/, () => rp.unpack(new Uint8Array(2), { at: 3 }), { argument: 'at' }],
    ['ARGUMENT', /lies past the end/, () => rp.unpack(image, { at: 2 ** 32 + 0x400 }), { argument: 'at' }],
    ['ARGUMENT', /size must be a whole number from 0 to 4294967294, not 4294970467/,
      () => rp.unpack(image, { at: 0, size: 2 ** 32 + 3171 }), { argument: 'size' }],
    ['ARGUMENT', /maxSize must be a whole number from 0 to 4294967295/, () => rp.pack(stream, { maxSize: 2 ** 32 }),
      { argument: 'maxSize' }],
    ['ARGUMENT', /maxSize must be/, () => rp.pack(stream, { maxSize: -1 }), { argument: 'maxSize' }],
    ['ARGUMENT', /maxSize must be/, () => rp.pack(stream, { maxSize: '100' }), { argument: 'maxSize' }],
    ['ARGUMENT', /minSize must be a whole number from 0 to 9007199254740991/, () => rp.scan(image, { minSize: 2 ** 64 }),
      { argument: 'minSize' }],
    ['ARGUMENT', /minSize must be/, () => rp.scan(image, { minSize: 10n }), { argument: 'minSize' }],
    ['ARGUMENT', /fill must be a whole number from 0 to 255/, () => rp.insert(image, stream, { at: 0x400, fill: 256 }),
      { argument: 'fill' }],
    // Options: only their own names and values.
    ['ARGUMENT', /pack has no option "smalest"; its options are smallest, maxSize/, () => rp.pack(stream, { smalest: true }),
      { argument: 'smalest' }],
    ['ARGUMENT', /unpack has no option "Size"/, () => rp.unpack(image, { at: 0x400, Size: 5 }), { argument: 'Size' }],
    ['ARGUMENT', /references has no option "at"; it takes none/, () => rp.references(stream, { at: 0 }), { argument: 'at' }],
    ['ARGUMENT', /smallest must be true or false/, () => rp.pack(stream, { smallest: 'yes' }), { argument: 'smallest' }],
    ['ARGUMENT', /headerCheck must be true or false/, () => rp.unpack(stream, { headerCheck: 0 }),
      { argument: 'headerCheck' }],
    ...['toString', '__proto__', 'constructor', 'sure', 3].map((evidence) => ['ARGUMENT', /evidence must be/,
      () => rp.scan(image, { evidence }), { argument: 'evidence' }]),
    ['ARGUMENT', /name must be the untouched image's file name, not 5/, () => rp.makePatch(image, image, { name: 5 }),
      { argument: 'name' }],
    ['ARGUMENT', /the options of applyPatch must be an object/, () => rp.applyPatch(image, image, 'exact')],
    ['ARGUMENT', /patch must be a Uint8Array/, () => rp.applyPatch('BPS1', image), { argument: 'patch' }],
    ['ARGUMENT', /format must be bps, ips, not "ups"/, () => rp.makePatch(image, image, { format: 'ups' }),
      { argument: 'format' }],
    ['ARGUMENT', /an IPS patch is for images of 16777216 bytes at the most/,
      () => rp.makePatch(new Uint8Array(2 ** 24 + 1), new Uint8Array(2 ** 24 + 1), { format: 'ips' }), { argument: 'format' }],
    ['ARGUMENT', /the options of pack must be an object, not 5/, () => rp.pack(stream, 5), { argument: 'options' }],
    ['ARGUMENT', /the options of scan must be an object, not an array/, () => rp.scan(image, []), { argument: 'options' }],
    ['ARGUMENT', /size goes with at/, () => rp.unpack(new Uint8Array(2), { size: 0 }), { argument: 'size' }],
    ['ARGUMENT', /insert needs at/, () => rp.insert(image, stream), { argument: 'at' }],
    ['ARGUMENT', /lies past the end of the image/, () => rp.insert(image, stream, { at: image.length }), { argument: 'at' }],
    ['ARGUMENT', /the room of 100 bytes at 0x10 \(16\) runs past the end/,
      () => rp.insert(new Uint8Array(50), stream, { at: 16, room: 100 }), { argument: 'room' }],
    ['ARGUMENT', /^no stream at 0x0 \(0\) decodes to the size its header states, so the room is not known; give room$/,
      () => rp.insert(new Uint8Array(50).fill(0xff), stream, { at: 0 }), { argument: 'room' }],
    ...['text', 5, null, [1, 2]].flatMap((wrong) => [
      ['ARGUMENT', /data must be a Uint8Array/, () => rp.pack(wrong), { argument: 'data' }],
      ['ARGUMENT', /stream must be a Uint8Array/, () => rp.unpack(wrong), { argument: 'stream' }],
      ['ARGUMENT', /image must be a Uint8Array/, () => rp.scan(wrong), { argument: 'image' }],
      ['ARGUMENT', /data must be a Uint8Array/, () => rp.insert(image, wrong, { at: 0x400 }), { argument: 'data' }],
    ]),
  ];
  for (const [code, pattern, work, details] of cases) {
    test(`${code}: ${pattern.source}`, () => expectError(code, pattern, work, details));
  }
});

// Takes all of a module's memory but `left` bytes in one piece (and scraps
// under 4 KiB), never touched, so it costs no real memory; gives back the
// function that frees it again.
function takeAllBut(module, left) {
  const LARGEST = 64 << 20;
  const taken = [];
  for (let block = LARGEST; block >= 4096; block >>= 1) {
    for (let pointer; (pointer = module._malloc(block));) taken.push(pointer);
  }
  module._free(taken[0]);
  taken[0] = module._malloc(LARGEST - left);
  assert.ok(taken[0], 'the largest block, made again smaller');
  return () => {
    for (const pointer of taken) module._free(pointer);
  };
}

describe('memory, through the tests\' build of the module', () => {

  test('NO_MEMORY when the data would not fit the module, which still works after', async () => {
    // A module of its own whose memory is all taken but for 2 MiB, then a stream of the
    // longest copies, 17 stream bytes to 272 decoded: the codec itself runs
    // out, not the copying in.
    const full = await createTesting();
    const { module } = full.testing;
    const release = takeAllBut(module, 2 << 20);
    const longest = new Uint8Array(2 + 17 * 16384);
    for (let at = 2; at < longest.length; at += 17) longest.set([0x00, ...Array(8).fill([0x00, 0xff]).flat()], at);
    // Packing that stream needs far less than decoding it (a packer's tables
    // are at most about 0.5 MB): for it, the module keeps about 320 KiB, in
    // which the stream's bytes fit but not the tables.
    const squeezed = [];
    try {
      expectError('NO_MEMORY', /memory/, () => full.unpack(longest, { headerCheck: false }), {}, full.RingpackError);
      for (let pointer; (pointer = module._malloc(64 << 10));) squeezed.push(pointer);
      for (const pointer of squeezed.splice(0, 5)) module._free(pointer);
      expectError('NO_MEMORY', /memory/, () => full.pack(longest), {}, full.RingpackError);
    } finally {
      for (const pointer of squeezed) module._free(pointer);
      release();
    }
    assert.equal(full.unpack(longest, { headerCheck: false }).length, 272 * 16384);
  });

  test('unpack makes room for the data where four times its stream does not fit', async () => {
    // Literals alone, 589,826 stream bytes to 512 KiB, with 2 MiB left: the
    // data fits beside the stream, not the four times the stream that
    // unpack tries first.
    const full = await createTesting();
    const data = bytesFrom(1 << 19, generator(54));
    const stream = new Uint8Array(2 + (data.length / 8) * 9);
    for (let at = 0; at < data.length; at += 8) stream.set([0xff, ...data.subarray(at, at + 8)], 2 + (at / 8) * 9);
    const release = takeAllBut(full.testing.module, 2 << 20);
    try {
      assert.deepEqual(full.unpack(stream), data);
    } finally {
      release();
    }
  });

  test('a thousand calls, failing ones too, do not grow the memory', async () => {
    const codec = await createTesting();
    const { module } = codec.testing;
    const data = generatedInputs().sample;
    const stream = codec.pack(data);
    const image = new Uint8Array(readFileSync(join(SAMPLES, 'image.bin')));
    const [first] = codec.scan(image);
    const round = () => {
      codec.pack(data);
      codec.pack(data, { smallest: true });
      codec.unpack(stream);
      codec.inspect(image, { at: first.offset });
      codec.scan(image);
      codec.references(stream);
      const edited = codec.insert(image, data.subarray(0, 500), { at: first.offset });
      const patch = codec.makePatch(image, edited);
      codec.applyPatch(patch, image);
      codec.describePatch(patch);
      assert.throws(() => codec.applyPatch(patch, edited));
      assert.throws(() => codec.pack(data, { maxSize: 10 }));
      assert.throws(() => codec.unpack(stream.subarray(0, 100)));
      assert.throws(() => codec.unpack(stream.subarray(0, 100), { at: 0 }));
      assert.throws(() => codec.insert(image, data, { at: first.offset, room: 10 }));
      const map = codec.mapFromText('lorom', image.length);
      const pointed = new Uint8Array(image);  // a pointer at 0 that reads the stream's address
      const address = codec.addressOf(map, first.offset);
      pointed.set([address & 0xFF, (address >> 8) & 0xFF], 0);
      const streams = [{ offset: first.offset, data: data.subarray(0, 500), pointers: [{ offset: 0, format: 'le16' }] }];
      codec.rebuild(pointed, streams, { map, free: [{ offset: image.length, size: 100 }], useSlack: true });
      assert.throws(() => codec.rebuild(image, [{ ...streams[0], room: 10 }]));
      assert.throws(() => codec.rebuild(image, [streams[0], streams[0]]));
      codec.slack(image, first.offset + first.streamSize);
      codec.addressText(map, codec.addressOf(map, first.offset));
      codec.offsetOf(map, codec.parseAddress('$80:8400'));
      codec.mapText(map);
    };
    // Where a large block lands moves up when anything is left behind.
    const largeBlockAt = () => {
      const pointer = module._malloc(1 << 20);
      module._free(pointer);
      return pointer;
    };
    round();
    const before = { size: module.HEAPU8.length, largeBlock: largeBlockAt() };
    for (let i = 0; i < 1000; ++i) round();
    assert.deepEqual({ size: module.HEAPU8.length, largeBlock: largeBlockAt() }, before);
  });
});

test('any bytes never crash the module', () => {
  const next = generator(53);
  for (let round = 0; round < 300; ++round) {
    const junk = bytesFrom(next() * 3, () => next());
    const info = rp.inspect(junk);
    assert.equal(rp.unpack(junk, { headerCheck: false }).length, info.decodedSize);
    if (junk.length >= 2 && info.headerAgrees) assert.equal(rp.unpack(junk).length, info.decodedSize);
    else assert.throws(() => rp.unpack(junk), RingpackError);
    rp.scan(junk, { evidence: 'plausible', minSize: 1 });
    try {
      rp.unpack(junk, { at: junk.length >> 1 });
    } catch (error) {
      assert.ok(error instanceof RingpackError, String(error));
    }
  }
});
