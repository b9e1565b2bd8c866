// The update check of the headless runner logged in to the test COP server:
// the version the server announces in its welcome, compared with the
// program's own, and the download page handed to the desktop's opener.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { limits } from './lib/browser.mjs';
import { copSettings, logIn, startFakeCop } from './lib/fake-cop.mjs';
import { announced, startClientServer } from './lib/client-server.mjs';
import { waitFor } from './lib/wait.mjs';


// Announced version → whether the program (1.7.2) is older.
const versions = [
  ['1.7.3', true],
  ['1.7.1', false],
  ['1.7', false],
  ['1.7.2.0', true],
  ['1.10.0', true],
  [' v1.8.0 ', true],
  ['V1.8.0', false],
  ['1.8.0-beta', false],
  ['1..8', false],
  ['1.800000000000000000000', false],
];

test('update check: the announced versions against the program\'s own, and the download page', limits, async () => {
  const cop = await startFakeCop({ serverVersion: '1.7.2' });
  let server;
  try {
    server = await startClientServer({ settings: copSettings(cop) });
    // Before any welcome the program knows no version.
    const first = await server.call('GET', '/api/app-update');
    assert.equal(first.status, 200);
    assert.equal(first.body.current, '1.7.2');
    assert.equal(first.body.latest, null);
    assert.equal(first.body.outdated, false);
    assert.equal(first.body.download_url, `${cop.url}/telecharger`);
    await logIn(server);
    const current = await announced(server, '1.7.2');
    assert.deepEqual(current.body, { current: '1.7.2', latest: '1.7.2', outdated: false, download_url: `${cop.url}/telecharger` });

    // Each version is announced by the welcome of a new link.
    for (const [version, outdated] of versions) {
      await cop.control('/server-version', {}, version);
      await cop.control('/close-ws');
      await server.call('POST', '/api/sync/reconnect');
      const r = await announced(server, version);
      assert.equal(r.body.outdated, outdated, version);
    }

    // The download page goes to the opener (a stub first on the search path).
    const open = await server.call('POST', '/api/app-update/open');
    assert.equal(open.status, 204);
    await waitFor('the download page handed to the opener', () => server.opened().length > 0);
    assert.deepEqual(server.opened(), [`${cop.url}/telecharger`]);
  } finally {
    await server?.close();
    await cop.close();
  }
});
