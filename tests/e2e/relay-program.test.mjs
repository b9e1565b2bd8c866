// The relay of the headless runner logged in to the test COP server (both as
// processes on 127.0.0.1): what reaches the server, and what the store keeps,
// as the server's log and the store's file show.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { startClientServer, storeUntil, storeValue as sql } from './lib/client-server.mjs';
import { copSettings, FAKE_ACCOUNT, logIn, startFakeCop } from './lib/fake-cop.mjs';
import { waitForAccount } from './lib/page-session.mjs';
import { waitFor } from './lib/wait.mjs';

const limits = { timeout: 120_000 };

// Waits until a frame of `type` from the program is in the server's log
// after the entry numbered `after`.
const frameSeen = (cop, after, type) =>
  waitFor(`the test COP server never saw a ${type}`, async () =>
    (await cop.log(after)).some((e) => e.kind === 'ws_in' && e.type === type));

// One request written byte for byte (fetch would resolve dot segments);
// resolves to the answer's status and body.
function rawRequest(server, method, target, body = '') {
  const [host, port] = server.origin.replace('http://', '').split(':');
  return new Promise((ok, fail) => {
    const socket = net.connect(Number(port), host);
    let got = '';
    socket.setEncoding('utf8');
    socket.setTimeout(30_000, () => socket.destroy(new Error('no answer to ' + target)));
    socket.on('data', (d) => (got += d));
    socket.on('error', fail);
    socket.on('end', () => {
      const status = Number(got.split(' ')[1]);
      ok({ status, body: got.slice(got.indexOf('\r\n\r\n') + 4) });
    });
    socket.write(
      `${method} ${target} HTTP/1.1\r\nHost: ${host}:${port}\r\nx-brelmor-token: ${server.token}\r\n` +
        `Content-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\nConnection: close\r\n\r\n${body}`,
    );
  });
}

const lastSeq = async (cop) => (await cop.log()).reduce((n, e) => Math.max(n, e.seq), 0);
const zoneWrites = (entries) =>
  entries.filter((e) => e.kind === 'http' && e.method === 'POST' && e.target === '/api/v1/zones').map((e) => e.body);

async function withLinkedRunner(settings, body) {
  const cop = await startFakeCop();
  let server;
  try {
    server = await startClientServer({ settings: copSettings(cop, settings) });
    await body(cop, server);
  } finally {
    await server?.close();
    await cop.close();
  }
}

test('a bubble change while writes wait resets the cache and keeps every write, in order', limits, async () => {
  await withLinkedRunner({ offline_mode: true }, async (cop, server) => {
    // Three zone writes made without a session wait in the outbox.
    for (const id of ['A', 'B', 'C']) {
      const r = await server.call('POST', '/api/v1/zones', { id });
      assert.equal(r.status, 202, id);
    }
    // Once linked, the server answers every replay 503: the rows stay.
    await cop.script('/api/v1/zones', { nth: 0, status: 503 });
    await logIn(server, { offline_mode: false });
    const read = await server.call('GET', '/api/v1/landmarks');
    assert.equal(read.status, 200);
    await storeUntil(server, 'SELECT key FROM relay_cache', '/api/v1/landmarks');
    await frameSeen(cop, 0, 'sync_since');

    const mark = await lastSeq(cop);
    await cop.push(
      JSON.stringify({
        type: 'bubble_update',
        payload: {
          id: 'B1', name: 'Iroise',
          geometry: { shape: 'circle', center_lat: 48.3, center_lon: -4.8, radius_nm: 5, points: [] },
          osc_id: 'OSC', created_by: 'op', created_at: '2026-10-04T12:00:00Z',
        },
      }),
    );
    // The client asks for the whole picture again once it has reset.
    await frameSeen(cop, mark, 'request_sync');
    assert.equal(sql(server, 'SELECT COUNT(*) FROM relay_cache'), '0');
    assert.equal(
      sql(server, "SELECT group_concat(CAST(body AS TEXT), ' ') FROM (SELECT body FROM relay_outbox ORDER BY seq)"),
      '{"id":"A"} {"id":"B"} {"id":"C"}',
    );
    assert.deepEqual((await server.call('GET', '/api/relay/status')).body, { last_reject: null, pending: 3 });

    // The server accepts again: a new write goes out after the waiting ones.
    await cop.control('/scripts/clear');
    const before = await lastSeq(cop);
    const r = await server.call('POST', '/api/v1/zones', { id: 'D' });
    assert.equal(r.status, 201);
    const sent = zoneWrites(await cop.log(before));
    assert.deepEqual(sent, ['{"id":"A"}', '{"id":"B"}', '{"id":"C"}', '{"id":"D"}']);
    assert.deepEqual((await server.call('GET', '/api/relay/status')).body, { last_reject: null, pending: 0 });
  });
});

