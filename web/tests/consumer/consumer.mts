// A consumer of the installed npm package, in TypeScript: checked by tsc
// against the package's types, then run. The lines marked @ts-expect-error
// must stay errors: the types refuse what the package refuses.
import createRingpack, {
  RingpackError, type AddressMap, type ErrorCode, type FoundStream, type Misfit, type PatchFault, type PatchInfo,
  type RebuildResult, type Ringpack, type StreamInfo,
} from 'ringpack';

function expect(condition: boolean, what: string): void {
  if (!condition) throw new Error(`typed consumer: ${what}`);
}

const rp: Ringpack = await createRingpack();
const data = new TextEncoder().encode('a typed consumer of the package, '.repeat(40));
const stream: Uint8Array = rp.pack(data, { smallest: true, maxSize: rp.CLASSIC_CAPACITY });
const back: Uint8Array = rp.unpack(stream);
expect(back.length === data.length && back.every((byte, i) => byte === data[i]), 'the round trip');
const info: StreamInfo = rp.inspect(stream);
expect(info.headerAgrees && info.statedSize === data.length % rp.HEADER_MODULUS, 'the header');

const image = new Uint8Array(4096).fill(0xee);
image.set(stream, 1024);
const found: FoundStream[] = rp.scan(image, { evidence: 'plausible', minSize: 0 });
expect(found.some((stream) => stream.offset === 1024), 'the stream found');
const edited: Uint8Array = rp.insert(image, data.subarray(0, 600), { at: 1024, fill: 0 });
const patch: Uint8Array = rp.makePatch(image, edited, { format: 'bps' });
expect(new TextDecoder().decode(patch.subarray(0, 4)) === 'BPS1', 'a BPS patch');
const applied: Uint8Array = rp.applyPatch(patch, image, { exact: false });
expect(applied.every((byte, i) => byte === edited[i]), 'the patch applied');
const described: PatchInfo = rp.describePatch(rp.makePatch(image, edited, { format: 'ips', name: 'game.smc' }));
expect(described.format === 'ips' && described.sourceCrc === null, 'an IPS patch described');

const pointed = new Uint8Array(image);
pointed.set([0x00, 0x04, 0x00], 0);  // a le24 pointer that reads the stream's address, 0x400
const rebuilt: RebuildResult = rp.rebuild(pointed, [{ offset: 1024, room: stream.length, data: data.subarray(0, 600),
  pointers: [{ offset: 0, format: 'le24' }] }], { fill: 0, useSlack: true, free: [{ offset: 4096, size: 512 }] });
expect(rebuilt.outcomes[0].written === 'greedy' && rebuilt.outcomes[0].slack === rp.slack(image, 1024 + stream.length).size,
  'a rebuild and its slack');
let misfits: Misfit[] | undefined;
try {
  rp.rebuild(image, [{ offset: 1024, room: 10, data: data.subarray(0, 900) }]);
} catch (error) {
  if (error instanceof RingpackError) misfits = error.misfits;
}
expect(misfits?.[0]?.needed === rp.pack(data.subarray(0, 900), { smallest: true }).length, 'a misfit and what it needs');
const lorom: AddressMap = rp.mapFromText('lorom', image.length);
const address: number | null = rp.addressOf(lorom, 1024);
expect(address !== null && rp.addressText(lorom, address) === '$80:8400' && rp.offsetOf(lorom, rp.parseAddress('$80:8400')) === 1024,
  'addresses under lorom');

let fault: PatchFault | undefined;
try {
  rp.applyPatch(patch, edited);
} catch (error) {
  if (error instanceof RingpackError) fault = error.fault;
}
expect(fault === 'wrong_source', `a patch for another image refused, not ${fault}`);

let code: ErrorCode | undefined;
try {
  rp.unpack(stream.subarray(0, stream.length - 3));
} catch (error) {
  if (error instanceof RingpackError) code = error.code;
}
expect(code === 'MALFORMED', `a cut stream refused, not ${code}`);
expect(rp.RingpackError === RingpackError, 'one error class');

function refusedByTheTypes(rp: Ringpack): void {
  // @ts-expect-error: no such option
  rp.pack(data, { smalest: true });
  // @ts-expect-error: evidence is one of the levels' names
  rp.scan(image, { evidence: 'sure' });
  // @ts-expect-error: insert needs at
  rp.insert(image, data, { room: 10 });
  // @ts-expect-error: a patch format by its name
  rp.makePatch(image, edited, { format: 'ups' });
  // @ts-expect-error: applying takes no format: the patch's first bytes tell it
  rp.applyPatch(patch, image, { format: 'bps' });
  // @ts-expect-error: bytes, not text
  rp.unpack('stream');
  // @ts-expect-error: a pointer format by its name
  rp.rebuild(image, [{ offset: 0, data, pointers: [{ offset: 0, format: 'le8' }] }]);
  // @ts-expect-error: a map from mapFromText, not its name
  rp.addressOf('lorom', 0);
}
expect(typeof refusedByTheTypes === 'function', 'the refused calls compiled as errors');

console.log(`typed consumer: ringpack ${rp.version}, ${found.length} streams found, a ${patch.length}-byte patch`);
