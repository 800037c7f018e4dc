// The page: open a file, pack, unpack or scan it, see what the stream holds,
// download the result under ringtool's default name; replace the streams of
// a scanned image (or of a manifest opened with its files) by files, raise
// their rooms into their slack, give pointers and free space for moves, see
// the image as a strip and its streams' addresses under a map, and download
// the edited image with a BPS and an IPS patch, the library's edit engine
// doing every rebuild; each image keeps its edits while others are opened;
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
          this.here.then((rp) => resolve({ version: rp.version, headerModulus: rp.HEADER_MODULUS,
            classicCapacity: rp.CLASSIC_CAPACITY }),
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

    // Settles when the codec can work, with { version, headerModulus, classicCapacity }.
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
  let opened = null;        // { name, bytes }: the file the actions work on
  const projects = [];      // every image scanned or opened with a manifest, with its edits
  let project = null;       // the one the streams table shows
  let manifestWaiting = null; // a manifest whose image or files are still to be opened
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

  // An error in the page's own words, about its own controls.
  const pageError = (message, code) => Object.assign(new Error(message), code ? { code } : {});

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
    for (const input of document.querySelectorAll('#streams input, #streams select, #streams textarea, #kept button')) {
      input.disabled = busy;
    }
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

  const CLASSIC_LABEL = '“Unpack as the classic ringunpack”';

  function pack() {
    const smallest = $('mode').value === 'smallest';
    const { name, bytes } = opened;
    return timed(`Packing ${name} (${smallest ? 'smallest' : 'greedy'})`, async () => {
      let stream;
      try {
        stream = await codec.run('pack', bytes, { smallest });
      } catch (error) {
        if (error.code !== 'DST_TOO_SMALL') throw error;
        const needs = error.needed ? `needs ${bytesText(error.needed)}` : 'cannot fit';
        throw pageError(`${name}: its stream ${needs}, more than the ${bytesText(codec.facts.classicCapacity)} a stream `
          + `holds${smallest ? '' : '; the smallest stream (Packing) may fit'}`, error.code);
      }
      await showResult(`${name} packed (${smallest ? 'smallest' : 'greedy'})`, stream, packedName(name),
        { bytes: stream, part: stream });
      return `Packed ${bytesText(bytes.length)} into ${bytesText(stream.length)}`;
    });
  }

  function unpack() {
    const { name, bytes } = opened;
    const classic = $('classic').checked;
    return timed(`Unpacking ${name}${classic ? ' as ringunpack does' : ''}`, async () => {
      let data;
      try {
        data = await codec.run('unpack', bytes, { headerCheck: !classic });
      } catch (error) {
        if (!error.hint || !error.message.endsWith(error.hint)) throw error;
        throw pageError(`${error.message.slice(0, -error.hint.length)}; ${CLASSIC_LABEL} reads it as it is`, error.code);
      }
      await showResult(`${name} unpacked`, data, unpackedName(name), { bytes, part: bytes });
      return `Unpacked ${bytesText(bytes.length)} into ${bytesText(data.length)}`
        + (classic ? ', without the header check' : '');
    });
  }

  function takeOut(stream) {
    const { bytes } = project;
    const where = { at: stream.offset, size: stream.decodedSize };
    return timed(`Taking out the stream at ${offsetText(stream.offset)}`, async () => {
      const data = await codec.run('unpack', bytes, where);
      const part = bytes.slice(stream.offset, stream.offset + stream.found);
      await showResult(`The stream at ${offsetText(stream.offset)}`, data, hex(stream.offset), { bytes, part }, where);
      return `Took out ${bytesText(data.length)} from ${offsetText(stream.offset)}`;
    }, true);
  }

  // ---- an image as a project: its streams, their edits, its rebuild -----

  // game.rom: game-edited.rom, game-patched.rom; its patches game.bps, game.ips.
  function taggedName(name, tag) {
    const dot = name.lastIndexOf('.');
    return dot > 0 ? `${name.slice(0, dot)}-${tag}${name.slice(dot)}` : `${name}-${tag}`;
  }

  function patchName(name, format) {
    const dot = name.lastIndexOf('.');
    return `${dot > 0 ? name.slice(0, dot) : name}.${format}`;
  }

  const sameBytes = (a, b) => a.length === b.length && a.every((byte, i) => byte === b[i]);
  const replacedCount = (p) => p.streams.filter((stream) => stream.replacement).length;
  const streamLabel = (stream) => (stream.replacement ? stream.replacement.name : `the stream at ${offsetText(stream.offset)}`);

  // A stream as the page keeps it: where it is, its room as found (and as
  // raised), its padding, and what replaces it.
  function projectStream({ offset, room, decodedSize, evidence, pointers = [] }) {
    return { offset, found: room, room, decodedSize, evidence, slack: 0, slackValue: null, pointers,
      replacement: null, address: null, outcome: null };
  }

  // The slack after each room, up to the next stream: only the bytes
  // between the two go to the codec.
  async function measureSlack(p) {
    await Promise.all(p.streams.map(async (stream, index) => {
      const from = stream.offset + stream.found;
      const next = index + 1 < p.streams.length ? p.streams[index + 1].offset : p.bytes.length;
      const { size, value } = await codec.run('slack', p.bytes.slice(Math.min(from, next), next), 0);
      Object.assign(stream, { slack: size, slackValue: value });
    }));
  }

  function newProject(name, bytes, streams) {
    const sorted = streams.map(projectStream).sort((a, b) => a.offset - b.offset);
    return { name, bytes, streams: sorted, free: [], mapChoice: 'none', mapText: null, header: null, map: null,
      result: null, manifest: null };
  }

  // Keeps the project among those with edits, once.
  function keep(p) {
    if (!projects.includes(p)) projects.push(p);
  }

  function showKept() {
    const kept = projects.filter((p) => p !== project && replacedCount(p) > 0);
    $('kept').querySelector('ul').replaceChildren(...kept.map((p) => {
      const item = document.createElement('li');
      const button = document.createElement('button');
      button.type = 'button';
      const count = replacedCount(p);
      button.textContent = `Back to ${p.name}: ${count} ${count === 1 ? 'stream' : 'streams'} replaced`;
      button.addEventListener('click', () => resume(p));
      item.append(button);
      return item;
    }));
    $('kept').hidden = kept.length === 0;
  }

  async function resume(p) {
    if (busy) return;
    clearOutcome(false);
    opened = { name: p.name, bytes: p.bytes };
    $('file-facts').textContent = `${p.name}: ${bytesText(p.bytes.length)}, with its edits`;
    await showProject(p);
    setStatus(`Back to ${p.name}: ${replacedCount(p)} replaced.`);
    setBusy(false);
  }

  // ---- addresses under the chosen map ----

  async function chooseMap(p, choice) {
    p.mapChoice = choice;
    p.mapText = choice === 'none' ? null : (choice === 'manifest' ? p.manifestMap : choice);
    p.map = p.mapText === null ? null
      : await codec.run('mapFromText', p.mapText, p.bytes.length, p.header === null ? {} : { header: p.header });
    await Promise.all(p.streams.map(async (stream) => {
      const address = p.map ? await codec.run('addressOf', p.map, stream.offset) : null;
      stream.address = address === null ? null : await codec.run('addressText', p.map, address);
    }));
  }

  function mapFacts(p) {
    if (!p.map) return '';
    const header = p.map.header ? `after a ${p.map.header}-byte copier header` : 'with no copier header';
    const why = p.header !== null ? 'as the manifest states' : 'as the image\'s size says';
    return `${p.mapText}, ${header} (${why}).`;
  }

  // ---- the strip of the whole image ----

  function drawImageStrip(p) {
    const canvas = $('image-strip');
    const context = canvas.getContext('2d');
    const style = getComputedStyle(document.documentElement);
    const colour = (name) => style.getPropertyValue(`--${name}`).trim();
    const outcomes = p.result ? p.result.outcomes : null;
    const size = Math.max(p.result ? p.result.image.length : p.bytes.length, 1);
    const x = (offset) => Math.floor(offset / size * canvas.width);
    const paint = (name, from, bytes) => {
      if (bytes <= 0) return;
      context.fillStyle = colour(name);
      context.fillRect(x(from), 0, Math.max(x(from + bytes) - x(from), 1), canvas.height);
    };
    context.fillStyle = colour('line');
    context.fillRect(0, 0, canvas.width, canvas.height);
    for (const range of p.free) paint('free', range.offset, range.size);
    let moved = 0;
    let slack = 0;
    p.streams.forEach((stream, index) => {
      const outcome = outcomes && outcomes[index];
      paint('slack', stream.offset + stream.room, stream.slack - (stream.room - stream.found));
      slack += Math.max(stream.slack - (stream.room - stream.found), 0);
      if (outcome && outcome.moved) {
        moved += 1;
        paint('free', stream.offset, stream.room);
        paint('moved', outcome.to, outcome.streamSize);
        return;
      }
      const used = outcome ? outcome.streamSize : stream.found;
      paint('left', stream.offset, stream.room);
      paint('stream', stream.offset, used);
    });
    const free = p.free.reduce((sum, range) => sum + range.size, 0);
    Object.assign(canvas.dataset, { size: String(size), streams: String(p.streams.length), slack: String(slack),
      free: String(free), moved: String(moved) });
    $('image-strip-text').textContent = `${bytesText(size)}: ${p.streams.length} `
      + `${p.streams.length === 1 ? 'stream' : 'streams'}, ${bytesText(slack)} of slack, ${bytesText(free)} declared free`
      + (moved ? `, ${moved} moved` : '') + '.';
  }

  // ---- the table ----

  const slackText = (stream) => (stream.slack ? `${stream.slack} × 0x${stream.slackValue.toString(16).toUpperCase().padStart(2, '0')}` : '0');

  function roomCell(cell, p, stream) {
    if (!stream.replacement) {
      cell.textContent = String(stream.found);
      return;
    }
    const input = document.createElement('input');
    input.type = 'number';
    input.min = String(stream.found);
    input.max = String(stream.found + stream.slack);
    input.value = String(stream.room);
    input.dataset.offset = String(stream.offset);
    input.setAttribute('aria-label', `The room of the stream at ${offsetText(stream.offset)}, up to ${stream.found + stream.slack} `
      + 'with its slack');
    input.addEventListener('change', () => raiseRoom(p, stream, input));
    cell.append(input);
  }

  function editText(stream) {
    if (!stream.replacement) return '';
    return stream.outcome ? `${stream.replacement.name} ${stream.outcome.text}` : stream.replacement.name;
  }

  function streamRow(p, stream) {
    const row = document.createElement('tr');
    row.dataset.offset = String(stream.offset);
    const ratio = stream.decodedSize ? ratioText(stream.found, stream.decodedSize) : '-';
    const cells = [
      [offsetText(stream.offset), ''],
      [stream.address === null ? '–' : stream.address, 'address'],
      [String(stream.found), 'number'],
      [String(stream.decodedSize || '-'), 'number'],
      [ratio, 'number'],
      [stream.evidence || '', ''],
      [slackText(stream), 'number slack'],
    ];
    for (const [text, kind] of cells) {
      const cell = row.insertCell();
      cell.textContent = text;
      cell.className = kind;
    }
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = 'Take out';
    button.dataset.offset = String(stream.offset);
    button.addEventListener('click', () => takeOut(stream));
    const chooser = document.createElement('label');
    chooser.className = 'replace';
    chooser.textContent = 'Replace…';
    const input = document.createElement('input');
    input.type = 'file';
    input.dataset.offset = String(stream.offset);
    input.setAttribute('aria-label', `Replace the stream at ${offsetText(stream.offset)} by a file`);
    input.addEventListener('change', () => {
      if (input.files[0]) replace(p, stream, input.files[0]);
      input.value = '';
    });
    chooser.append(input);
    row.insertCell().append(button, ' ', chooser);
    const room = row.insertCell();
    room.className = 'number room';
    roomCell(room, p, stream);
    const edit = row.insertCell();
    edit.className = 'edit';
    edit.textContent = editText(stream);
    if (stream.outcome) {
      Object.assign(edit.dataset, { used: String(stream.outcome.streamSize), room: String(stream.outcome.room) });
    }
    return row;
  }

  function showTable(p) {
    const count = p.streams.length;
    $('streams-title').textContent = `${p.name}: ${count} ${count === 1 ? 'stream' : 'streams'}`
      + (p.manifest ? ` (from ${p.manifest})` : '');
    $('streams').querySelector('tbody').replaceChildren(...p.streams.map((stream) => streamRow(p, stream)));
    $('map-facts').textContent = mapFacts(p);
    $('free').value = p.free.map((range) => `${hex(range.offset)}+${range.size}`).join(', ');
    $('pointers').value = p.streams.filter((stream) => stream.pointers.length)
      .map((stream) => `${hex(stream.offset)}: `
        + stream.pointers.map((pointer) => `${hex(pointer.offset)} ${pointer.format}`).join(', ')).join('\n');
    drawImageStrip(p);
  }

  async function showProject(p) {
    project = p;
    keep(p);
    const select = $('map');
    for (const option of [...select.options]) if (option.value === 'manifest') option.remove();
    if (p.manifestMap) select.add(new Option(`${p.manifestMap} (the manifest's)`, 'manifest'));
    select.value = p.mapChoice;
    showTable(p);
    $('streams').hidden = false;
    if (p.result) showEdits(p);
    else $('edited').hidden = true;
    showKept();
  }

  // ---- the rebuild: the library's engine, every stream listed ----

  function rebuildStreams(p) {
    return p.streams.map((stream) => {
      const entry = { offset: stream.offset, room: stream.room, pointers: stream.pointers };
      if (stream.decodedSize >= codec.facts.headerModulus) entry.decodedSize = stream.decodedSize;
      if (stream.replacement) entry.data = stream.replacement.data;
      else entry.keep = true;
      return entry;
    });
  }

  // The engine's words for each stream that failed, named as the page
  // names it, with the control that would help.
  function rebuildError(p, error) {
    const misfit = (m) => {
      const stream = p.streams[m.stream];
      const reach = stream.found + stream.slack;
      const help = stream.slack && m.needed <= reach && stream.replacement
        ? `; raise its room in the room column (up to ${reach})`
        : (stream.pointers.length ? '' : '; with its pointers and free space given it may move');
      return `${streamLabel(stream)} ${m.text}${help}`;
    };
    if (error.misfits) return pageError(error.misfits.map(misfit).join('\n'), error.code);
    // A pointer or free range the page passed on as it was typed: named as the page's fields name it.
    const words = error.message.slice(error.message.indexOf(' ') + 1);
    const pointer = /^streams\[(\d+)\]\.pointers\[(\d+)\]\.(\w+)$/.exec(error.argument || '');
    if (pointer) {
      return pageError(`Pointers of ${streamLabel(p.streams[pointer[1]])}: the ${pointer[3]} of its pointer `
        + `${Number(pointer[2]) + 1} ${words}`, error.code);
    }
    if (error.refused) {
      return pageError(error.refused.map((r) => `${streamLabel(p.streams[r.stream])}: ${r.text}`).join('\n'), error.code);
    }
    const free = /^free\[(\d+)\](?:\.(\w+))?$/.exec(error.argument || '');
    if (free) return pageError(`Free space, range ${Number(free[1]) + 1}: ${free[2] ? `its ${free[2]} ` : ''}${words}`, error.code);
    return error;
  }

  async function rebuildProject(p) {
    if (replacedCount(p) === 0) {
      p.result = null;
      for (const stream of p.streams) stream.outcome = null;
      return;
    }
    let result;
    try {
      result = await codec.run('rebuild', p.bytes, rebuildStreams(p), { map: p.map, free: p.free });
    } catch (error) {
      throw rebuildError(p, error);
    }
    const [bps, ips] = await Promise.all([codec.run('makePatch', p.bytes, result.image, { name: p.name }),
      codec.run('makePatch', p.bytes, result.image, { format: 'ips' }).catch((error) => error)]);
    p.result = { image: result.image, outcomes: result.outcomes, bps, ips };
    p.streams.forEach((stream, index) => {
      stream.outcome = stream.replacement ? result.outcomes[index] : null;
    });
  }

  function showEdits(p) {
    const { image, bps, ips, outcomes } = p.result;
    offerDownload('edited-image', image, taggedName(p.name, 'edited'), 'Download the edited image,');
    offerDownload('edited-patch', bps, patchName(p.name, 'bps'), 'Download the BPS patch,');
    const ipsLine = $('edited-ips-line');
    if (ips instanceof Uint8Array) {
      offerDownload('edited-ips', ips, patchName(p.name, 'ips'), 'Download the IPS patch,');
      ipsLine.hidden = false;
    } else {
      ipsLine.hidden = true;
    }
    const written = outcomes.filter((outcome, index) => p.streams[index].replacement && outcome.written !== 'original').length;
    const moved = outcomes.filter((outcome) => outcome.moved).length;
    $('edited-summary').textContent = `${written} of ${replacedCount(p)} replaced streams written`
      + (moved ? `, ${moved} moved` : '') + (ips instanceof Uint8Array ? '' : '; no IPS patch: it is for images of 16 MiB at the most')
      + '.';
    $('edited').hidden = false;
  }

  // A change to the project, rebuilt at once: undone where the rebuild fails.
  async function edited(p, change, undo) {
    change();
    try {
      await rebuildProject(p);
    } catch (error) {
      undo();
      await rebuildProject(p).catch(() => {});
      throw error;
    } finally {
      showTable(p);
      showKept();
    }
    if (p.result) showEdits(p);
    else $('edited').hidden = true;
  }

  function replace(p, stream, file) {
    return timed(`Replacing the stream at ${offsetText(stream.offset)} by ${file.name}`, async () => {
      const data = new Uint8Array(await file.arrayBuffer());
      const before = { replacement: stream.replacement, room: stream.room };
      await edited(p, () => Object.assign(stream, { replacement: { name: file.name, data } }),
        () => Object.assign(stream, before));
      return `Replaced the stream at ${offsetText(stream.offset)}: ${editText(stream)}`;
    }, true);
  }

  function raiseRoom(p, stream, input) {
    const typed = input.value;
    const room = Number(typed);
    const most = stream.found + stream.slack;
    return timed(`Giving the stream at ${offsetText(stream.offset)} a room of ${typed}`, async () => {
      if (!typed || !Number.isInteger(room) || room < stream.found || room > most) {
        input.value = String(stream.room);
        throw pageError(`The room of the stream at ${offsetText(stream.offset)} goes from ${stream.found} (as found) to `
          + `${most} (with its slack), not ${typed || 'nothing'}`);
      }
      const before = stream.room;
      await edited(p, () => { stream.room = room; }, () => { stream.room = before; });
      return `The stream at ${offsetText(stream.offset)} has a room of ${room}: ${editText(stream)}`;
    }, true);
  }

  // ---- pointers and free space, as the page takes them ----

  function offsetIn(text, what) {
    const trimmed = text.trim();
    if (/^0x[0-9a-f]+$/i.test(trimmed) || /^[0-9]+$/.test(trimmed)) return Number(trimmed);
    throw pageError(`${what}: ${JSON.stringify(trimmed)} is not an offset (decimal, or hexadecimal after 0x)`);
  }

  function freeFrom(text) {
    if (!text.trim()) return [];
    return text.split(',').map((part) => {
      const [offset, size, extra] = part.split('+');
      if (size === undefined || extra !== undefined) {
        throw pageError(`Free space: ${JSON.stringify(part.trim())} is not offset+size`);
      }
      return { offset: offsetIn(offset, 'Free space'), size: offsetIn(size, 'Free space') };
    });
  }

  function pointersFrom(p, text) {
    const found = new Map();
    text.split('\n').forEach((line, index) => {
      if (!line.trim()) return;
      const where = `Pointers, line ${index + 1}`;
      const [offset, list, extra] = line.split(':');
      if (list === undefined || extra !== undefined) throw pageError(`${where}: a stream's offset, a colon, then its pointers`);
      const stream = p.streams.find((s) => s.offset === offsetIn(offset, where));
      if (!stream) throw pageError(`${where}: no stream of the table is at ${offset.trim()}`);
      found.set(stream, list.split(',').filter((part) => part.trim()).map((part) => {
        const [at, format, more] = part.trim().split(/\s+/);
        if (!format || more !== undefined) throw pageError(`${where}: ${JSON.stringify(part.trim())} is not an offset and a format`);
        return { offset: offsetIn(at, where), format };
      }));
    });
    return found;
  }

  function setMoves() {
    const p = project;
    return timed('Taking the pointers and free space', async () => {
      const free = freeFrom($('free').value);
      const pointers = pointersFrom(p, $('pointers').value);
      const before = { free: p.free, pointers: p.streams.map((stream) => stream.pointers) };
      await edited(p, () => {
        p.free = free;
        for (const stream of p.streams) stream.pointers = pointers.get(stream) || [];
      }, () => {
        p.free = before.free;
        p.streams.forEach((stream, index) => { stream.pointers = before.pointers[index]; });
      });
      return `${free.length} free ${free.length === 1 ? 'range' : 'ranges'}, pointers of ${pointers.size} `
        + `${pointers.size === 1 ? 'stream' : 'streams'}`;
    }, true);
  }

  function setMap() {
    const p = project;
    return timed(`Addresses: ${$('map').value}`, async () => {
      await chooseMap(p, $('map').value);
      await edited(p, () => {}, () => {});
      return p.map ? `Addresses under ${p.mapText}` : 'File offsets only';
    }, true);
  }

  // ---- a patch received, applied to the file opened -----------------------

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
      offerDownload('patched-image', image, taggedName(name, 'patched'), 'Download the patched image,');
      $('patch-facts').textContent = patchFacts(file.name, info);
      $('patched').hidden = false;
      return `Applied ${file.name} to ${name}: ${bytesText(image.length)}`;
    });
  }

  // The image opened again, with the edits it had: the same name and bytes.
  const projectOf = (name, bytes) => projects.find((p) => p.name === name && sameBytes(p.bytes, bytes));

  function scan() {
    const { name, bytes } = opened;
    const earlier = projectOf(name, bytes);
    if (earlier && replacedCount(earlier) > 0) return resume(earlier);
    return timed(`Scanning ${name}`, async () => {
      const found = await codec.run('scan', bytes);
      const p = newProject(name, bytes, found.map((stream) => ({ offset: stream.offset, room: stream.streamSize,
        decodedSize: stream.decodedSize, evidence: stream.evidence })));
      await measureSlack(p);
      if (earlier) projects.splice(projects.indexOf(earlier), 1);
      await showProject(p);
      return `Found ${found.length} in ${bytesText(bytes.length)}`;
    });
  }

  // ---- a manifest and the files it names ----

  const baseName = (path) => path.split(/[\\/]/).pop();

  function manifestMapText(map) {
    if (map === undefined || map === null) return null;
    if (typeof map === 'string') return map;
    const hexOf = (value) => `0x${Number(value).toString(16)}`;
    if (map.kind === 'banked') return `banked:${hexOf(map.bank_size)}:${hexOf(map.window)}:${hexOf(map.first_bank)}`;
    if (map.kind === 'linear') return `linear:${hexOf(map.base)}`;
    throw pageError(`the manifest's map ${JSON.stringify(map)} is neither a name nor a banked or linear map`);
  }

  // The manifest's first image, as the page works on it: its streams with
  // their rooms, slack, pointers; its free space, map and header.
  function readManifest(name, textOfIt) {
    let manifest;
    try {
      manifest = JSON.parse(textOfIt);
    } catch (error) {
      throw pageError(`${name} is not a manifest: ${error.message}`);
    }
    if (!manifest || ![1, 2].includes(manifest.version) || !Array.isArray(manifest.images) || !manifest.images.length) {
      throw pageError(`${name} is not a manifest of version 1 or 2 with an image`);
    }
    const [image] = manifest.images;
    const whole = (value) => Number.isSafeInteger(value) && value >= 0;
    if (typeof image.image !== 'string' || !Array.isArray(image.streams)
      || !image.streams.every((stream) => whole(stream.offset) && whole(stream.room) && typeof stream.file === 'string')) {
      throw pageError(`${name}: its image needs a name and streams, each with its offset, room and file`);
    }
    return {
      name,
      image: baseName(image.image),
      size: image.size,
      sha256: image.sha256,
      mapText: manifestMapText(image.map),
      header: image.header === undefined ? null : image.header,
      free: (image.free || []).map(({ offset, size }) => ({ offset, size })),
      streams: image.streams.map((stream) => ({ offset: stream.offset, room: stream.room,
        decodedSize: stream.decoded_size || 0, evidence: stream.evidence, file: baseName(stream.file),
        pointers: (stream.pointers || []).map(({ offset, format }) => ({ offset, format })) })),
      others: manifest.images.length - 1,
      files: new Map(),
    };
  }

  const missingFiles = (m) => [m.image, ...m.streams.map((stream) => stream.file)].filter((file) => !m.files.has(file));

  async function sha256(bytes) {
    if (!(self.crypto && crypto.subtle)) return null;
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
    return [...digest].map((byte) => byte.toString(16).padStart(2, '0')).join('');
  }

  async function projectOfManifest(m) {
    const bytes = m.files.get(m.image);
    if (m.size !== undefined && bytes.length !== m.size) {
      throw pageError(`${m.image} has ${bytesText(bytes.length)}, not the ${m.size} the manifest was made from: another image`);
    }
    const digest = await sha256(bytes);
    if (digest && m.sha256 && digest !== m.sha256) {
      throw pageError(`${m.image} is not the image the manifest was made from: its SHA-256 differs`);
    }
    const p = newProject(m.image, bytes, m.streams);
    p.manifest = m.name;
    p.free = m.free;
    p.header = m.header;
    p.manifestMap = m.mapText;
    await measureSlack(p);
    p.streams.forEach((stream, index) => {
      const data = m.files.get(m.streams[index].file);
      stream.replacement = { name: m.streams[index].file, data };
    });
    if (m.mapText) await chooseMap(p, 'manifest');
    return p;
  }

  function manifestFacts(m) {
    const missing = missingFiles(m);
    const others = m.others ? ` It lists ${m.others} more ${m.others === 1 ? 'image' : 'images'}: the page edits the first.` : '';
    if (!missing.length) return `${m.name}: ${m.image} and its ${m.streams.length} files.${others}`;
    return `${m.name} names ${missing.length} ${missing.length === 1 ? 'file' : 'files'} not opened yet: `
      + `${missing.join(', ')}. Open ${missing.length === 1 ? 'it' : 'them'} (several at once) to go on.${others}`;
  }

  async function takeManifestFiles(files) {
    const m = manifestWaiting;
    for (const file of files) {
      if (m.image === file.name || m.streams.some((stream) => stream.file === file.name)) {
        m.files.set(file.name, new Uint8Array(await file.arrayBuffer()));
      }
    }
    $('manifest-facts').textContent = manifestFacts(m);
    $('manifest-facts').hidden = false;
    if (missingFiles(m).length) return `Waiting for the files ${m.name} names`;
    manifestWaiting = null;
    const p = await projectOfManifest(m);
    opened = { name: p.name, bytes: p.bytes };
    $('file-facts').textContent = `${p.name}: ${bytesText(p.bytes.length)}, from ${m.name}`;
    await edited(p, () => {}, () => {});
    await showProject(p);
    return `Opened ${m.name}: ${p.streams.length} streams of ${p.name}`;
  }

  async function openManifest(manifestFile, files) {
    manifestWaiting = readManifest(manifestFile.name, await manifestFile.text());
    return takeManifestFiles(files);
  }

  const isManifest = (file) => /\.json$/i.test(file.name);

  function open(fileList) {
    const files = [...(fileList || [])];
    if (!files.length || busy) return;
    const manifestFile = files.find(isManifest);
    const waitedFor = manifestWaiting && files.every((file) => missingFiles(manifestWaiting).includes(file.name));
    if (manifestFile || waitedFor) {
      return timed(`Opening ${files.map((file) => file.name).join(', ')}`, () => (manifestFile
        ? openManifest(manifestFile, files.filter((file) => file !== manifestFile)) : takeManifestFiles(files)));
    }
    return openFile(files[0]);
  }

  async function openFile(file) {
    clearOutcome(false);
    $('manifest-facts').hidden = true;
    manifestWaiting = null;
    try {
      opened = { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) };
      const kept = projects.filter((p) => replacedCount(p) > 0).length;
      $('file-facts').textContent = `${file.name}: ${bytesText(opened.bytes.length)}`;
      setStatus(kept ? `Ready; the edits of ${kept} ${kept === 1 ? 'image are' : 'images are'} kept below.` : 'Ready.');
    } catch (error) {
      opened = null;
      showError(new Error(`${file.name} cannot be read: ${error.message}`));
    }
    project = null;
    showKept();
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
      open(event.dataTransfer.files);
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
      $('file').addEventListener('change', (event) => {
        open(event.target.files);
        event.target.value = '';
      });
      $('pack').addEventListener('click', pack);
      $('unpack').addEventListener('click', unpack);
      $('scan').addEventListener('click', scan);
      $('map').addEventListener('change', setMap);
      $('free').addEventListener('change', setMoves);
      $('pointers').addEventListener('change', setMoves);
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
