// The page's link indicator against the real link: the headless runner's
// settings point at the test COP server on 127.0.0.1, the page reads the
// program's own status route (nothing answered inside the browser), and
// stopping the server shows the link offline with why.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, limits, openPage } from './lib/browser.mjs';
import { startClientServer } from './lib/client-server.mjs';
import { FAKE_ACCOUNT, startFakeCop } from './lib/fake-cop.mjs';
import { shownStatus, waitFor } from './lib/page-session.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// What the page shows of the link, header and settings panel.
const shownLink = async (page) => {
  const { header, headerColour, panel, error } = await shownStatus(page);
  return { header, headerColour, panel, error };
};

// Polls the page (its own 2 s timer reads the status) until `done` holds.
const untilShown = (page, what, done, limitMs) =>
  waitFor(`the link shown ${what}`, async () => {
    const shown = await shownLink(page);
    return done(shown) && shown;
  }, limitMs);

test('the link indicator shows the real link online, then offline with the reason once the server stops', limits, async () => {
  let cop = await startFakeCop();
  const copOrigin = new URL(cop.url).origin;
  const server = await startClientServer({
    settings: { server_url: cop.url + '/', ws_url: cop.ws_url, username: FAKE_ACCOUNT.username, offline_mode: false },
  });
  let session;
  try {
    const config = (await server.call('GET', '/api/config')).body;
    const saved = await server.call('POST', '/api/config', { ...config, password: FAKE_ACCOUNT.password });
    assert.equal(saved.status, 200, JSON.stringify(saved.body));

    session = await openPage(browser, server.url);
    await session.page.waitForFunction(() => typeof pageStarted !== 'undefined' && pageStarted, null, { timeout: 20_000 });

    const online = await untilShown(session.page, 'online', (s) => s.panel === 'En ligne', 15_000);
    assert.deepEqual(online, { header: 'En ligne', headerColour: 'text-emerald-400', panel: 'En ligne', error: '' });
    const status = (await server.call('GET', '/api/sync/status')).body;
    assert.equal(status.sync.link, 'online');
    // The server saw this program log in and open its link.
    const log = await cop.log();
    assert.ok(log.some((e) => e.kind === 'ws_open'), JSON.stringify(log.slice(0, 5)));

    await cop.close();
    cop = null;
    const offline = await untilShown(session.page, 'offline', (s) => s.panel === 'Hors-ligne' && s.error !== '', 20_000);
    assert.equal(offline.headerColour, 'text-rose-400');
    assert.ok(offline.header.startsWith('Hors-ligne'), offline.header);
    // Why: the server cut the link, or the attempts since then find nobody.
    const loginUrl = `${copOrigin}/api/v1/auth/login`;
    const reasons = ['Connexion coupée par le serveur', 'Liaison fermée par le serveur', `Serveur injoignable (${loginUrl}): `];
    assert.ok(
      reasons.some((r) => (r.endsWith(': ') ? offline.error.startsWith(r) && offline.error.length > r.length : offline.error === r)),
      offline.error,
    );
    // The page shows what the program says, and neither holds the token.
    // Still down: the program goes on trying, with the reason kept.
    const after = (await server.call('GET', '/api/sync/status')).body;
    assert.ok(['offline', 'connecting'].includes(after.sync.link), JSON.stringify(after.sync));
    assert.ok(after.sync.last_error, JSON.stringify(after.sync));
    const text = await session.page.evaluate(() => document.body.innerText);
    assert.ok(!text.includes(FAKE_ACCOUNT.token) && !JSON.stringify(after).includes(FAKE_ACCOUNT.token));
    assert.ok(!session.seen.requests.some((u) => u.startsWith(copOrigin)), 'the page never calls the COP server itself');
    assert.deepEqual(session.seen.pageErrors, []);
  } finally {
    await session?.close();
    await server.close();
    await cop?.close();
  }
});
