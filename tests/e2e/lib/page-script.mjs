// Runs some of the page's classic scripts in Node, in one fresh context that
// stands for the page's global scope, for tests of their pure functions.
// Top-level functions become properties of the returned context, as they
// become globals of the page. `globals` are placed in the context first
// (for example a stand-in for `escHtml` or `Math.random`).
import { readFileSync } from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { repoRoot } from './asset-server.mjs';

export function loadPageScripts(names, globals = {}) {
  return runPageScripts(vm.createContext({ console, ...globals }), names);
}

// Runs more of the page's scripts in a context made by loadPageScripts.
export function runPageScripts(context, names) {
  for (const name of names) {
    const file = path.join(repoRoot, 'brelmor-client/assets/js', name);
    vm.runInContext(readFileSync(file, 'utf8'), context, { filename: file });
  }
  return context;
}

// A name the scripts declared with const or let (these are shared between
// scripts but are not properties of the global object).
export function pageBinding(context, name) {
  return vm.runInContext(name, context);
}

// A value made in the script's context, as a plain value of this one (so
// that deepStrictEqual compares members, not prototypes).
export function plain(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}
