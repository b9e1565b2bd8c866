// The lists that the program serves itself (the track list, the link
// status), read twice at once: the answer of the older read, come after the
// newer one's, is dropped, so that the page never goes back to an older
// picture; come before it, it is shown until the newer one arrives. The
// page's own scripts run here with a fetch whose answers the test releases
// in any order (the program answers these reads at once: their order
// cannot be held at a server).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageScripts, pageBinding } from './lib/page-script.mjs';

// A fetch whose calls wait until the test answers them.
function heldFetch() {
  const calls = [];
  const fetch = (url) =>
    new Promise((resolve) => {
      calls.push({ url, answer: (body) => resolve({ status: 200, ok: true, json: async () => body }) });
    });
  return { calls, fetch };
}

function load() {
  const held = heldFetch();
  const element = { value: '', textContent: '', classList: { add() {}, remove() {}, toggle() {} } };
  const page = loadPageScripts(['state.js', 'tracks.js', 'ownship.js'], {
    fetch: held.fetch,
    document: { getElementById: () => element },
    registerActions() {},
    whenMapLoaded() {},
    setInterval: () => 0,
  });
  // What each read applies, recorded instead of drawn.
  const drawn = [];
  page.renderTracks = () => drawn.push(pageBinding(page, 'tracks')['TRK-1'].position.latitude);
  page.applySyncStatus = (status) => drawn.push(status.sync.pending_ops);
  return { page, held, drawn };
}

// [list, the page's read, its path, an answer that carries `value`]
const lists = [
  ['the track list', 'refreshTracks', '/api/tracks',
    (value) => [{ id: 'TRK-1', track_type: 'manual', label: 'Piste', position: { latitude: value, longitude: -4.5 } }]],
  ['the link status', 'refreshSyncStatus', '/api/sync/status', (value) => ({ sync: { link: 'online', pending_ops: value } })],
];

// [the order the two answers arrive in, what the page shows after each]
const orders = [
  ['the older answer last', ['newer', 'older'], [48.5]],
  ['the older answer first', ['older', 'newer'], [47, 48.5]],
];

test('two reads of a list the program serves cross: the page keeps the newer answer', async () => {
  for (const [list, read, path, answer] of lists) {
    for (const [order, arrivals, shown] of orders) {
      const { page, held, drawn } = load();
      const reads = { older: page[read](), newer: page[read]() };
      assert.deepEqual(held.calls.map((c) => c.url), [path, path], list);
      const calls = { older: held.calls[0], newer: held.calls[1] };
      const values = { older: 47, newer: 48.5 };
      for (const which of arrivals) {
        calls[which].answer(answer(values[which]));
        await reads[which];
      }
      assert.deepEqual(drawn, shown, `${list}, ${order}`);
    }
  }
});
