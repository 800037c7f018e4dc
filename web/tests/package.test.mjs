// The npm package as its users get it: `npm pack` in the web build, the
// tarball installed offline into a scratch ES module project and into a
// CommonJS one, used from JavaScript (import and require) and from
// TypeScript in both (consumer/, consumer-cjs/: checked by tsc against the
// package's types, then run); and the linters package authors run,
// publint --strict and arethetypeswrong, where PUBLINT and ATTW name them.
//   RINGPACK_PACKAGE_DIR=build-web/web NPM=npm TSC=tsc NODE=node [PUBLINT=publint ATTW=attw]
//     node --test web/tests/package.test.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { after, test } from 'node:test';

const PACKAGE_DIR = process.env.RINGPACK_PACKAGE_DIR;
const CONSUMER = join(dirname(fileURLToPath(import.meta.url)), 'consumer');
const COMMONJS_CONSUMER = join(dirname(fileURLToPath(import.meta.url)), 'consumer-cjs');
const scratch = mkdtempSync(join(tmpdir(), 'ringpack-npm-'));
after(() => rmSync(scratch, { recursive: true, force: true }));

// npm with a cache of its own, never asking the registry.
function npm(args, cwd) {
  return execFileSync(process.env.NPM, [...args, '--offline', '--cache', join(scratch, 'npm-cache'), '--no-audit',
    '--no-fund', '--loglevel=error'], { cwd, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

const [packed] = JSON.parse(npm(['pack', '--json', '--pack-destination', scratch], PACKAGE_DIR));
const version = JSON.parse(readFileSync(join(PACKAGE_DIR, 'package.json'), 'utf8')).version;
const tarball = join(scratch, packed.filename);
// A scratch project with the package installed; `type` as its package.json says.
function projectWithThePackage(name, type) {
  const folder = join(scratch, name);
  mkdirSync(folder);
  writeFileSync(join(folder, 'package.json'), JSON.stringify({ name, private: true, ...(type && { type }) }));
  npm(['install', tarball], folder);
  return folder;
}
const project = projectWithThePackage('project', 'module');
const commonJsProject = projectWithThePackage('commonjs-project', null);
const installed = join(project, 'node_modules', 'ringpack');

test('the tarball holds the module, its types, the license, a README and package.json, nothing else', () => {
  assert.equal(packed.filename, `ringpack-${version}.tgz`);
  assert.deepEqual(packed.files.map((file) => file.path).sort(),
    ['LICENSE', 'README.md', 'package.json', 'ringpack.cjs', 'ringpack.d.cts', 'ringpack.d.ts', 'ringpack.mjs']);
  assert.match(readFileSync(join(installed, 'LICENSE'), 'utf8'), /^MIT License/);
  console.log(`${packed.filename}: ${packed.size} bytes packed, ${packed.unpackedSize} unpacked, `
    + packed.files.map((file) => `${file.path} ${file.size}`).join(', '));
});

test('package.json says what the package is', () => {
  const meta = JSON.parse(readFileSync(join(installed, 'package.json'), 'utf8'));
  assert.equal(meta.name, 'ringpack');
  assert.equal(meta.license, 'MIT');
  assert.equal(meta.type, 'module');
  assert.equal(meta.main, './ringpack.cjs');
  assert.equal(meta.types, './ringpack.d.cts');
  assert.deepEqual(meta.exports['.'], {
    import: { types: './ringpack.d.ts', default: './ringpack.mjs' },
    require: { types: './ringpack.d.cts', default: './ringpack.cjs' },
  });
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

test('require() gives the same codec from the CommonJS module, with .default and .RingpackError', () => {
  const script = join(commonJsProject, 'by-require.js');
  writeFileSync(script, `const createRingpack = require('ringpack');
const { default: byDefault, RingpackError } = require('ringpack');
createRingpack().then((rp) => {
  const data = new TextEncoder().encode('required, '.repeat(100));
  if (rp.unpack(rp.pack(data)).length !== data.length) process.exit(1);
  if (byDefault !== createRingpack || rp.RingpackError !== RingpackError) process.exit(2);
  try { rp.unpack(new Uint8Array([1])); process.exit(3); } catch (error) { if (!(error instanceof RingpackError)) process.exit(4); }
  console.log(rp.version);
});
`);
  assert.equal(execFileSync(process.env.NODE, [script], { cwd: commonJsProject, encoding: 'utf8' }).trim(), version);
});

test('a CommonJS TypeScript consumer checks against the CommonJS types and runs', () => {
  for (const file of ['consumer.ts', 'tsconfig.json']) {
    copyFileSync(join(COMMONJS_CONSUMER, file), join(commonJsProject, file));
  }
  execFileSync(process.env.TSC, ['-p', commonJsProject], { cwd: commonJsProject, encoding: 'utf8' });
  const compiled = readFileSync(join(commonJsProject, 'consumer.js'), 'utf8');
  assert.match(compiled, /require\("ringpack"\)/, 'tsc did not compile the consumer to CommonJS');
  const said = execFileSync(process.env.NODE, [join(commonJsProject, 'consumer.js')], { cwd: commonJsProject,
    encoding: 'utf8' });
  assert.equal(said.trim(), `CommonJS consumer: ringpack ${version}`);
});

// The npm registry's linters are test drivers, installed by scripts/setup --all.
const notInstalled = (tool) => !process.env[tool] && `${tool.toLowerCase()} is not installed (scripts/setup --all `
  + 'installs it from the npm registry)';

test('publint --strict finds nothing to say', { skip: notInstalled('PUBLINT') }, () => {
  const said = execFileSync(process.env.PUBLINT, ['--strict', installed], { cwd: scratch, encoding: 'utf8' });
  assert.match(said, /All good!/, said);
});

test('arethetypeswrong finds nothing under any resolution', { skip: notInstalled('ATTW') }, () => {
  const said = execFileSync(process.env.ATTW, [tarball, '--format', 'json'], { cwd: scratch, encoding: 'utf8' });
  const { analysis } = JSON.parse(said);
  assert.deepEqual(analysis.problems, [], said);
});
