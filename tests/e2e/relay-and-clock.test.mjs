// The relay banner of the page (the replaced fetch, the status poll, the
// click that clears a refusal) against canned relay answers, and the header
// clock.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startClientServer } from './lib/client-server.mjs';
import { sendJson } from './lib/asset-server.mjs';
import { launchBrowser, openPage, limits } from './lib/browser.mjs';

const QUEUED_TEXT = 'Liaison COP hors ligne : saisie conservée sur le poste, envoyée au retour de la liaison.';
const CACHED_AT = '2026-12-15T08:30:00Z';

// What the canned relay answers; each test sets what it needs.
const relay = { status: { pending: 0, last_reject: null }, statusBody: null, deleteMode: 'answer' };

let server;
let browser;

// The page's own modules read the COP server's data (zones, landmarks,
// missions, aerodromes, profiles…) on their timers. Only the reads a test
// makes (marked "?probe") get the canned answers; the others fail, and a
// failed read leaves the banner as it is.
const isBackgroundRead = (req) =>
  req.method === 'GET' && req.path.startsWith('/api/v1/') && !req.path.startsWith('/api/v1/tiles/') &&
  !String(req.query || '').includes('probe');

function cannedRelay(req, res) {
  if (isBackgroundRead(req)) {
    sendJson(res, 503, { error: 'Liaison COP hors ligne et aucune copie locale (x).' });
    return true;
  }
  if (req.path === '/api/relay/status') {
    if (req.method === 'GET') {
      if (relay.statusBody !== null) {
        res.writeHead(200, { 'Content-Type': 'text/plain' });
        res.end(relay.statusBody);
      } else {
        sendJson(res, 200, relay.status);
      }
      return true;
    }
    if (req.method === 'DELETE') {
      if (relay.deleteMode === 'drop') {
        res.socket.destroy();
        return true;
      }
      relay.status.last_reject = '';
      res.writeHead(204);
      res.end();
      return true;
    }
  }
  switch (`${req.method} ${req.path}`) {
    case 'POST /api/v1/zones':
      sendJson(res, 202, { queued: true, message: QUEUED_TEXT }, { 'x-brelmor-queued': '1' });
      return true;
    case 'PUT /api/v1/zones/z1':
      res.writeHead(202, { 'x-brelmor-queued': '1', 'Content-Length': 0 });
      res.end();
      return true;
    case 'DELETE /api/v1/zones/z1':
      sendJson(res, 503, { error: 'Liaison COP hors ligne : modification impossible (x).' });
      return true;
    case 'GET /api/v1/zones':
      sendJson(res, 200, [], { 'x-brelmor-cache': CACHED_AT });
      return true;
    case 'GET /api/v1/landmarks':
      sendJson(res, 200, []);
      return true;
    case 'GET /api/v1/missions':
      sendJson(res, 503, { error: 'Liaison COP hors ligne et aucune copie locale (x).' });
      return true;
    case 'POST /api/v1/landmarks':
      sendJson(res, 201, { id: 'l1' });
      return true;
    case 'GET /api/v1/tiles/osm/1/0/0':
    case 'GET /api/tracks':
      sendJson(res, 200, [], { 'x-brelmor-cache': CACHED_AT });
      return true;
    case 'POST /api/v1/missions/preview':
      sendJson(res, 202, { queued: true, message: QUEUED_TEXT }, { 'x-brelmor-queued': '' });
      return true;
    default:
      return false;
  }
}

