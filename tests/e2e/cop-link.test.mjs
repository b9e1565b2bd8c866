// The COP link of the program against the test COP server, both as
// processes on 127.0.0.1: the link goes online with the password given
// through the local API, the page's status route shows it, the server sees
// the opening, and stopping the server shows the link offline with why. The
// session token never shows in the program's output nor in its answers.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startClientServer } from './lib/client-server.mjs';
import { FAKE_ACCOUNT, startFakeCop } from './lib/fake-cop.mjs';
import { waitFor } from './lib/wait.mjs';

const TOKEN = FAKE_ACCOUNT.token;

test('the link goes online against the test server, then offline with why when it stops', { timeout: 180_000 }, async () => {
  const cop = await startFakeCop();
  const client = await startClientServer({
    settings: { server_url: cop.url + '/', ws_url: cop.ws_url, username: FAKE_ACCOUNT.username, offline_mode: false },
  });
  try {
    // A track waits in the outbox before the link exists.
    const track = { id: 'MAN-E2E', track_type: 'manual', classification: 'unknown', label: 'Bouée', position: { latitude: 48.3, longitude: -4.5, timestamp: new Date().toISOString() }, trail: [], source_id: 'CLI-0a1b2c', updated_at: new Date().toISOString() };
    assert.equal((await client.call('POST', '/api/tracks', track)).status < 300, true);

    const config = (await client.call('GET', '/api/config')).body;
    const saved = await client.call('POST', '/api/config', { ...config, password: FAKE_ACCOUNT.password });
    assert.equal(saved.status, 200, JSON.stringify(saved.body));
    // How soon is a figure of the benchmarks; here the link only has to come.
    let last;
    const online = await waitFor(() => `online: ${JSON.stringify(last)}`, async () => {
      const s = (await client.call('GET', '/api/sync/status')).body;
      last = s;
      return s.sync.link === 'online' && s.sync.server_version ? s : null;
    });
    assert.equal(online.sync.server_version, '3.2.0-essai');

    // register, the waiting track, sync_since, then the first heartbeat.
    const types = await waitFor('opening frames', async () => {
      const log = await cop.log();
      const t = log.filter((e) => e.kind === 'ws_in').map((e) => e.type);
      return t.length >= 4 ? t : null;
    });
    assert.deepEqual(types.slice(0, 4), ['register', 'offline_batch', 'sync_since', 'heartbeat']);

    // A track created while online goes out at once, not with the next
    // heartbeat (ten seconds after the first): no heartbeat comes between.
    const mark = (await cop.log()).at(-1).seq;
    assert.ok((await client.call('POST', '/api/tracks', { ...track, id: 'MAN-E2E-2', label: 'Épave' })).status < 300);
    const after = await waitFor('new track at the server', async () => {
      const log = await cop.log(mark);
      const at = log.findIndex((e) => e.type === 'offline_batch' && e.body.includes('MAN-E2E-2'));
      return at >= 0 && log.slice(0, at);
    });
    assert.deepEqual(after.filter((e) => e.kind === 'ws_in' && e.type === 'heartbeat'), []);

    await cop.down();
    const offline = await waitFor('offline', async () => {
      const s = (await client.call('GET', '/api/sync/status')).body;
      return s.sync.link === 'offline' ? s : null;
    });
    assert.equal(offline.sync.last_error, 'Connexion coupée par le serveur');

    // The token is nowhere the program shows things.
    for (const route of ['/api/sync/status', '/api/config', '/api/health']) {
      const answer = await client.call('GET', route);
      assert.ok(!JSON.stringify(answer.body).includes(TOKEN), route);
    }
    const out = client.output();
    assert.ok(out.stdout.includes('Liaison COP interrompue : Connexion coupée par le serveur'), out.stdout);
    assert.ok(!out.stdout.includes(TOKEN) && !out.stderr.includes(TOKEN));
    assert.ok(!out.stdout.includes(encodeURIComponent(TOKEN)));
  } finally {
    await client.close();
    await cop.close();
  }
});
