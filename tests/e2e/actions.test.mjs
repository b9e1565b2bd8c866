// The declared actions of the page (data-on-click and its kin): the call
// language, what reaches the called functions, the order of elements, and
// the errors for unreadable sources and unknown functions.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startClientServer } from './lib/client-server.mjs';
import { launchBrowser, openPage, limits } from './lib/browser.mjs';

let server;
let browser;
let session;

before(async () => {
  server = await startClientServer();
  browser = await launchBrowser();
  session = await openPage(browser, server.url);
  // Registered test actions record their `this` and arguments; errors that
  // escape the dispatcher are collected as the page reports them.
  await session.page.evaluate(() => {
    window.calls = [];
    window.errors = [];
    window.addEventListener('error', (e) => window.errors.push(e.error ? e.error.message : e.message));
    const record = (name) =>
      function (...args) {
        window.calls.push({ name, self: this === globalThis ? 'global' : typeof this, args });
      };
    registerActions({
      f: record('f'),
      g: record('g'),
      outer: record('outer'),
      closeDrawModal: record('closeDrawModal'),
      switchDrawTab: record('switchDrawTab'),
      deleteTrackPhoto: record('deleteTrackPhoto'),
      boom() {
        window.calls.push({ name: 'boom', args: [] });
        throw new Error('boom');
      },
      stopIt(event) {
        window.calls.push({ name: 'stopIt', args: [] });
        event.stopPropagation();
      },
      noSubmit(event) {
        event.preventDefault();
      },
      notAFunction: 42,
    });
    // A global function that no module registered.
    window.unregisteredGlobal = record('unregisteredGlobal');
  });
});

after(async () => {
  await session?.close();
  await browser?.close();
  await server?.close();
});

// Builds `html` in a fresh container, clicks the element `#t` (through the
// DOM, like a user's click), and returns the recorded calls and errors.
async function clickIn(html, { type = 'click' } = {}) {
  return session.page.evaluate(
    ({ html, type }) => {
      window.calls = [];
      window.errors = [];
      let box = document.getElementById('action-test-box');
      if (!box) {
        box = document.createElement('div');
        box.id = 'action-test-box';
        document.body.appendChild(box);
      }
      box.innerHTML = html;
      const target = document.getElementById('t');
      if (type === 'click') target.click();
      else target.dispatchEvent(new Event(type, { bubbles: true, cancelable: true }));
      return { calls: window.calls, errors: window.errors };
    },
    { html, type },
  );
}

