// The page's link indicator against the real link: the headless runner's
// settings point at the test COP server on 127.0.0.1, the page reads the
// program's own status route (nothing answered inside the browser), and
// stopping the server shows the link offline with why; the link coming up
// brings the account and its rights at once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, limits, openPage } from './lib/browser.mjs';
import { startClientServer } from './lib/client-server.mjs';
import { FAKE_ACCOUNT, copSettings, startFakeCop } from './lib/fake-cop.mjs';
import { shownStatus } from './lib/page-session.mjs';
import { waitFor } from './lib/wait.mjs';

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

const CHIEF = { username: 'chef', password: 'mot de passe du chef', token: 'jeton-chef' };
const CHIEF_PROFILE = {
  id: 'SUP-1', username: 'chef', display_name: 'Chef de quart', callsign: '', role: 'supervisor',
  created_at: '2026-01-01T00:00:00Z', last_active: '2026-01-01T00:00:00Z',
};

test('the link coming up reads the account at once: name and supervisor rights without the account timer', limits, async () => {
  const cop = await startFakeCop();
  let server;
  let session;
  try {
    await cop.addAccount(CHIEF, CHIEF_PROFILE);
    // The server is down when the station starts: no session, no profile.
    await cop.down();
    server = await startClientServer({ settings: copSettings(cop, { username: CHIEF.username }), intercept: false });
    const config = (await server.call('GET', '/api/config')).body;
    assert.equal((await server.call('POST', '/api/config', { ...config, password: CHIEF.password })).status, 200);

    // The page's reads of the link state and of the account, in the order it
    // asked them, each with the answer it got.
    const reads = [];
    session = await openPage(browser, server.url, {
      beforeLoad: (page) =>
        page.on('request', (r) => {
          const path = new URL(r.url()).pathname;
          if (path !== '/api/sync/status' && path !== '/api/account') return;
          reads.push({ path, answer: r.response().then((res) => res?.json()).catch(() => null) });
        }),
    });
    const { page } = session;
    await page.waitForFunction(() => pageStarted && /^(Hors-ligne|Connexion…)/.test(document.getElementById('status-server-link').textContent),
      null, { timeout: 20_000 });
    assert.equal(await page.textContent('#account-name'), 'Hors ligne : photo modifiable une fois la liaison COP ouverte.');
    const newMission = '#missions-overlay button:has-text("+ Nouvelle mission")';
    await page.evaluate(() => { openMissions(); });
    assert.equal(await page.locator(newMission).count(), 0, 'no mission to create without an account');

    // The server returns; "Reconnecter maintenant" spares the back-off.
    await cop.up();
    await server.call('POST', '/api/sync/reconnect');
    await page.waitForFunction(() => document.getElementById('account-name').textContent === 'Chef de quart', null, { timeout: 30_000 });

    // The account read that brought the profile is the one the page made
    // right after the first status read that found the link up, before the
    // next status read: the link coming up asked it, not the 30 s timer.
    const answers = await Promise.all(reads.map((r) => r.answer));
    const up = reads.findIndex((r, i) => r.path === '/api/sync/status' && answers[i]?.sync?.link === 'online');
    assert.ok(up >= 0, 'a status read found the link up');
    const next = reads.findIndex((r, i) => i > up && r.path === '/api/sync/status');
    const between = reads.map((r, i) => i).filter((i) => i > up && (next < 0 || i < next) && reads[i].path === '/api/account');
    assert.equal(between.length, 1, JSON.stringify(reads.map((r) => r.path)));
    assert.equal(answers[between[0]].user.display_name, 'Chef de quart');
    // Before, the account was there to read for nobody.
    const earlier = answers.filter((a, i) => i < up && reads[i].path === '/api/account');
    assert.ok(earlier.length >= 1 && earlier.every((a) => a.user === null), JSON.stringify(earlier));

    // The supervisor's rights came with it.
    await page.evaluate(() => { openMissions(); });
    assert.equal(await page.locator(newMission).count(), 1);
    assert.deepEqual(session.seen.pageErrors, []);
  } finally {
    await session?.close();
    await server?.close();
    await cop.close();
  }
});
