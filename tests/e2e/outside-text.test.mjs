// What the COP server writes reaches the program's log one line per event,
// its control characters escaped, so that a line feed in a server's text
// cannot forge a log line; and the session token the server echoes back,
// raw or as it stands in the WebSocket address, shows nowhere: not in the
// log, not in the link's status. The headless runner and the test COP
// server, both as processes on 127.0.0.1.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { limits } from './lib/browser.mjs';
import { FAKE_ACCOUNT, copSettings, logIn, startFakeCop } from './lib/fake-cop.mjs';
import { startClientServer } from './lib/client-server.mjs';
import { waitFor } from './lib/wait.mjs';

const TOKEN = FAKE_ACCOUNT.token;
// The token as the program writes it into the WebSocket address: every
// byte outside A-Z a-z 0-9 - . _ ~ as %XX.
const ENCODED = [...Buffer.from(TOKEN)]
  .map((b) => {
    const c = String.fromCharCode(b);
    return /[A-Za-z0-9\-._~]/.test(c) ? c : '%' + b.toString(16).toUpperCase().padStart(2, '0');
  })
  .join('');
// The same with its hexadecimal digits in lower case, as some servers echo it.
const LOWER = ENCODED.replace(/%[0-9A-F]{2}/g, (e) => e.toLowerCase());
const FORGED = '2026-03-01T08:05:09.000250Z ERROR brelmor_client::sync: ligne forgée';

// The program's link status, once `done` holds for it.
async function syncWhen(server, what, done) {
  let last;
  return waitFor(() => `${what}: ${JSON.stringify(last)}`, async () => {
    last = (await server.call('GET', '/api/sync/status')).body.sync;
    return done(last) && last;
  });
}

test('server text is one escaped log line, and the echoed token shows nowhere', limits, async () => {
  const cop = await startFakeCop();
  let server;
  try {
    server = await startClientServer({ settings: copSettings(cop) });
    await logIn(server);
    await syncWhen(server, 'the link online', (s) => s.link === 'online');

    // Each frame carries a line feed followed by a line that reads like the program's own.
    await cop.push('error', { code: 'E7', message: `jeton ${TOKEN} adresse /ws?token=${ENCODED} ou ${LOWER}\n${FORGED} 1` });
    await cop.push({ type: `inconnu\n${FORGED} 2 ${TOKEN}`, payload: {} });
    await cop.push(`{"type":"inconnu\\r\\n${FORGED} 3 ${ENCODED}","payload":{}}`);
    // Frames are handled in order: the version of this welcome marks the three before it as handled.
    await cop.push('welcome', { server_version: 'marque-texte', session_id: 's', assigned_callsign: 'c' });
    const status = await syncWhen(server, 'the frames handled', (s) => s.server_version === 'marque-texte');

    assert.equal(status.last_error, `E7 : jeton *** adresse /ws?token=*** ou ***\n${FORGED} 1`);
    const log = server.log();
    const lines = log.split('\n');
    // The forged lines never stand at the start of a line of their own.
    assert.equal(lines.filter((l) => l.includes('ligne forgée')).length, 3, log);
    assert.ok(!lines.some((l) => l.startsWith(FORGED)), log);
    const refusal = `WARN brelmor_client::sync: Refus serveur [E7] : jeton *** adresse /ws?token=*** ou ***\\n${FORGED} 1`;
    assert.ok(lines.some((l) => l.endsWith(refusal)), log);
    const unread = 'Message serveur illisible : unknown variant `inconnu';
    assert.ok(lines.some((l) => l.includes(`${unread}\\n${FORGED} 2 ***\``)), log);
    assert.ok(lines.some((l) => l.includes(`${unread}\\r\\n${FORGED} 3 ***\``)), log);

    const answered = JSON.stringify((await server.call('GET', '/api/sync/status')).body);
    for (const text of [log, server.output().stderr, answered]) {
      assert.ok(!text.includes(TOKEN), text);
      assert.ok(!text.includes(ENCODED), text);
      assert.ok(!text.includes(LOWER), text);
    }
  } finally {
    await server?.close();
    await cop.close();
  }
});