before(async () => {
  server = await startClientServer({ api: cannedRelay });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// Waits, a bounded number of times, until `cond()` holds.
async function waitUntil(cond, what) {
  for (let i = 0; i < 250; i++) {
    if (cond()) return;
    await new Promise((r) => setTimeout(r, 20));
  }
  assert.fail('still waiting for ' + what);
}

function statusReads() {
  return server.requests.filter((r) => r.method === 'GET' && r.path === '/api/relay/status').length;
}

async function banner(page) {
  return page.evaluate(() => {
    const b = document.getElementById('relay-offline-banner');
    return { text: b.textContent, hidden: b.classList.contains('hidden'), shown: b.getClientRects().length > 0 };
  });
}

// Gives the page a clock standing still at `time`: only runFor moves it.
async function pausedClock(page, time) {
  await page.clock.install({ time: new Date(time.getTime() - 1000) });
  await page.clock.pauseAt(time);
}

// Runs a fetch in the page; returns its status or the message it failed with.
function pageFetch(page, url, init) {
  return page.evaluate(
    async ({ url, init }) => {
      try {
        const res = await fetch(url, init);
        return { status: res.status, body: await res.text() };
      } catch (e) {
        return { error: e.message };
      }
    },
    { url, init },
  );
}

test('the banner element and its first status read', limits, async () => {
  relay.status = { pending: 0, last_reject: null };
  relay.statusBody = null;
  const readsBefore = statusReads();
  const { page, seen, close } = await openPage(browser, server.url);
  try {
    await waitUntil(() => statusReads() > readsBefore, 'the status read at load');
    const got = await page.evaluate(() => {
      const b = document.getElementById('relay-offline-banner');
      const cs = getComputedStyle(b);
      return {
        parent: b.parentElement === document.body,
        title: b.title,
        cursor: cs.cursor,
        position: cs.position,
        zIndex: cs.zIndex,
        bottom: cs.bottom,
        maxWidth: cs.maxWidth,
        notice: JSON.parse(JSON.stringify(relayNotice)),
      };
    });
    assert.deepEqual(got, {
      parent: true,
      title: 'Cliquer pour effacer le refus affiché',
      cursor: 'pointer',
      position: 'fixed',
      zIndex: '50',
      bottom: '12px',
      maxWidth: '576px',
      notice: { cachedAt: null, pending: 0, lastReject: null },
    });
    assert.deepEqual(await banner(page), { text: '', hidden: true, shown: false });
    assert.deepEqual(seen.pageErrors, []);
  } finally {
    await close();
  }
});

test('a kept write fails with the relay text and refreshes the status at once', limits, async () => {
  relay.status = { pending: 0, last_reject: null };
  const { page, close } = await openPage(browser, server.url);
  try {
    relay.status = { pending: 1, last_reject: null };
    const before = statusReads();
    const got = await pageFetch(page, '/api/v1/zones', { method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json' } });
    assert.deepEqual(got, { error: QUEUED_TEXT });
    await page.waitForFunction(() => document.getElementById('relay-offline-banner').textContent !== '');
    assert.ok(statusReads() > before);
    assert.deepEqual(await banner(page), { text: "1 saisie(s) en attente d'envoi", hidden: false, shown: true });

    // Without a body the error has the default text.
    assert.deepEqual(await pageFetch(page, '/api/v1/zones/z1', { method: 'PUT', body: '{}' }), {
      error: 'Saisie conservée sur le poste.',
    });
    // An empty header is not a kept write.
    assert.equal((await pageFetch(page, '/api/v1/missions/preview', { method: 'POST', body: '{}' })).status, 202);
    // A refused write comes back to the caller untouched.
    const refused = await pageFetch(page, '/api/v1/zones/z1', { method: 'DELETE' });
    assert.equal(refused.status, 503);
    assert.match(refused.body, /modification impossible/);
  } finally {
    await close();
  }
});

test('a cached read shows its date until the next fresh read', limits, async () => {
  relay.status = { pending: 0, last_reject: null };
  const { page, close } = await openPage(browser, server.url);
  try {
    const expected = await page.evaluate((at) => 'Copie locale du ' + new Date(at).toLocaleString('fr-FR'), CACHED_AT);
    assert.match(expected, /^Copie locale du 15\/12\/2026 09:30:00$/);

    assert.equal((await pageFetch(page, '/api/v1/zones?probe')).status, 200);
    assert.deepEqual(await banner(page), { text: expected, hidden: false, shown: true });

    // Local paths and tiles never touch the banner, whatever their headers.
    await pageFetch(page, '/api/tracks');
    await pageFetch(page, '/api/v1/tiles/osm/1/0/0');
    assert.equal(await page.evaluate(() => relayNotice.cachedAt), CACHED_AT);
    // Neither a successful write nor a failed read clears it.
    assert.equal((await pageFetch(page, '/api/v1/landmarks', { method: 'POST', body: '{}' })).status, 201);
    assert.equal((await pageFetch(page, '/api/v1/missions?probe')).status, 503);
    assert.deepEqual(await banner(page), { text: expected, hidden: false, shown: true });

    // A fresh successful read does.
    assert.equal((await pageFetch(page, '/api/v1/landmarks?probe')).status, 200);
    assert.deepEqual(await banner(page), { text: '', hidden: true, shown: false });

    // A Request object is understood like a URL text.
    await page.evaluate(() => fetch(new Request('/api/v1/zones?probe')));
    assert.deepEqual(await banner(page), { text: expected, hidden: false, shown: true });
  } finally {
    await close();
  }
});

test('pending writes and a refusal; a click clears the refusal with a DELETE', limits, async () => {
  relay.status = { pending: 3, last_reject: 'Zone inconnue' };
  relay.deleteMode = 'answer';
  const { page, close } = await openPage(browser, server.url);
  try {
    await page.waitForFunction(() => !document.getElementById('relay-offline-banner').classList.contains('hidden'));
    assert.deepEqual(await banner(page), {
      text: "3 saisie(s) en attente d'envoi • Refus du serveur : Zone inconnue",
      hidden: false,
      shown: true,
    });
    const deletesBefore = server.requests.filter((r) => r.method === 'DELETE' && r.path === '/api/relay/status').length;
    await page.click('#relay-offline-banner');
    await page.waitForFunction(() => !document.getElementById('relay-offline-banner').textContent.includes('Refus'));
    const deletes = server.requests.filter((r) => r.method === 'DELETE' && r.path === '/api/relay/status').length;
    assert.equal(deletes, deletesBefore + 1);
    assert.deepEqual(await banner(page), { text: "3 saisie(s) en attente d'envoi", hidden: false, shown: true });

    // The relay now holds an empty refusal: the next refresh shows none.
    relay.status.pending = 0;
    await page.evaluate(() => refreshRelayStatus());
    assert.deepEqual(await banner(page), { text: '', hidden: true, shown: false });
  } finally {
    await close();
  }
});

test('a DELETE without answer leaves the refusal; an unreadable status changes nothing', limits, async () => {
  relay.status = { pending: 0, last_reject: 'Refus R' };
  relay.deleteMode = 'drop';
  const { page, seen, close } = await openPage(browser, server.url);
  try {
    await page.waitForFunction(() => !document.getElementById('relay-offline-banner').classList.contains('hidden'));
    const before = server.requests.length;
    await page.click('#relay-offline-banner');
    await waitUntil(
      () => server.requests.slice(before).some((r) => r.method === 'DELETE' && r.path === '/api/relay/status'),
      'the DELETE',
    );
    // Let the click handler see its failed request.
    await page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
    assert.deepEqual(await banner(page), { text: 'Refus du serveur : Refus R', hidden: false, shown: true });

    relay.statusBody = 'pas du JSON';
    await page.evaluate(() => refreshRelayStatus());
    assert.deepEqual(await banner(page), { text: 'Refus du serveur : Refus R', hidden: false, shown: true });
    assert.ok(seen.console.some((l) => l.startsWith('error: Relay status error')), seen.console.join('\n'));
    assert.deepEqual(seen.pageErrors, []);
  } finally {
    relay.statusBody = null;
    relay.deleteMode = 'answer';
    await close();
  }
});

test('the status is read again every 10 s', limits, async () => {
  relay.status = { pending: 0, last_reject: null };
  const readsBefore = statusReads();
  const { page, close } = await openPage(browser, server.url, {
    beforeLoad: (p) => pausedClock(p, new Date('2026-12-16T10:00:00Z')),
  });
  try {
    await waitUntil(() => statusReads() === readsBefore + 1, 'the status read at load');
    relay.status = { pending: 2, last_reject: null };
    await page.clock.runFor(9000);
    assert.equal(statusReads(), readsBefore + 1, 'no second read before 10 s');
    await page.clock.runFor(1000);
    await waitUntil(() => statusReads() === readsBefore + 2, 'the second status read');
    await page.waitForFunction(() => document.getElementById('relay-offline-banner').textContent !== '');
    // The page's zone list is read every 5 s as well, here from the relay's copy.
    assert.match((await banner(page)).text, /^(Copie locale du .* • )?2 saisie\(s\) en attente d'envoi$/);
  } finally {
    await close();
  }
});

// [time of the page, clock at load, clock 2 s later]
const clockCases = [
  ['2026-12-16T09:05:07Z', '09:05:07 UTC', '09:05:09 UTC'],
  ['2026-12-31T23:59:59Z', '23:59:59 UTC', '00:00:01 UTC'],
  ['2026-06-01T00:00:00.500+02:00', '22:00:00 UTC', '22:00:02 UTC'],
];

test('the header clock shows the UTC time and ticks every second', limits, async () => {
  for (const [time, atLoad, later] of clockCases) {
    const { page, close } = await openPage(browser, server.url, {
      beforeLoad: (p) => pausedClock(p, new Date(time)),
    });
    try {
      assert.equal(await page.textContent('#clock'), atLoad, time);
      await page.clock.runFor(2000);
      assert.equal(await page.textContent('#clock'), later, time);
    } finally {
      await close();
    }
  }
});
