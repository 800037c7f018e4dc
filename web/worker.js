// The page's worker: runs the codec off the main thread, so that packing a
// large file never freezes the tab. It compiles the module once, says
// { ready: version } (or { failed: message }), then answers each
// { id, op, args } with { id, result } or { id, error: { code, message, ... } }.
// (The page makes it from the codec's script and this file, joined at build time.)
const ready = createRingpack();
ready.then((rp) => self.postMessage({ ready: rp.version }),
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
    for (const name of ['needed', 'truncated', 'argument']) if (error[name] !== undefined) fields[name] = error[name];
    self.postMessage({ id, error: fields });
  }
};