test('paths that could name another resource are refused before anything reaches the server', limits, async () => {
  await withLinkedRunner({}, async (cop, server) => {
    await logIn(server);
    const mark = await lastSeq(cop);
    const targets = [
      '/api/v1/zones/..', '/api/v1/zones/%2e%2e', '/api/v1/zones/%2E%2e/x', '/api/v1/zones//x',
      '/api/v1/photos/a%2Fb', '/api/v1/photos/a%5Cb', '/api/v1/tracks/./photos',
    ];
    for (const target of targets) {
      for (const method of ['GET', 'POST', 'DELETE']) {
        const res = await rawRequest(server, method, target, method === 'POST' ? '{}' : '');
        assert.equal(res.status, 400, `${method} ${target}`);
        assert.match(JSON.parse(res.body).error, /^Chemin refusé par le relais/);
      }
    }
    // A sound request after them shows the server's log is read up to date.
    assert.equal((await server.call('GET', '/api/v1/zones')).status, 200);
    const relayed = (await cop.log(mark)).filter((e) => e.kind === 'http' && /^\/api\/v1\/(zones|photos|tracks)/.test(e.target));
    assert.deepEqual(relayed.map((e) => `${e.method} ${e.target}`), ['GET /api/v1/zones']);
    assert.equal(sql(server, 'SELECT COUNT(*) FROM relay_outbox'), '0');
  });
});

test('a read the server answers only after another account logged in is neither kept nor served to that account', limits, async () => {
  await withLinkedRunner({}, async (cop, server) => {
    const second = {
      id: 'USR-9', username: 'releve', display_name: 'Relève', role: 'operator', callsign: 'RELEVE',
      created_at: '2026-01-01T00:00:00Z', last_active: '2026-01-01T00:00:00Z',
    };
    await cop.addAccount({ username: second.username, password: FAKE_ACCOUNT.password, token: 'jeton-releve' }, second);
    await logIn(server);
    await cop.store('relay/landmarks/L1', { id: 'L1', name: 'Amer du premier compte' });

    // The first account's read is held by the server while the second logs in.
    await cop.script('/api/v1/landmarks', { action: 'hold', hold: 'lecture', nth: 1 });
    const read = server.call('GET', '/api/v1/landmarks?premier');
    await cop.waitHeld('lecture', 1);
    const held = await server.call('GET', '/api/config');
    const saved = await server.call('POST', '/api/config', { ...held.body, username: second.username, password: FAKE_ACCOUNT.password });
    assert.equal(saved.status, 200);
    await waitForAccount(server, (u) => u.id === second.id);
    await cop.release('lecture');
    const answered = await read;
    assert.equal(answered.status, 200, 'the page still gets its answer');

    // The cache is written in the order the answers came: once a later read
    // of the second account is in the store, the held one was settled.
    assert.equal((await server.call('GET', '/api/v1/landmarks?second')).status, 200);
    await storeUntil(server, "SELECT COUNT(*) FROM relay_cache WHERE key = '/api/v1/landmarks?second'", '1');
    assert.equal(sql(server, "SELECT COUNT(*) FROM relay_cache WHERE key = '/api/v1/landmarks?premier'"), '0');

    await cop.down();
    const offline = await server.call('GET', '/api/v1/landmarks?premier');
    assert.equal(offline.status, 503);
    assert.match(offline.body.error, /^Liaison COP hors ligne et aucune copie locale/);
  });
});

// The link's own calls have places of their own: with every place of a kind
// of the page's calls held by the server (and more of them waiting), the
// login reaches the server as soon as the server closes the WebSocket, while
// those calls are all still held.
for (const held of [
  { what: '64 relayed reads', path: '/api/v1/zones', target: '/api/v1/zones', count: 64, places: 16 },
  // An account read asks the server for the chat channels, which it holds.
  { what: "the page's account reads", path: '/api/v1/chat/channels', target: '/api/account', count: 8, places: 6 },
]) {
  test(`with ${held.what} held by the server, the link logs in again at once when the server closes its WebSocket`, limits, async () => {
    await withLinkedRunner({}, async (cop, server) => {
      await logIn(server);
      await cop.script(held.path, { action: 'hold', hold: 'lent', nth: 0, method: 'GET' });
      const calls = Array.from({ length: held.count }, () => rawRequest(server, 'GET', held.target));
      // Every place of their kind is taken; the rest wait.
      await cop.waitHeld('lent', held.places);
      const mark = await lastSeq(cop);
      await cop.control('/close-ws');
      const isLogin = (e) => e.kind === 'http' && e.method === 'POST' && e.target === '/api/v1/auth/login';
      await waitFor('the test COP server never saw a login after the WebSocket closed', async () =>
        (await cop.log(mark)).some(isLogin));
      const leftEarly = (await cop.log(mark)).filter((e) => e.kind === 'abandoned' && e.target === held.path);
      assert.deepEqual(leftEarly, [], 'the login did not wait for the held calls');
      assert.ok((await cop.held('lent')) >= held.places, 'the held calls are still held');

      await cop.clearScripts();
      await cop.release('lent');
      for (const call of await Promise.all(calls)) assert.equal(call.status, 200);
    });
  });
}
