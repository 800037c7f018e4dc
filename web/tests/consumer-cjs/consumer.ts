// A consumer of the installed npm package in a CommonJS TypeScript project
// (a package.json without "type", as `npm init` writes it): checked by tsc
// against the package's CommonJS types, compiled to require() calls, run.
import createRingpack, { RingpackError, type Ringpack } from 'ringpack';

async function main(): Promise<void> {
  const rp: Ringpack = await createRingpack();
  const data = new TextEncoder().encode('a CommonJS consumer of the package, '.repeat(40));
  const back: Uint8Array = rp.unpack(rp.pack(data));
  if (back.length !== data.length || !back.every((byte, i) => byte === data[i])) throw new Error('the round trip');
  try {
    rp.unpack(new Uint8Array([0xff]));
    throw new Error('a stream of one byte was taken');
  } catch (error) {
    if (!(error instanceof RingpackError) || rp.RingpackError !== RingpackError) throw error;
  }
  // @ts-expect-error the types refuse what the package refuses: an unknown option
  expectThrows(() => rp.pack(data, { smalest: true }));
  console.log(`CommonJS consumer: ringpack ${rp.version}`);
}

function expectThrows(call: () => unknown): void {
  try {
    call();
  } catch (error) {
    if (error instanceof RingpackError) return;
    throw error;
  }
  throw new Error('no RingpackError');
}

// A failure rejects, and Node ends with an error on a rejection nobody handles.
void main();