function attr(source) {
  return source.replace(/&/g, '&amp;').replace(/"/g, '&quot;');
}

// [action source, expected calls as [name, args]]
const argumentCases = [
  ['closeDrawModal()', [['closeDrawModal', []]]],
  ["switchDrawTab('free')", [['switchDrawTab', ['free']]]],
  ['f(-2.5, "a b", null)', [['f', [-2.5, 'a b', null]]]],
  ['f(-2.5 "a b" null)', [['f', [-2.5, 'a b', null]]]],
  ["f('it\\'s', \"say \\\"hi\\\"\", 'back\\\\slash', '\\n')", [['f', ["it's", 'say "hi"', 'back\\slash', 'n']]]],
  ['f(true, false, 0, 42, 3.25, -7)', [['f', [true, false, 0, 42, 3.25, -7]]]],
  ['f(undefined)', [['f', [undefined]]]],
  ['f(this.id, this.dataset.kind, this.nope, this.nope.deeper)', [['f', ['t', 'k', undefined, undefined]]]],
  ['f(event.type, event.target.id, event.bubbles)', [['f', ['click', 't', true]]]],
  ['f(document.title, location.pathname, noSuchGlobal, noSuchGlobal.x)', [['f', ['Brelmor Client | Poste de Bord Tactique', '/', undefined, undefined]]]],
  ['f(1); g(2)', [['f', [1]], ['g', [2]]]],
  ['f(1) g(2);;', [['f', [1]], ['g', [2]]]],
  ['  f ( 1 , ) ', [['f', [1]]]],
  ['', []],
];

test('declared actions pass their arguments', limits, async () => {
  for (const [source, expected] of argumentCases) {
    const got = await clickIn(`<button id="t" data-kind="k" data-on-click="${attr(source)}">x</button>`);
    assert.deepEqual(got.errors, [], source);
    assert.deepEqual(got.calls.map((c) => [c.name, c.args]), expected, source);
    for (const c of got.calls) assert.equal(c.self, 'global', source);
  }
});

test('an action reads the data attributes of its element', limits, async () => {
  const got = await clickIn(
    '<button id="t" data-track="T-1" data-photo="P 9" data-on-click="deleteTrackPhoto(this.dataset.track, this.dataset.photo)">x</button>',
  );
  assert.deepEqual(got.calls.map((c) => [c.name, c.args]), [['deleteTrackPhoto', ['T-1', 'P 9']]]);
});

// [action source, expected error]
const errorCases = [
  ['f(', 'Action illisible : f('],
  ['f', 'Action illisible : f'],
  ['2f()', 'Action illisible : 2f()'],
  ['f(g())', 'Action illisible : f(g())'],
  ['f(1;)', 'Action illisible : f(1;)'],
  ['f(1', 'Action illisible : f(1'],
  ["f('open)", "Action illisible : f('open)"],
  ['f(@)', 'Action illisible : f(@)'],
  ['f(a.)', 'Action illisible : f(a.)'],
  ['f(-)', 'Action illisible : f(-)'],
  ['f(1.)', 'Action illisible : f(1.)'],
  [', f()', 'Action illisible : , f()'],
  ['f() = 1', 'Action illisible : f() = 1'],
  ['nothingRegistered()', 'Fonction inconnue : nothingRegistered'],
  ['unregisteredGlobal()', 'Fonction inconnue : unregisteredGlobal'],
  ["eval('1')", 'Fonction inconnue : eval'],
  ["window.eval('1')", 'Fonction inconnue : window.eval'],
  ["alert('x')", 'Fonction inconnue : alert'],
  ['this.remove()', 'Fonction inconnue : this.remove'],
  ['event.preventDefault()', 'Fonction inconnue : event.preventDefault'],
  ['notAFunction()', 'Fonction inconnue : notAFunction'],
  ['toString()', 'Fonction inconnue : toString'],
  ['constructor()', 'Fonction inconnue : constructor'],
  ['__proto__()', 'Fonction inconnue : __proto__'],
];

test('unreadable sources and unknown functions raise, and nothing is called', limits, async () => {
  for (const [source, message] of errorCases) {
    const got = await clickIn(`<button id="t" data-on-click="${attr(source)}">x</button>`);
    assert.deepEqual(got.errors, [message], source);
    assert.deepEqual(got.calls, [], source);
    // Same again: the parsed form is kept, the failure is not.
    const again = await clickIn(`<button id="t" data-on-click="${attr(source)}">x</button>`);
    assert.deepEqual(again.errors, [message], source + ' (second time)');
  }
});

test('an error stops the remaining calls and the outer elements', limits, async () => {
  let got = await clickIn('<div data-on-click="outer()"><button id="t" data-on-click="boom(); f(1)">x</button></div>');
  assert.deepEqual(got.calls.map((c) => c.name), ['boom']);
  assert.deepEqual(got.errors, ['boom']);

  got = await clickIn('<div data-on-click="outer()"><button id="t" data-on-click="g(1); missing(); f(1)">x</button></div>');
  assert.deepEqual(got.calls.map((c) => c.name), ['g']);
  assert.deepEqual(got.errors, ['Fonction inconnue : missing']);
});

test('actions run innermost first and stop where propagation stops', limits, async () => {
  let got = await clickIn(
    '<section data-on-click="g(this.tagName)"><div data-on-click="outer(this.tagName)"><span><b id="t" data-on-click="f(this.tagName)">x</b></span></div></section>',
  );
  assert.deepEqual(got.calls.map((c) => [c.name, c.args]), [['f', ['B']], ['outer', ['DIV']], ['g', ['SECTION']]]);

  got = await clickIn('<div data-on-click="outer()"><button id="t" data-on-click="stopIt(event); f(2)">x</button></div>');
  assert.deepEqual(got.calls.map((c) => c.name), ['stopIt', 'f'], 'the calls of the same attribute still run');
  assert.deepEqual(got.errors, []);

  // Stopped before it reached the document: no declared action at all.
  got = await session.page.evaluate(() => {
    window.calls = [];
    const box = document.getElementById('action-test-box');
    box.innerHTML = '<div id="wall"><button id="t" data-on-click="f(1)">x</button></div>';
    document.getElementById('wall').addEventListener('click', (e) => e.stopPropagation());
    document.getElementById('t').click();
    return { calls: window.calls };
  });
  assert.deepEqual(got.calls, []);

  // Only elements on the way up carry actions that run.
  got = await clickIn('<div data-on-click="outer()"></div><div><button id="t">x</button></div>');
  assert.deepEqual(got.calls, []);
});

test('change, input and submit run their own attributes only', limits, async () => {
  let got = await clickIn('<input id="t" value="abc" data-on-input="f(this.value, event.type)" data-on-click="g()">', { type: 'input' });
  assert.deepEqual(got.calls.map((c) => [c.name, c.args]), [['f', ['abc', 'input']]]);

  got = await clickIn(
    '<select id="t" data-on-change="f(this.value)"><option value="wind" selected>Vent</option></select>',
    { type: 'change' },
  );
  assert.deepEqual(got.calls.map((c) => [c.name, c.args]), [['f', ['wind']]]);

  got = await session.page.evaluate(() => {
    window.calls = [];
    const box = document.getElementById('action-test-box');
    box.innerHTML = '<form data-on-submit="noSubmit(event); f(event.type, this.id)" id="form1"><button id="t" type="submit">ok</button></form>';
    document.getElementById('t').click();
    return { calls: window.calls, url: location.pathname };
  });
  assert.deepEqual(got.calls.map((c) => [c.name, c.args]), [['f', ['submit', 'form1']]]);
  assert.equal(got.url, '/');
});

test('a real mouse click runs the page\'s own declared action', limits, async () => {
  const { page } = session;
  await page.evaluate(() => {
    window.calls = [];
    document.getElementById('action-test-box').innerHTML = '';
    document.getElementById('modal-draw').classList.remove('hidden');
  });
  await page.click('#draw-tab-import-btn');
  await page.click('#modal-draw button:has-text("Fermer")');
  const calls = await page.evaluate(() => {
    document.getElementById('modal-draw').classList.add('hidden');
    return window.calls;
  });
  assert.deepEqual(calls.map((c) => [c.name, c.args]), [['switchDrawTab', ['import']], ['closeDrawModal', []]]);
});
