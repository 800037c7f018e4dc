// The page's worker: runs the codec off the main thread, so that packing a
// large file never freezes the tab. It compiles the module once, says
// { ready: { version, headerModulus, classicCapacity } } (or { failed: message }), then answers each
// { id, op, args } with { id, result } or { id, error: { code, message, ... } }.
// (The page makes it from the codec's script and this file, joined at build time.)
// Ready when the first request would find everything made: the packer and
// the calls the page makes after a pack, run once on a few bytes.
const ready = createRingpack().then((rp) => {
  const stream = rp.pack(new Uint8Array(64));
  rp.inspect(stream);
  rp.references(stream);
  return rp;
});
ready.then((rp) => self.postMessage({ ready: { version: rp.version, headerModulus: rp.HEADER_MODULUS,
  classicCapacity: rp.CLASSIC_CAPACITY } }),
  (error) => self.postMessage({ failed: String((error && error.message) || error) }));

self.onmessage = async (event) => {
  const { id, op, args } = event.data;
  try {
    const rp = await ready;
    if (typeof rp[op] !== 'function' || op === 'RingpackError') throw new Error(`the codec has no call ${op}`);
    const result = rp[op](...args);
    self.postMessage({ id, result }, result instanceof Uint8Array ? [result.buffer] : []);
  } catch (error) {
    // A RingpackError's own fields: code, message and its details.
    const fields = { code: error.code || 'INTERNAL', message: error.message || String(error) };
    for (const name of ['needed', 'truncated', 'argument', 'fault', 'expected', 'found', 'at', 'misfits', 'refused', 'hint']) {
      if (error[name] !== undefined) fields[name] = error[name];
    }
    self.postMessage({ id, error: fields });
  }
};
