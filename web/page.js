// The page: open a file, pack, unpack or scan it, see what the stream holds,
// download the result under ringtool's default name. The codec's work runs
// in a worker so that a large file never freezes the tab; where the browser
// refuses the page a worker, it runs here between repaints instead.
'use strict';

(function page() {
  const PACKED_SUFFIX = '.rpk';
  const UNPACKED_SUFFIX = '.out';
  const STRIP_COLUMNS = 960;
  const LONGEST_COPY = 34;

  const $ = (id) => document.getElementById(id);

  // ---- the names and words ringtool uses --------------------------------

  function packedName(name) {
    return name + PACKED_SUFFIX;
  }

  function unpackedName(name) {
    return name.length > PACKED_SUFFIX.length && name.endsWith(PACKED_SUFFIX)
      ? name.slice(0, -PACKED_SUFFIX.length) : name + UNPACKED_SUFFIX;
  }

  const hex = (offset) => `0x${offset.toString(16).toUpperCase()}`;
  const offsetText = (offset) => `${hex(offset)} (${offset})`;
  const bytesText = (count) => `${count} ${count === 1 ? 'byte' : 'bytes'}`;
  const ratioText = (part, whole) => (whole === 0 ? '-' : `${(100 * part / whole).toFixed(1)}%`);

  function agreementText(info) {
    if (!info.headerAgrees) return ', which the header does not state';
    if (info.decodedSize === info.headerSize) return ', as the header states';
    return `, as the header states it (modulo ${codec.rp.HEADER_MODULUS})`;
  }

  function factRows(info) {
    const rows = [
      ['stream size', bytesText(info.streamSize)],
      ['header states', bytesText(info.headerSize)],
      ['decoded size', bytesText(info.decodedSize) + agreementText(info)],
      ['literals', String(info.literals)],
      ['references', String(info.references)],
      ['blocks', String(info.blocks)],
      ['ratio', `${ratioText(info.streamSize, info.decodedSize)} (stream size / decoded size)`],
      ['in-place margin', bytesText(info.inPlaceMargin)],
    ];
    if (info.endsInsideAnItem) rows.push(['note', 'ends inside an item, whose bytes are ignored']);
    return rows;
  }

  // ---- the codec, off the main thread where the browser allows ------------

  function startWorker() {
    if (typeof Worker === 'undefined' || !self.RINGPACK_WORKER_SOURCE) return null;
    try {
      const url = URL.createObjectURL(new Blob([self.RINGPACK_WORKER_SOURCE], { type: 'text/javascript' }));
      return new Worker(url);
    } catch {
      return null;
    }
  }

  class Codec {
    constructor(rp) {
      this.rp = rp;
      this.waiting = new Map();
      this.nextId = 1;
      this.worker = startWorker();
      if (!this.worker) return;
      this.worker.onmessage = (event) => this.answered(event.data);
      // A worker that fails to start or breaks down hands its work back here.
      this.worker.onerror = (event) => {
        event.preventDefault();
        this.worker.terminate();
        this.worker = null;
        const lost = [...this.waiting.values()];
        this.waiting.clear();
        for (const job of lost) this.here(job.op, job.bytes, job.options).then(job.resolve, job.reject);
      };
    }

    get where() {
      return this.worker ? 'in a worker' : 'on the page';
    }

    answered({ id, result, error }) {
      const job = this.waiting.get(id);
      if (!job) return;
      this.waiting.delete(id);
      if (error) job.reject(new this.rp.RingpackError(error.code, error.message));
      else job.resolve(result);
    }

    // After a repaint, so that the page shows what it is doing first.
    here(op, bytes, options) {
      return new Promise((resolve) => setTimeout(resolve, 0)).then(() => this.rp[op](bytes, options));
    }

    run(op, bytes, options = {}) {
      if (!this.worker) return this.here(op, bytes, options);
      return new Promise((resolve, reject) => {
        const id = this.nextId++;
        this.waiting.set(id, { op, bytes, options, resolve, reject });
        this.worker.postMessage({ id, op, bytes, options });
      });
    }
  }

  // ---- the strip: where the data came from literals, where from copies ----

  // Per column of the decoded data: the bytes copied, and those bytes'
  // copy lengths summed, from which the shade of the column.
  function stripColumns(decodedSize, references, columns) {
    const perColumn = Math.max(1, Math.ceil(decodedSize / columns));
    const count = Math.ceil(decodedSize / perColumn);
    const copied = new Float64Array(count);
    const lengths = new Float64Array(count);
    for (const { produced, length } of references) {
      const end = Math.min(produced + length, decodedSize);
      for (let at = produced; at < end;) {
        const column = Math.floor(at / perColumn);
        const next = Math.min(end, (column + 1) * perColumn);
        copied[column] += next - at;
        lengths[column] += (next - at) * length;
        at = next;
      }
    }
    return { perColumn, count, copied, lengths };
  }

  function drawStrip(decodedSize, references) {
    const canvas = $('strip');
    const context = canvas.getContext('2d');
    const style = getComputedStyle(document.documentElement);
    const literalColour = style.getPropertyValue('--literal').trim();
    context.clearRect(0, 0, canvas.width, canvas.height);
    const strip = stripColumns(decodedSize, references, STRIP_COLUMNS);
    const width = canvas.width / Math.max(strip.count, 1);
    for (let column = 0; column < strip.count; ++column) {
      const bytes = Math.min(strip.perColumn, decodedSize - column * strip.perColumn);
      const copiedShare = strip.copied[column] / bytes;
      const meanLength = strip.copied[column] ? strip.lengths[column] / strip.copied[column] : 0;
      const x = column * width;
      const copiedHeight = Math.round(canvas.height * copiedShare);
      // Longer copies in a darker blue: from 3 bytes (light) to 34 (dark).
      const lightness = 72 - 44 * ((meanLength - 3) / (LONGEST_COPY - 3));
      context.fillStyle = `hsl(212 59% ${lightness}%)`;
      context.fillRect(x, canvas.height - copiedHeight, Math.ceil(width), copiedHeight);
      context.fillStyle = literalColour;
      context.fillRect(x, 0, Math.ceil(width), canvas.height - copiedHeight);
    }
    canvas.dataset.columns = String(strip.count);
    canvas.dataset.copied = String(strip.copied.reduce((sum, value) => sum + value, 0));
    $('strip-scale').textContent = decodedSize
      ? `Each column is ${bytesText(strip.perColumn)}; point at one for its figures.` : 'The data is empty.';
    canvas.onmousemove = (event) => {
      const box = canvas.getBoundingClientRect();
      const column = Math.floor((event.clientX - box.left) / box.width * strip.count);
      if (column < 0 || column >= strip.count) return;
      const start = column * strip.perColumn;
      const bytes = Math.min(strip.perColumn, decodedSize - start);
      const copied = strip.copied[column];
      $('strip-point').textContent = `Bytes ${offsetText(start)} to ${offsetText(start + bytes)}: `
        + `${ratioText(copied, bytes)} copied`
        + (copied ? `, ${(strip.lengths[column] / copied).toFixed(1)} bytes a copy on average.` : '.');
    };
  }

  // ---- the page's state and its parts -----------------------------------

  let codec = null;
  let opened = null;        // { name, bytes }
  let downloadUrl = null;
  let busy = false;

  function setStatus(text) {
    $('status').textContent = text;
  }

  function showError(error) {
    const box = $('error');
    if (error && error.code) box.textContent = `${error.message} (${error.code})`;
    else box.textContent = error instanceof Error ? error.message : `Something went wrong: ${error}`;
    box.hidden = false;
    setStatus('');
  }

  function clearOutcome() {
    $('error').hidden = true;
    $('result').hidden = true;
    $('streams').hidden = true;
  }

  function setBusy(value) {
    busy = value;
    for (const id of ['pack', 'unpack', 'scan']) $(id).disabled = busy || !opened;
    document.body.dataset.busy = String(busy);
  }

  function offerDownload(bytes, name) {
    if (downloadUrl) URL.revokeObjectURL(downloadUrl);
    downloadUrl = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    const link = $('download');
    link.href = downloadUrl;
    link.download = name;
    link.textContent = `Download ${name} (${bytesText(bytes.length)})`;
  }

  function showFacts(info) {
    const body = $('facts').tBodies[0];
    body.replaceChildren(...factRows(info).map(([label, value]) => {
      const row = document.createElement('tr');
      for (const text of [label, value]) row.insertCell().textContent = text;
      return row;
    }));
  }

  async function showResult(title, output, outputName, stream, inspectOptions) {
    const info = await codec.run('inspect', stream.bytes, inspectOptions);
    const references = await codec.run('references', stream.part);
    $('result-title').textContent = title;
    offerDownload(output, outputName);
    showFacts(info);
    drawStrip(info.decodedSize, references);
    $('result').hidden = false;
  }

  async function timed(doing, work) {
    if (busy) return;
    clearOutcome();
    setBusy(true);
    setStatus(`${doing}…`);
    const start = performance.now();
    try {
      const done = await work();
      setStatus(`${done} in ${Math.round(performance.now() - start)} ms, ${codec.where}.`);
    } catch (error) {
      showError(error);
    } finally {
      setBusy(false);
    }
  }

  // ---- the actions ------------------------------------------------------

  function pack() {
    const smallest = $('mode').value === 'smallest';
    const { name, bytes } = opened;
    return timed(`Packing ${name} (${smallest ? 'smallest' : 'greedy'})`, async () => {
      const stream = await codec.run('pack', bytes, { smallest });
      await showResult(`${name} packed (${smallest ? 'smallest' : 'greedy'})`, stream, packedName(name),
        { bytes: stream, part: stream });
      return `Packed ${bytesText(bytes.length)} into ${bytesText(stream.length)}`;
    });
  }

  function unpack() {
    const { name, bytes } = opened;
    return timed(`Unpacking ${name}`, async () => {
      const data = await codec.run('unpack', bytes);
      await showResult(`${name} unpacked`, data, unpackedName(name), { bytes, part: bytes });
      return `Unpacked ${bytesText(bytes.length)} into ${bytesText(data.length)}`;
    });
  }

  function takeOut(found) {
    const { bytes } = opened;
    const where = { at: found.offset, size: found.decodedSize };
    return timed(`Taking out the stream at ${offsetText(found.offset)}`, async () => {
      const data = await codec.run('unpack', bytes, where);
      const part = bytes.slice(found.offset, found.offset + found.streamSize);
      await showResult(`The stream at ${offsetText(found.offset)}`, data, hex(found.offset), { bytes, part }, where);
      $('streams').hidden = false;
      return `Took out ${bytesText(data.length)} from ${offsetText(found.offset)}`;
    });
  }

  function streamRow(found) {
    const row = document.createElement('tr');
    const cells = [
      [offsetText(found.offset), ''],
      [String(found.streamSize), 'number'],
      [String(found.decodedSize), 'number'],
      [ratioText(found.streamSize, found.decodedSize), 'number'],
      [found.evidence, ''],
    ];
    for (const [text, kind] of cells) {
      const cell = row.insertCell();
      cell.textContent = text;
      cell.className = kind;
    }
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = 'Take out';
    button.dataset.offset = String(found.offset);
    button.addEventListener('click', () => takeOut(found));
    row.insertCell().append(button);
    return row;
  }

  function scan() {
    const { name, bytes } = opened;
    return timed(`Scanning ${name}`, async () => {
      const streams = await codec.run('scan', bytes);
      $('streams-title').textContent = `${name}: ${streams.length} ${streams.length === 1 ? 'stream' : 'streams'}`;
      $('streams').querySelector('tbody').replaceChildren(...streams.map(streamRow));
      $('streams').hidden = false;
      return `Found ${streams.length} in ${bytesText(bytes.length)}`;
    });
  }

  async function open(file) {
    if (!file || busy) return;
    clearOutcome();
    try {
      opened = { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) };
      $('file-facts').textContent = `${file.name}: ${bytesText(opened.bytes.length)}`;
      setStatus('Ready.');
    } catch (error) {
      opened = null;
      showError(new Error(`${file.name} cannot be read: ${error.message}`));
    }
    setBusy(false);
  }

  function acceptDrops() {
    const zone = $('drop');
    for (const type of ['dragenter', 'dragover']) {
      zone.addEventListener(type, (event) => {
        event.preventDefault();
        zone.classList.add('over');
      });
    }
    zone.addEventListener('dragleave', () => zone.classList.remove('over'));
    zone.addEventListener('drop', (event) => {
      event.preventDefault();
      zone.classList.remove('over');
      open(event.dataTransfer.files[0]);
    });
    // A file dropped beside the zone must not replace the page.
    window.addEventListener('dragover', (event) => event.preventDefault());
    window.addEventListener('drop', (event) => event.preventDefault());
  }

  async function start() {
    try {
      const rp = await createRingpack();
      window.ringpack = rp;
      codec = new Codec(rp);
      $('version').textContent = `Version ${rp.version}.`;
      $('file').addEventListener('change', (event) => open(event.target.files[0]));
      $('pack').addEventListener('click', pack);
      $('unpack').addEventListener('click', unpack);
      $('scan').addEventListener('click', scan);
      acceptDrops();
      setStatus('Open a file to begin.');
      document.body.dataset.ready = 'true';
    } catch (error) {
      showError(new Error(`The codec cannot start in this browser: ${error.message || error}`));
    }
  }

  window.addEventListener('error', (event) => showError(event.error || event.message));
  window.addEventListener('unhandledrejection', (event) => showError(event.reason));
  start();
})();
