// Joins the classic module and the worker's code into one script that sets
// RINGPACK_WORKER_SOURCE, which the page turns into a worker through a Blob:
// a page opened from file: may load classic scripts, but not start a worker
// from a file or import a module.
//   node make_worker_source.mjs OUTPUT INPUT...
import { readFileSync, writeFileSync } from 'node:fs';

const [output, ...inputs] = process.argv.slice(2);
const source = inputs.map((input) => readFileSync(input, 'utf8')).join('\n');
writeFileSync(output, `self.RINGPACK_WORKER_SOURCE = ${JSON.stringify(source)};\n`);
