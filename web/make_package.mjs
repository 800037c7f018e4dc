// Makes the package's scripts from the Emscripten module and web/'s sources:
// reads the C header's facts from the module itself (rpw_facts), then joins
// the module's code, those facts, its WebAssembly (base64) and api.js into
//   ringpack.mjs          the ES module the npm package ships;
//   ringpack.cjs          the same as a CommonJS module, for require() and
//                         CommonJS TypeScript projects: module.exports is
//                         createRingpack, with .default and .RingpackError;
//   ringpack_testing.mjs  the same with the module's internals reachable
//                         (codec.testing), for the tests only;
//   ringpack_codec.js     for the page: the codec's script and the worker's
//                         code as two strings (RINGPACK_SOURCES), from which
//                         it makes its worker, or its codec where the
//                         browser refuses it a worker: a page opened from
//                         file: may load classic scripts, but not start a
//                         worker from a file or import a module;
//   ringpack.d.ts         the types, with the names of error codes, evidence
//                         levels (and scan's default), patch formats, the
//                         faults of refused patches, pointer formats and map
//                         kinds from the facts;
//                         ringpack.d.cts the same for the CommonJS module (its
//                         declarations in a namespace merged with the
//                         function, `export =`).
//
//   node make_package.mjs OUT_DIR CORE_JS CORE_WASM API_JS WORKER_JS TYPES_IN
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';

const [outDir, coreJs, coreWasm, apiJs, workerJs, typesIn] = process.argv.slice(2);
const core = readFileSync(coreJs, 'utf8');
const wasm = readFileSync(coreWasm);

async function factsOf() {
  const createModule = vm.runInThisContext(`${core}\ncreateRingpackModule;`, { filename: coreJs });
  const module = await createModule({ wasmBinary: wasm });
  return JSON.parse(module.UTF8ToString(module._rpw_facts()));
}

const facts = await factsOf();
const api = readFileSync(apiJs, 'utf8');
const GENERATED = '// Made by web/make_package.mjs from the ringpack sources; edit those, not this.\n';

function codecScript(testing) {
  return [
    core,
    `const RINGPACK_FACTS = ${JSON.stringify(facts)};`,
    `const RINGPACK_WASM = ${JSON.stringify(wasm.toString('base64'))};`,
    `const RINGPACK_TESTING = ${testing};`,
    api,
  ].join('\n');
}

const esModule = (testing) => `${GENERATED}${codecScript(testing)}\nexport { RingpackError };\nexport default createRingpack;\n`;
writeFileSync(join(outDir, 'ringpack.mjs'), esModule(false));
writeFileSync(join(outDir, 'ringpack_testing.mjs'), esModule(true));
// Assigned after the Emscripten module's own `module.exports = ...`.
writeFileSync(join(outDir, 'ringpack.cjs'), `${GENERATED}${codecScript(false)}
createRingpack.default = createRingpack;
createRingpack.RingpackError = RingpackError;
module.exports = createRingpack;
`);

const sources = { codec: codecScript(false), worker: readFileSync(workerJs, 'utf8') };
writeFileSync(join(outDir, 'ringpack_codec.js'), `${GENERATED}self.RINGPACK_SOURCES = ${JSON.stringify(sources)};\n`);

const union = (names) => [...new Set(names)].map((name) => `'${name}'`).join(' | ');
const types = readFileSync(typesIn, 'utf8')
  .replaceAll('@ERROR_CODES@', union(Object.values(facts.errorCodes)))
  .replaceAll('@EVIDENCE@', union(Object.keys(facts.evidence)))
  .replaceAll('@SCAN_DEFAULT_EVIDENCE@', union([facts.scanDefaultEvidence]))
  .replaceAll('@PATCH_FORMATS@', union(Object.keys(facts.patchFormats)))
  .replaceAll('@PATCH_FAULTS@', union(Object.keys(facts.patchFaults).filter((name) => facts.patchFaults[name] !== 0)))
  .replaceAll('@POINTER_FORMATS@', union(Object.keys(facts.pointerFormats)))
  .replaceAll('@MAP_KINDS@', union(Object.keys(facts.mapKinds)))
  .replace(/@([A-Z_]+)@/g, (_, name) => {
    if (!(name in facts.constants)) throw new Error(`${typesIn}: no constant ${name}`);
    return String(facts.constants[name]);
  });
writeFileSync(join(outDir, 'ringpack.d.ts'), types);

// The CommonJS types: every declaration but the default export's inside a
// namespace of the function's name, the function itself the module.
const DEFAULT_EXPORT = 'export default function createRingpack(): Promise<Ringpack>;';
function commonJsTypes(esTypes) {
  const at = esTypes.indexOf(DEFAULT_EXPORT);
  const commentAt = esTypes.lastIndexOf('/**', at);
  if (at < 0 || commentAt < 0) throw new Error(`${typesIn}: no documented '${DEFAULT_EXPORT}'`);
  const header = esTypes.match(/^(\/\/.*\n)*/)[0];
  const declarations = esTypes.slice(header.length, commentAt) + esTypes.slice(at + DEFAULT_EXPORT.length);
  const indented = declarations.trim().split('\n').map((line) => (line ? `  ${line}` : line)).join('\n');
  return `${header}\n${esTypes.slice(commentAt, at)}declare function createRingpack(): Promise<createRingpack.Ringpack>;
declare namespace createRingpack {
${indented}
  const _default: typeof createRingpack;
  export { _default as default };
}
export = createRingpack;
`;
}
writeFileSync(join(outDir, 'ringpack.d.cts'), commonJsTypes(types));
