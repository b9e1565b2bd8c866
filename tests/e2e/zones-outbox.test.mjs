// The zone store's outbox (zones-store.js) run in Node against a loopback
// HTTP server that answers each zone write with the status a test gives:
// which answers settle a write, the order of replay, one operation per
// zone, and what the browser's storage holds. The page around the store
// (map, list, storage) is reduced to what the store calls.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import vm from 'node:vm';
import { loadPageScripts, pageBinding, plain, runPageScripts } from './lib/page-script.mjs';

// The statuses to answer, in order; an empty list answers 200.
const answers = [];
// What the relay says: its count of kept writes, and whether the list
// comes from its copy (the date of the copy); `unreadable`, its status
// answered 500 as when its store cannot count the queue.
const relay = { pending: 0, cachedAt: null, unreadable: false };
const seen = [];
let server;
let origin;

before(async () => {
  server = createServer((req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      seen.push({ method: req.method, path: req.url, body });
      if (req.url === '/api/relay/status' && relay.unreadable) {
        res.writeHead(500, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ error: 'État du relais illisible : no such table: relay_outbox' }));
        return;
      }
      if (req.url === '/api/relay/status') {
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ pending: relay.pending, last_reject: null }));
        return;
      }
      if (req.method === 'GET') {
        res.writeHead(200, { 'Content-Type': 'application/json', ...(relay.cachedAt ? { 'x-brelmor-cache': relay.cachedAt } : {}) });
        res.end(JSON.stringify([{ id: 'ZONE-SRV', name: 'Serveur', shape: 'polygon', points: [[0, 0], [1, 0], [1, 1]] }]));
        return;
      }
      const a = answers.shift() || { status: 200 };
      if (a.drop) {
        req.socket.destroy();
        return;
      }
      res.writeHead(a.status, { 'Content-Type': 'application/json', ...(a.headers || {}) });
      res.end(a.body || '{}');
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => new Promise((r) => server.close(r)));

// A fresh store with its own storage; `relayFetch` stands for the page's
// relay wrapper: a 202 with x-brelmor-queued becomes the wrapper's error.
function freshStore(storage = {}) {
  const alerts = [];
  const localStorage = {
    getItem: (k) => (k in storage ? storage[k] : null),
    setItem: (k, v) => {
      storage[k] = String(v);
    },
  };
  const relayFetch = async (url, init) => {
    const res = await fetch(origin + url, init);
    if (res.headers.get('x-brelmor-queued')) {
      const kept = new Error('Saisie conservée sur le poste.');
      kept.relayQueued = true;
      throw kept;
    }
    return res;
  };
  const page = loadPageScripts([], {
    localStorage,
    fetch: relayFetch,
    alert: (m) => alerts.push(m),
    setInterval: () => 0,
    // The shared state's clock finds no element.
    document: { getElementById: () => null },
    window: { addEventListener: () => {} },
    registerActions: () => {},
    updateMapZonesSource: () => {},
    renderZonesList: () => {},
    console: { error: () => {}, log: console.log },
  });
  vm.runInContext('let tacticalZones = {};', page);
  runPageScripts(page, ['state.js', 'zones-store.js']);
  return { page, storage, alerts, outbox: () => JSON.parse(storage['brelmor-zones-outbox'] || '[]'), zones: () => plain(pageBinding(page, 'tacticalZones')) };
}

const zone = (id, name = id) => ({ id, name, shape: 'polygon', points: [[0, 0], [1, 0], [1, 1]] });

beforeEach(() => {
  answers.length = 0;
  seen.length = 0;
  Object.assign(relay, { pending: 0, cachedAt: null, unreadable: false });
});

// [answer to a write, whether the operation is settled, whether a refusal is shown]
const settling = [
  [{ status: 200 }, true, false],
  [{ status: 201 }, true, false],
  [{ status: 202, headers: { 'x-brelmor-queued': '1' }, body: '{"queued":true}' }, true, false],
  [{ status: 400, body: '{"error":"Zone invalide"}' }, true, true],
  [{ status: 403, body: '{"error":"Interdit"}' }, true, true],
  [{ status: 404 }, true, true],
  [{ status: 408 }, false, false],
  [{ status: 429 }, false, false],
  [{ status: 500 }, false, false],
  [{ status: 503 }, false, false],
  [{ drop: true }, false, false],
];

test('which answers settle a save', async () => {
  for (const [answer, settled, shown] of settling) {
    const s = freshStore();
    answers.push(answer);
    await s.page.saveZone(zone('ZONE-A'));
    const label = JSON.stringify(answer);
    assert.equal(s.outbox().length, settled ? 0 : 1, label);
    assert.equal(s.alerts.length, shown ? 1 : 0, label);
    if (shown) assert.match(s.alerts[0], new RegExp(`^Enregistrement de la zone « ZONE-A » refusé par le serveur COP \\(${answer.status}\\)`), label);
    // A refusal reads the server's list again: it replaces what was shown.
    if (shown) assert.deepEqual(Object.keys(s.zones()), ['ZONE-SRV'], label);
    else assert.ok('ZONE-A' in s.zones(), label);
  }
});

