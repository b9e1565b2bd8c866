// Declared actions: mark-up built by the modules names what a click, change,
// input or submit does in attributes such as
//   data-on-click="switchDrawTab('free'); renderZonesList()"
// This file runs them without ever evaluating script text. Only functions
// that a module has registered with registerActions() can be called, so that
// text which reached the mark-up (a zone name, a track label) can never make
// the page call an arbitrary global such as eval or fetch.

const pageActionTable = Object.create(null);
const parsedActionPrograms = new Map();

// Makes the given functions callable from declared actions, under the keys of
// `table` (for example registerActions({ closeDrawModal, switchDrawTab })).
function registerActions(table) {
  for (const name of Object.keys(table)) {
    if (typeof table[name] === 'function') pageActionTable[name] = table[name];
  }
}

function actionSyntaxError(source) {
  return new Error('Action illisible : ' + source);
}

// Splits an action source into tokens: strings, numbers, name paths and the
// punctuation ( ) , ; — anything else makes the whole source unreadable.
function tokenizeAction(source) {
  const tokens = [];
  const name = /[A-Za-z_$][A-Za-z0-9_$]*(?:\.[A-Za-z_$][A-Za-z0-9_$]*)*/y;
  const number = /-?[0-9]+(?:\.[0-9]+)?/y;
  let i = 0;
  while (i < source.length) {
    const c = source[i];
    if (/\s/.test(c)) { i++; continue; }
    if (c === '(' || c === ')' || c === ',' || c === ';') {
      tokens.push({ kind: 'punct', text: c });
      i++;
      continue;
    }
    if (c === '"' || c === "'") {
      let text = '';
      let j = i + 1;
      let closed = false;
      while (j < source.length) {
        const d = source[j];
        if (d === '\\') {
          if (j + 1 >= source.length) break;
          text += source[j + 1];
          j += 2;
          continue;
        }
        if (d === c) { closed = true; break; }
        text += d;
        j++;
      }
      if (!closed) throw actionSyntaxError(source);
      tokens.push({ kind: 'value', value: text });
      i = j + 1;
      continue;
    }
    number.lastIndex = i;
    const num = number.exec(source);
    if (num) {
      tokens.push({ kind: 'value', value: Number(num[0]) });
      i = number.lastIndex;
      continue;
    }
    name.lastIndex = i;
    const path = name.exec(source);
    if (path) {
      tokens.push({ kind: 'path', parts: path[0].split('.') });
      i = name.lastIndex;
      continue;
    }
    throw actionSyntaxError(source);
  }
  return tokens;
}

const actionConstants = { true: true, false: false, null: null, undefined: undefined };

function parseAction(source) {
  const tokens = tokenizeAction(source);
  const calls = [];
  let i = 0;
  while (i < tokens.length) {
    const t = tokens[i];
    if (t.kind === 'punct' && t.text === ';') { i++; continue; }
    if (t.kind !== 'path') throw actionSyntaxError(source);
    const open = tokens[i + 1];
    if (!open || open.kind !== 'punct' || open.text !== '(') throw actionSyntaxError(source);
    i += 2;
    const args = [];
    for (;;) {
      const a = tokens[i];
      if (!a) throw actionSyntaxError(source);
      if (a.kind === 'punct') {
        if (a.text === ')') { i++; break; }
        // "(" , "," and ";" cannot stand where an argument is expected.
        throw actionSyntaxError(source);
      }
      if (a.kind === 'path' && a.parts.length === 1 && Object.prototype.hasOwnProperty.call(actionConstants, a.parts[0])) {
        args.push({ kind: 'value', value: actionConstants[a.parts[0]] });
      } else {
        args.push(a);
      }
      i++;
      const sep = tokens[i];
      if (sep && sep.kind === 'punct' && sep.text === ',') i++;
    }
    calls.push({ parts: t.parts, args });
  }
  return calls;
}

function readActionPath(start, parts, from) {
  let value = start;
  for (let k = from; k < parts.length; k++) {
    value = value === null || value === undefined ? undefined : value[parts[k]];
  }
  return value;
}

// The value of an argument token: a literal, a path through the element or
// the event, or a path through a global.
function actionArgumentValue(token, element, event) {
  if (token.kind === 'value') return token.value;
  const parts = token.parts;
  if (parts[0] === 'this') return readActionPath(element, parts, 1);
  if (parts[0] === 'event') return readActionPath(event, parts, 1);
  return readActionPath(globalThis, parts, 0);
}

function runAction(source, element, event) {
  let calls = parsedActionPrograms.get(source);
  if (!calls) {
    calls = parseAction(source);
    parsedActionPrograms.set(source, calls);
  }
  for (const call of calls) {
    const path = call.parts.join('.');
    const fn = Object.prototype.hasOwnProperty.call(pageActionTable, path)
      ? pageActionTable[path]
      : undefined;
    if (typeof fn !== 'function') throw new Error('Fonction inconnue : ' + path);
    const args = call.args.map((a) => actionArgumentValue(a, element, event));
    fn.apply(globalThis, args);
  }
}

// One listener per event type: walk from the target outwards, innermost
// first, as handler attributes would run, and stop where propagation stops.
function dispatchDeclaredActions(event) {
  const attribute = 'data-on-' + event.type;
  let element = event.target;
  if (element && element.nodeType !== Node.ELEMENT_NODE) element = element.parentElement;
  while (element) {
    if (element.hasAttribute(attribute)) {
      runAction(element.getAttribute(attribute), element, event);
    }
    if (event.cancelBubble) return;
    element = element.parentElement;
  }
}

for (const type of ['click', 'change', 'input', 'submit']) {
  document.addEventListener(type, dispatchDeclaredActions);
}
