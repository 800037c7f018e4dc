// The page: open a file, pack, unpack or scan it, see what the stream holds,
// download the result under ringtool's default name; replace the streams of
// a scanned image by files and download the edited image and a BPS patch;
// apply a BPS or IPS patch to the file and download the patched image.
// The codec's work runs in a worker so that a large file never freezes the
// tab; where the browser refuses the page a worker, it runs here between
// repaints instead.
'use strict';

(function page() {
  const PACKED_SUFFIX = '.rpk';
  const UNPACKED_SUFFIX = '.out';
  const STRIP_COLUMNS = 960;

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
    return `, as the header states it (modulo ${codec.facts.headerModulus})`;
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

  // The codec's script (RINGPACK_SOURCES.codec, which ringpack_codec.js
  // sets) as a blob: URL, from which the worker or the page loads it.
  function sourceUrl(...parts) {
    return URL.createObjectURL(new Blob(parts, { type: 'text/javascript' }));
  }

  // The codec here on the page, for a browser that refuses a worker.
  function codecHere() {
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = sourceUrl(self.RINGPACK_SOURCES.codec);
      script.onload = () => createRingpack().then(resolve, reject);
      script.onerror = () => reject(new Error('the codec\'s script did not load'));
      document.head.append(script);
    });
  }

  // Runs the calls of the codec in a worker made once, which compiles the
  // module once; where the browser refuses the page a worker, it runs them
  // here between repaints instead. ready() settles when the codec can work.
  class Codec {
    constructor() {
      this.waiting = new Map();
      this.nextId = 1;
      this.here = null;
      this.worker = null;
      this.started = new Promise((resolve) => {
        this.startedHere = () => {
          this.here = codecHere();
          this.here.then((rp) => resolve({ version: rp.version, headerModulus: rp.HEADER_MODULUS }),
            (error) => resolve(Promise.reject(error)));
        };
        if (typeof Worker === 'undefined') return this.startedHere();
        try {
          this.worker = new Worker(sourceUrl(self.RINGPACK_SOURCES.codec, '\n', self.RINGPACK_SOURCES.worker));
        } catch {
          return this.startedHere();
        }
        this.worker.onmessage = (event) => {
          if ('ready' in event.data) resolve(event.data.ready);
          else if ('failed' in event.data) this.fallBack();
          else this.answered(event.data);
        };
        // A worker that fails to start or breaks down hands its work back here.
        this.worker.onerror = (event) => {
          event.preventDefault();
          this.fallBack();
        };
      });
    }

    // Settles when the codec can work, with { version, headerModulus }.
    async ready() {
      this.facts = await this.started;
      return this.facts;
    }

    fallBack() {
      if (!this.worker) return;
      this.worker.terminate();
      this.worker = null;
      if (!this.here) this.startedHere();
      const lost = [...this.waiting.values()];
      this.waiting.clear();
      for (const job of lost) this.runHere(job.op, job.args).then(job.resolve, job.reject);
    }

    get where() {
      return this.worker ? 'in a worker' : 'on the page';
    }

    answered({ id, result, error }) {
      const job = this.waiting.get(id);
      if (!job) return;
      this.waiting.delete(id);
      if (error) {
        const { code, message, ...details } = error;
        job.reject(Object.assign(new Error(message), { code }, details));
      } else {
        job.resolve(result);
      }
    }

    // After a repaint, so that the page shows what it is doing first.
    runHere(op, args) {
      return new Promise((resolve) => setTimeout(resolve, 0)).then(() => this.here).then((rp) => rp[op](...args));
    }

    run(op, ...args) {
      if (!this.worker) return this.runHere(op, args);
      return new Promise((resolve, reject) => {
        const id = this.nextId++;
        this.waiting.set(id, { op, args, resolve, reject });
        this.worker.postMessage({ id, op, args });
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
    // Longer copies in a darker blue, from this stream's shortest copies
    // (light) to its longest (dark).
    const shortest = references.reduce((least, { length }) => Math.min(least, length), Infinity);
    const longest = references.reduce((most, { length }) => Math.max(most, length), 0);
    const span = Math.max(longest - shortest, 1);
    for (let column = 0; column < strip.count; ++column) {
      const bytes = Math.min(strip.perColumn, decodedSize - column * strip.perColumn);
      const copiedShare = strip.copied[column] / bytes;
      const meanLength = strip.copied[column] ? strip.lengths[column] / strip.copied[column] : 0;
      const x = column * width;
      const copiedHeight = Math.round(canvas.height * copiedShare);
      const lightness = 72 - 44 * ((meanLength - shortest) / span);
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
  let scanned = null;       // { name, bytes, streams }: the image as scanned, never changed
  const edits = new Map();  // offset of a stream -> { found, name, data, used }: its replacement
  const downloads = {};     // link id -> its object URL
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

  // Before an action: its earlier outcome goes, but the list of streams
  // stays for the actions on a stream.
  function clearOutcome(keepStreams) {
    $('error').hidden = true;
    $('result').hidden = true;
    $('patched').hidden = true;
    if (!keepStreams) {
      $('streams').hidden = true;
      $('edited').hidden = true;
    }
  }

  function setBusy(value) {
    busy = value;
    for (const id of ['pack', 'unpack', 'scan', 'patch']) $(id).disabled = busy || !opened;
    for (const input of document.querySelectorAll('#streams input[type=file]')) input.disabled = busy;
    document.body.dataset.busy = String(busy);
  }

  function offerDownload(id, bytes, name, text) {
    if (downloads[id]) URL.revokeObjectURL(downloads[id]);
    downloads[id] = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    const link = $(id);
    link.href = downloads[id];
    link.download = name;
    link.textContent = `${text} ${name} (${bytesText(bytes.length)})`;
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
    const [info, references] = await Promise.all([codec.run('inspect', stream.bytes, inspectOptions),
      codec.run('references', stream.part)]);
    $('result-title').textContent = title;
    offerDownload('download', output, outputName, 'Download');
    showFacts(info);
    drawStrip(info.decodedSize, references);
    $('result').hidden = false;
  }

  async function timed(doing, work, keepStreams = false) {
    if (busy) return;
    clearOutcome(keepStreams);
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
    const classic = $('classic').checked;
    return timed(`Unpacking ${name}${classic ? ' as ringunpack does' : ''}`, async () => {
      const data = await codec.run('unpack', bytes, { headerCheck: !classic });
      await showResult(`${name} unpacked`, data, unpackedName(name), { bytes, part: bytes });
      return `Unpacked ${bytesText(bytes.length)} into ${bytesText(data.length)}`
        + (classic ? ', without the header check' : '');
    });
  }

  function takeOut(found) {
    const { bytes } = scanned;
    const where = { at: found.offset, size: found.decodedSize };
    return timed(`Taking out the stream at ${offsetText(found.offset)}`, async () => {
      const data = await codec.run('unpack', bytes, where);
      const part = bytes.slice(found.offset, found.offset + found.streamSize);
      await showResult(`The stream at ${offsetText(found.offset)}`, data, hex(found.offset), { bytes, part }, where);
      return `Took out ${bytesText(data.length)} from ${offsetText(found.offset)}`;
    }, true);
  }

  // ---- replacing streams: the scanned image with every edit, and its patch

  function editedName(name) {
    const dot = name.lastIndexOf('.');
    return dot > 0 ? `${name.slice(0, dot)}-edited${name.slice(dot)}` : `${name}-edited`;
  }

  function patchName(name) {
    const dot = name.lastIndexOf('.');
    return `${dot > 0 ? name.slice(0, dot) : name}.bps`;
  }

  // The scanned image with each edit packed into its stream's room as scan
  // found it, so that a room never shrinks to an earlier edit's stream; the
  // rest of each room keeps the scanned image's bytes.
  async function rebuilt() {
    let image = scanned.bytes;
    for (const [offset, edit] of [...edits].sort(([a], [b]) => a - b)) {
      image = await codec.run('insert', image, edit.data, { at: offset, room: edit.found.streamSize });
      edit.used = (await codec.run('inspect', image, { at: offset, size: edit.data.length })).streamSize;
    }
    return image;
  }

  function roomText(edit) {
    const room = edit.found.streamSize;
    return `${edit.name}: ${edit.used} of its ${bytesText(room)} used, ${room - edit.used} left`;
  }

  function showEdits(image, patch) {
    for (const row of $('streams').querySelector('tbody').rows) {
      const edit = edits.get(Number(row.dataset.offset));
      const cell = row.cells[row.cells.length - 1];
      cell.textContent = edit ? roomText(edit) : '';
      if (edit) Object.assign(cell.dataset, { used: String(edit.used), room: String(edit.found.streamSize) });
    }
    offerDownload('edited-image', image, editedName(scanned.name), 'Download the edited image,');
    offerDownload('edited-patch', patch, patchName(scanned.name), 'Download the BPS patch,');
    $('edited').hidden = false;
  }

  function replace(found, file) {
    return timed(`Replacing the stream at ${offsetText(found.offset)} by ${file.name}`, async () => {
      const data = new Uint8Array(await file.arrayBuffer());
      const earlier = edits.get(found.offset);
      edits.set(found.offset, { found, name: file.name, data, used: 0 });
      let image;
      try {
        image = await rebuilt();
      } catch (error) {
        if (earlier) edits.set(found.offset, earlier);
        else edits.delete(found.offset);
        throw error;
      }
      const patch = await codec.run('makePatch', scanned.bytes, image);
      showEdits(image, patch);
      return `Replaced the stream at ${offsetText(found.offset)}: ${roomText(edits.get(found.offset))}`;
    }, true);
  }

  function streamRow(found) {
    const row = document.createElement('tr');
    row.dataset.offset = String(found.offset);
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
    const chooser = document.createElement('label');
    chooser.className = 'replace';
    chooser.textContent = 'Replace…';
    const input = document.createElement('input');
    input.type = 'file';
    input.dataset.offset = String(found.offset);
    input.setAttribute('aria-label', `Replace the stream at ${offsetText(found.offset)} by a file`);
    input.addEventListener('change', () => {
      if (input.files[0]) replace(found, input.files[0]);
      input.value = '';
    });
    chooser.append(input);
    row.insertCell().append(button, ' ', chooser);
    row.insertCell().className = 'edit';
    return row;
  }

  // ---- a patch received, applied to the file opened -----------------------

  function patchedName(name) {
    const dot = name.lastIndexOf('.');
    return dot > 0 ? `${name.slice(0, dot)}-patched${name.slice(dot)}` : `${name}-patched`;
  }

  function patchFacts(name, info) {
    const kind = info.format.toUpperCase();
    if (info.format === 'bps') {
      return `${name}: a ${kind} patch of ${info.records} actions, from an image of ${bytesText(info.sourceSize)} to one of `
        + `${bytesText(info.targetSize)}; it checks the image's CRC-32 and the one it makes.`;
    }
    return `${name}: an ${kind} patch of ${info.records} records; IPS has no checksum and applies to any file.`;
  }

  function applyPatch(file) {
    const { name, bytes } = opened;
    return timed(`Applying ${file.name} to ${name}`, async () => {
      const patch = new Uint8Array(await file.arrayBuffer());
      const info = await codec.run('describePatch', patch);
      const image = await codec.run('applyPatch', patch, bytes);
      offerDownload('patched-image', image, patchedName(name), 'Download the patched image,');
      $('patch-facts').textContent = patchFacts(file.name, info);
      $('patched').hidden = false;
      return `Applied ${file.name} to ${name}: ${bytesText(image.length)}`;
    });
  }

  function scan() {
    const { name, bytes } = opened;
    return timed(`Scanning ${name}`, async () => {
      const streams = await codec.run('scan', bytes);
      scanned = { name, bytes, streams };
      edits.clear();
      $('streams-title').textContent = `${name}: ${streams.length} ${streams.length === 1 ? 'stream' : 'streams'}`;
      $('streams').querySelector('tbody').replaceChildren(...streams.map(streamRow));
      $('streams').hidden = false;
      return `Found ${streams.length} in ${bytesText(bytes.length)}`;
    });
  }

  async function open(file) {
    if (!file || busy) return;
    clearOutcome(false);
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
      codec = new Codec();
      const { version } = await codec.ready();
      $('version').textContent = `Version ${version}.`;
      $('file').addEventListener('change', (event) => open(event.target.files[0]));
      $('pack').addEventListener('click', pack);
      $('unpack').addEventListener('click', unpack);
      $('scan').addEventListener('click', scan);
      $('patch').addEventListener('change', (event) => {
        const [file] = event.target.files;
        event.target.value = '';
        if (file) applyPatch(file);
      });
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