test('a delete answered 404 is done; a refused one is shown and the list read again', async () => {
  let s = freshStore();
  answers.push({ status: 404 });
  await s.page.deleteZone('ZONE-GONE');
  assert.deepEqual([s.outbox(), s.alerts], [[], []]);

  s = freshStore();
  seen.length = 0;
  answers.push({ status: 200 }, { status: 403, body: '{"error":"Zone verrouillée"}' }, { status: 200 });
  await s.page.saveZone(zone('ZONE-B', 'Bravo'));
  await s.page.deleteZone('ZONE-B');
  assert.deepEqual(s.alerts, ['Suppression de la zone « Bravo » refusée par le serveur COP (403) : Zone verrouillée']);
  assert.deepEqual(s.outbox(), []);
  // A later change still goes.
  await s.page.saveZone(zone('ZONE-C'));
  assert.deepEqual(seen.filter((r) => r.method !== 'GET').map((r) => [r.method, r.path]), [
    ['POST', '/api/v1/zones'],
    ['DELETE', '/api/v1/zones/ZONE-B'],
    ['POST', '/api/v1/zones'],
  ]);
});

test('kept writes wait in order, one per zone, and go before any later one', async () => {
  const s = freshStore();
  answers.push({ status: 503 });
  await s.page.saveZone(zone('ZONE-1', 'v1'));
  // The outbox is not empty: the next writes wait behind the first, which
  // is tried again first.
  answers.push({ status: 503 });
  await s.page.saveZone(zone('ZONE-2'));
  answers.push({ status: 503 });
  await s.page.saveZone(zone('ZONE-1', 'v2'));
  assert.deepEqual(s.outbox().map((o) => [o.type, o.id, o.zone && o.zone.name]), [
    ['upsert', 'ZONE-2', 'ZONE-2'],
    ['upsert', 'ZONE-1', 'v2'],
  ]);
  answers.push({ status: 503 });
  await s.page.deleteZone('ZONE-2');
  assert.deepEqual(s.outbox().map((o) => [o.type, o.id]), [['upsert', 'ZONE-1'], ['delete', 'ZONE-2']]);
  // Server back: the replay sends them in order, then reads the list.
  seen.length = 0;
  await s.page.fetchZones();
  assert.deepEqual(seen.map((r) => [r.method, r.path, r.body ? JSON.parse(r.body).name : undefined]), [
    ['POST', '/api/v1/zones', 'v2'],
    ['DELETE', '/api/v1/zones/ZONE-2', undefined],
    ['GET', '/api/v1/zones', undefined],
  ]);
  assert.deepEqual(s.outbox(), []);
});

test('a replay stops at a kept operation; the pending changes lie over the server list', async () => {
  const s = freshStore();
  answers.push({ status: 503 });
  await s.page.saveZone(zone('ZONE-A'));
  answers.push({ status: 503 });
  await s.page.deleteZone('ZONE-SRV');
  answers.push({ status: 503 });
  await s.page.saveZone(zone('ZONE-C'));
  seen.length = 0;
  answers.push({ status: 200 }, { status: 500 });
  await s.page.fetchZones();
  assert.deepEqual(seen.filter((r) => r.method !== 'GET').length, 2, 'the third is not sent');
  assert.deepEqual(s.outbox().map((o) => o.id), ['ZONE-SRV', 'ZONE-C']);
  // The server still lists ZONE-SRV and lacks ZONE-C: the pending delete
  // and upsert win on screen. ZONE-A, delivered, is as the server says.
  assert.deepEqual(Object.keys(s.zones()).sort(), ['ZONE-C']);
  assert.deepEqual(JSON.parse(s.storage['brelmor-tactical-zones']), s.zones());
});

test('unreadable storage is an empty outbox and set, overwritten at the next write', async () => {
  const s = freshStore({ 'brelmor-zones-outbox': '{pas du json', 'brelmor-tactical-zones': '[1,2]' });
  answers.push({ status: 503 });
  await s.page.saveZone(zone('ZONE-A'));
  assert.deepEqual(s.outbox().map((o) => o.id), ['ZONE-A']);
  const t = freshStore({ 'brelmor-zones-outbox': JSON.stringify([{ type: 'upsert' }, null, 7, { type: 'upsert', id: 'ZONE-Y' }, { type: 'delete', id: 'ZONE-X' }]) });
  assert.deepEqual(plain(t.page.readZonesOutbox()), [{ type: 'delete', id: 'ZONE-X' }], 'entries without an id, or an upsert without its zone, are left out');
});

test('writes the relay kept lie over the lists read until the relay has sent them and the server lists them', async () => {
  const s = freshStore();
  const queued = { status: 202, headers: { 'x-brelmor-queued': '1' }, body: '{"queued":true}' };
  answers.push(queued, queued);
  await s.page.saveZone(zone('ZONE-NEW'));
  await s.page.deleteZone('ZONE-SRV');
  assert.deepEqual(s.outbox(), [], 'nothing for the page to send');
  const shown = () => Object.keys(s.zones()).sort();
  // [what the relay says, what the page shows after a read]
  for (const [state, want] of [
    [{ pending: 2, cachedAt: '2026-12-16T10:00:00+00:00' }, ['ZONE-NEW']],  // its copy of the list
    [{ pending: 0, cachedAt: '2026-12-16T10:00:00+00:00' }, ['ZONE-NEW']],
    [{ pending: 1, cachedAt: null }, ['ZONE-NEW']],                         // the server, before the relay sent all
    [{ pending: 0, cachedAt: null, unreadable: true }, ['ZONE-NEW']],       // the server, the relay's count unknown
    [{ pending: 0, cachedAt: null }, ['ZONE-SRV']],                         // the server after: its list holds
  ]) {
    Object.assign(relay, { unreadable: false }, state);
    seen.length = 0;
    await s.page.fetchZones();
    assert.deepEqual(shown(), want, JSON.stringify(state));
    assert.deepEqual(seen.filter((r) => r.method !== 'GET'), [], 'never sent again by the page');
  }
  assert.deepEqual(JSON.parse(s.storage['brelmor-zones-relay-held']), []);
});
