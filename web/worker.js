// The page's worker: runs the module off the main thread, so that packing a
// large file never freezes the tab. Given { id, op, bytes, options }, it
// answers { id, result } or { id, error: { code, message } }. (The page
// makes it from ringpack.js and this file, joined at build time.)
const ready = createRingpack();

self.onmessage = async (event) => {
  const { id, op, bytes, options } = event.data;
  try {
    const rp = await ready;
    const result = rp[op](bytes, options);
    self.postMessage({ id, result }, result instanceof Uint8Array ? [result.buffer] : []);
  } catch (error) {
    self.postMessage({ id, error: { code: error.code || 'INTERNAL', message: error.message || String(error) } });
  }
};
