// The page's script: modules under web/page/js/ that import every name of
// another they use, each import naming a module and a name it exports,
// none of them left out of the bundle; and the bundle, app.js, putting
// nothing in the global scope but the one hook the tests drive. (esbuild
// stops the build at an import of a name a module does not export; a name
// used without its import it takes for a global, which only a run of that
// line would find.)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parse } from 'acorn';
import { analyze } from 'eslint-scope';
import { browser, openPage, origin } from './harness.mjs';

const moduleDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'page', 'js');
// The factories that the cores' scripts, loaded before app.js, define.
const cores = ['zelvik_list', 'zelvik_update'];

// Each module by its file name: what it exports, what it imports from
// where, the imports it never uses, and the names it uses that it does not
// declare (globals, to the browser).
async function modules() {
  const out = {};
  for (const name of (await readdir(moduleDir)).filter((n) => n.endsWith('.js')).sort()) {
    const ast = parse(await readFile(path.join(moduleDir, name), 'utf8'),
                      { ecmaVersion: 'latest', sourceType: 'module', ranges: true });
    const exports = new Set();
    const imports = [];
    for (const node of ast.body) {
      if (node.type === 'ExportNamedDeclaration' && node.declaration) {
        const d = node.declaration;
        for (const id of d.declarations ? d.declarations.map((x) => x.id) : [d.id]) exports.add(id.name);
      } else if (node.type === 'ExportNamedDeclaration' || node.type === 'ExportDefaultDeclaration') {
        exports.add(`(${node.type} at ${node.start})`);  // a form the modules do not use: named below
      } else if (node.type === 'ImportDeclaration') {
        for (const s of node.specifiers) imports.push({ from: node.source.value, name: s.imported ? s.imported.name : '*' });
      }
    }
    const scopes = analyze(ast, { ecmaVersion: 2022, sourceType: 'module' });
    const moduleScope = scopes.globalScope.childScopes[0];
    const unused = moduleScope.variables.filter((v) => v.defs.some((d) => d.type === 'ImportBinding') &&
                                                       v.references.length === 0).map((v) => v.name);
    const free = [...new Set(scopes.globalScope.through.map((r) => r.identifier.name))].sort();
    out[name] = { exports, imports, unused, free };
  }
  return out;
}

test('the page\'s modules: every name of another imported, every import resolved and used', async () => {
  const all = await modules();
  assert.ok(Object.keys(all).length > 1 && all['main.js'], Object.keys(all).join(', '));
  // The names the browser gives a page, on the object of its global scope
  // and those it inherits from.
  const context = await browser.newContext();
  const blank = await context.newPage();
  const browserNames = new Set(await blank.evaluate(() => {
    const names = [];
    for (let o = window; o; o = Object.getPrototypeOf(o)) names.push(...Object.getOwnPropertyNames(o));
    return names;
  }));
  await context.close();
  const exportedBy = {};
  for (const [name, m] of Object.entries(all)) for (const e of m.exports) (exportedBy[e] ||= []).push(name);
  const imported = new Set();
  for (const [name, m] of Object.entries(all)) {
    const wrong = m.imports.filter(({ from, name: n }) => {
      const target = all[path.basename(from)];
      if (!from.startsWith('./') || !target) return true;
      imported.add(path.basename(from));
      return !target.exports.has(n);
    }).map(({ from, name: n }) => `${n} from ${from}`);
    assert.deepEqual(wrong, [], `${name} imports what no module exports`);
    assert.deepEqual(m.unused, [], `${name} imports what it does not use`);
    assert.deepEqual(m.free.filter((n) => exportedBy[n]).map((n) => `${n} (of ${exportedBy[n].join(', ')})`), [],
                     `${name} uses names of other modules without importing them`);
    assert.deepEqual(m.free.filter((n) => !browserNames.has(n) && !cores.includes(n)), [],
                     `${name} uses names that neither it, another module nor the browser defines`);
    assert.deepEqual([...m.exports].filter((e) => e.startsWith('(')), [], `${name} exports only declarations by name`);
  }
  assert.deepEqual(Object.keys(all).filter((n) => n !== 'main.js' && !imported.has(n)), [],
                   'every module but main.js is imported by another, so that the bundle holds it');
});

test('the bundle puts nothing in the global scope but the page\'s hook', async () => {
  const own = (page) => page.evaluate(() => Object.getOwnPropertyNames(window));
  const { page, context, done } = await openPage({});
  // An empty page of the same origin, answered here (not by the server).
  const blank = await context.newPage();
  await blank.route('**/*', (r) => r.fulfill({ contentType: 'text/html', body: '<!doctype html><title>-</title>' }));
  await blank.goto(origin + '/empty.html');
  const before = new Set(await own(blank));
  // (testFs and writes are the harness's own, put in before the page's
  // scripts; the cores are the factories app.js runs.)
  const added = (await own(page)).filter((n) => !before.has(n)).sort();
  assert.deepEqual(added, ['testFs', 'writes', 'zelvik', ...cores].sort());
  await done();
});
