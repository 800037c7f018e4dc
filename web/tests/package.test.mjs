// The npm package as its users get it: `npm pack` in the web build, the
// tarball installed offline into a scratch project, and a TypeScript
// consumer (consumer/) checked by tsc against the package's types and run.
//   RINGPACK_PACKAGE_DIR=build-web/web NPM=npm TSC=tsc NODE=node node --test web/tests/package.test.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { after, test } from 'node:test';

const PACKAGE_DIR = process.env.RINGPACK_PACKAGE_DIR;
const CONSUMER = join(dirname(fileURLToPath(import.meta.url)), 'consumer');
const scratch = mkdtempSync(join(tmpdir(), 'ringpack-npm-'));
after(() => rmSync(scratch, { recursive: true, force: true }));

// npm with a cache of its own, never asking the registry.
function npm(args, cwd) {
  return execFileSync(process.env.NPM, [...args, '--offline', '--cache', join(scratch, 'npm-cache'), '--no-audit',
    '--no-fund', '--loglevel=error'], { cwd, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

const [packed] = JSON.parse(npm(['pack', '--json', '--pack-destination', scratch], PACKAGE_DIR));
const version = JSON.parse(readFileSync(join(PACKAGE_DIR, 'package.json'), 'utf8')).version;
const project = join(scratch, 'project');
mkdirSync(project);
writeFileSync(join(project, 'package.json'), JSON.stringify({ name: 'consumer', private: true, type: 'module' }));
npm(['install', join(scratch, packed.filename)], project);
const installed = join(project, 'node_modules', 'ringpack');

test('the tarball holds the module, its types, the license, a README and package.json, nothing else', () => {
  assert.equal(packed.filename, `ringpack-${version}.tgz`);
  assert.deepEqual(packed.files.map((file) => file.path).sort(),
    ['LICENSE', 'README.md', 'package.json', 'ringpack.d.ts', 'ringpack.mjs']);
  assert.match(readFileSync(join(installed, 'LICENSE'), 'utf8'), /^MIT License/);
  console.log(`${packed.filename}: ${packed.size} bytes packed, ${packed.unpackedSize} unpacked, `
    + packed.files.map((file) => `${file.path} ${file.size}`).join(', '));
});

test('package.json says what the package is', () => {
  const meta = JSON.parse(readFileSync(join(installed, 'package.json'), 'utf8'));
  assert.equal(meta.name, 'ringpack');
  assert.equal(meta.license, 'MIT');
  assert.equal(meta.type, 'module');
  assert.equal(meta.types, './ringpack.d.ts');
  assert.deepEqual(meta.exports['.'], { types: './ringpack.d.ts', default: './ringpack.mjs' });
});

test('the installed package works by its name, its version the library\'s', async () => {
  const script = join(project, 'by-name.mjs');
  writeFileSync(script, `import createRingpack, { RingpackError } from 'ringpack';
const rp = await createRingpack();
const data = new TextEncoder().encode('by its name, '.repeat(100));
if (rp.unpack(rp.pack(data)).length !== data.length || rp.RingpackError !== RingpackError) process.exit(1);
console.log(rp.version);
`);
  assert.equal(execFileSync(process.env.NODE, [script], { cwd: project, encoding: 'utf8' }).trim(), version);
  const { default: createRingpack } = await import(pathToFileURL(join(installed, 'ringpack.mjs')).href);
  assert.equal((await createRingpack()).version, version);
});

test('a TypeScript consumer checks against the types and runs', () => {
  for (const file of ['consumer.mts', 'tsconfig.json']) copyFileSync(join(CONSUMER, file), join(project, file));
  execFileSync(process.env.TSC, ['-p', project], { cwd: project, encoding: 'utf8' });
  const said = execFileSync(process.env.NODE, [join(project, 'consumer.mjs')], { cwd: project, encoding: 'utf8' });
  assert.match(said, new RegExp(`^typed consumer: ringpack ${version.replaceAll('.', '\\.')}, `));
});
