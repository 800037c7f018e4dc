// The web package's speed beside the native library's, on the same files in
// one run: pack (greedy, smallest) and unpack MB/s of input, each the best
// of runs totalling a tenth of a second or more, after a warm-up. Figures
// only.
//
//   node web/bench/bench.mjs build-web/web/ringpack.mjs build/bench/ring_file_rates [FILE...]
//
// Without files, ring_file_rates writes its inputs (1 MiB of text, 512 KiB
// of code, 256 KiB of tiles, 4 KiB of text) to a folder that is removed after.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const [modulePath, nativeRates, ...named] = process.argv.slice(2);
if (!modulePath || !nativeRates) {
  console.error('usage: node bench.mjs RINGPACK_MJS RING_FILE_RATES [FILE...]');
  process.exit(2);
}

function bestSeconds(run) {
  let best = Infinity;
  let spent = 0;
  do {
    const start = performance.now();
    run();
    const elapsed = (performance.now() - start) / 1000;
    best = Math.min(best, elapsed);
    spent += elapsed;
  } while (spent < 0.1);
  return best;
}

// The engine compiles the module's hot code again, optimised, while it
// runs: every input goes once through each call before any is timed, so
// that the first one timed is not the one that ran unoptimised.
function warmUp(rp, inputs) {
  const start = performance.now();
  do {
    for (const input of inputs) {
      const whole = { maxSize: 2 * input.length + 64 };
      rp.unpack(rp.pack(input, whole));
      rp.unpack(rp.pack(input, { ...whole, smallest: true }));
    }
  } while (performance.now() - start < 500);
}

function webRates(rp, input) {
  const megabytes = input.length / 1e6;
  const whole = { maxSize: 2 * input.length + 64 };
  let stream;
  const greedy = bestSeconds(() => { stream = rp.pack(input, whole); });
  const smallest = bestSeconds(() => rp.pack(input, { ...whole, smallest: true }));
  let back;
  const unpack = bestSeconds(() => { back = rp.unpack(stream); });
  if (Buffer.compare(Buffer.from(back), Buffer.from(input)) !== 0) throw new Error('the web package did not round-trip');
  return [megabytes / greedy, megabytes / smallest, megabytes / unpack];
}

const scratch = named.length ? null : mkdtempSync(join(tmpdir(), 'ringpack-bench-'));
try {
  if (scratch) execFileSync(nativeRates, ['--write', scratch]);
  const files = named.length ? named : readdirSync(scratch).sort().map((name) => join(scratch, name));
  const native = new Map(execFileSync(nativeRates, files, { encoding: 'utf8' }).trim().split('\n').map((line) => {
    const [name, , ...rates] = line.split(' ');
    return [name, rates.map(Number)];
  }));
  const { default: createRingpack } = await import(pathToFileURL(resolve(modulePath)).href);
  const rp = await createRingpack();

  warmUp(rp, files.map((file) => new Uint8Array(readFileSync(file))));
  console.log(`ringpack ${rp.version}; module ${statSync(modulePath).size} bytes; Node ${process.version}`);
  console.log('MB/s of input, web / native (share)');
  const header = ['input', 'bytes', 'greedy', 'smallest', 'unpack'];
  console.log(`${header[0].padEnd(14)}${header[1].padStart(9)}${header.slice(2).map((h) => h.padStart(26)).join('')}`);
  for (const file of files) {
    const web = webRates(rp, new Uint8Array(readFileSync(file)));
    const cells = web.map((rate, i) => {
      const theirs = native.get(file)[i];
      return `${rate.toFixed(1)} / ${theirs.toFixed(1)} (${Math.round(100 * rate / theirs)}%)`.padStart(26);
    });
    console.log(`${basename(file).padEnd(14)}${String(statSync(file).size).padStart(9)}${cells.join('')}`);
  }
} finally {
  if (scratch) rmSync(scratch, { recursive: true, force: true });
}
