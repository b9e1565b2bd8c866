// The relay banner of the page (the replaced fetch, the status poll, the
// click that clears a refusal) on the headless runner, alone or logged in to
// the test COP server; the wrapper's handling of answers the program never
// gives; and the header clock.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startClientServer, storeUntil } from './lib/client-server.mjs';
import { copSettings, logIn, startFakeCop } from './lib/fake-cop.mjs';
import { launchBrowser, openPage, limits } from './lib/browser.mjs';
import { loadPageScripts, pageBinding } from './lib/page-script.mjs';
import { waitFor } from './lib/wait.mjs';

const QUEUED_TEXT = 'Liaison COP hors ligne : saisie conservée sur le poste, envoyée au retour de la liaison.';

// A runner with no COP link: reads answer from the relay's cache or 503,
// writes wait in its outbox.
let server;
let browser;

before(async () => {
  server = await startClientServer({ settings: true });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

function statusReads(s = server) {
  return s.requests.filter((r) => r.method === 'GET' && r.path === '/api/relay/status').length;
}

async function banner(page) {
  return page.evaluate(() => {
    const b = document.getElementById('relay-offline-banner');
    return { text: b.textContent, hidden: b.classList.contains('hidden'), shown: b.getClientRects().length > 0 };
  });
}

// Gives the page a clock standing still at `time`: only runFor moves it.
// Asked before the page loads, so no timer is set yet; the installed clock
// runs an hour short of `time`, which no loaded machine lets pass before
// the pause.
async function pausedClock(page, time) {
  await page.clock.install({ time: new Date(time.getTime() - 3_600_000) });
  await page.clock.pauseAt(time);
}

// Runs a fetch in the page; returns its status, body and cache date, or the
// message it failed with.
function pageFetch(page, url, init) {
  return page.evaluate(
    async ({ url, init }) => {
      try {
        const res = await fetch(url, init);
        return { status: res.status, body: await res.text(), cachedAt: res.headers.get('x-brelmor-cache') };
      } catch (e) {
        return { error: e.message };
      }
    },
    { url, init },
  );
}

const jsonPost = (body) => ({ method: 'POST', body: JSON.stringify(body), headers: { 'Content-Type': 'application/json' } });

// A runner logged in to a test COP server of its own, for one test.
async function withLinkedRunner(body) {
  const cop = await startFakeCop();
  let linked;
  try {
    linked = await startClientServer({ settings: copSettings(cop) });
    await logIn(linked);
    await body(cop, linked);
  } finally {
    await linked?.close();
    await cop.close();
  }
}

test('the banner element and its first status read', limits, async () => {
  const readsBefore = statusReads();
  const { page, seen, close } = await openPage(browser, server.url);
  try {
    await waitFor('the status read at load', () => statusReads() > readsBefore);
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
  const { page, close } = await openPage(browser, server.url);
  try {
    await page.waitForFunction(() => typeof refreshRelayStatus === 'function');
    const before = statusReads();
    const got = await pageFetch(page, '/api/v1/zones', jsonPost({ id: 'kept-1' }));
    assert.deepEqual(got, { error: QUEUED_TEXT });
    await page.waitForFunction(() => document.getElementById('relay-offline-banner').textContent !== '');
    assert.ok(statusReads() > before);
    assert.deepEqual(await banner(page), { text: "1 saisie(s) en attente d'envoi", hidden: false, shown: true });
    assert.deepEqual((await server.call('GET', '/api/relay/status')).body, { last_reject: null, pending: 1 });

    // A refused write comes back to the caller untouched.
    const refused = await pageFetch(page, '/api/v1/missions/briefing', jsonPost({}));
    assert.equal(refused.status, 503);
    assert.match(JSON.parse(refused.body).error, /^Liaison COP hors ligne : modification impossible/);
  } finally {
    await close();
  }
});

test('a cached read shows its date until the next fresh read', limits, async () => {
  await withLinkedRunner(async (cop, linked) => {
    // The page's own timers stand still: only the reads below touch the banner.
    const { page, close } = await openPage(browser, linked.url, {
      beforeLoad: (p) => pausedClock(p, new Date()),
    });
    try {
      await page.waitForLoadState('networkidle');
      // Read while linked: kept in the relay's cache, nothing shown.
      const fresh = await pageFetch(page, '/api/v1/zones?probe');
      assert.deepEqual([fresh.status, fresh.cachedAt], [200, null]);
      assert.deepEqual(await banner(page), { text: '', hidden: true, shown: false });
      await storeUntil(linked, "SELECT COUNT(*) FROM relay_cache WHERE key = '/api/v1/zones?probe'", '1');

      await cop.control('/down');
      const cached = await pageFetch(page, '/api/v1/zones?probe');
      assert.equal(cached.status, 200);
      assert.equal(cached.body, fresh.body);
      assert.match(cached.cachedAt, /\+00:00$/);
      const expected = await page.evaluate((at) => 'Copie locale du ' + new Date(at).toLocaleString('fr-FR'), cached.cachedAt);
      assert.deepEqual(await banner(page), { text: expected, hidden: false, shown: true });

      // Local paths and tiles never touch the banner; neither does a failed read.
      await pageFetch(page, '/api/tracks');
      await pageFetch(page, '/api/v1/tiles/osm/1/0/0');
      assert.equal((await pageFetch(page, '/api/v1/missions?probe')).status, 503);
      assert.equal(await page.evaluate(() => relayNotice.cachedAt), cached.cachedAt);
      assert.deepEqual(await banner(page), { text: expected, hidden: false, shown: true });

      // Back online: a successful write leaves it, a fresh successful read clears it.
      await cop.control('/up');
      const written = await pageFetch(page, '/api/v1/landmarks', jsonPost({ id: 'L1' }));
      assert.equal(written.status, 201, JSON.stringify(written));
      assert.deepEqual(await banner(page), { text: expected, hidden: false, shown: true });
      assert.equal((await pageFetch(page, '/api/v1/landmarks?probe')).status, 200);
      assert.deepEqual(await banner(page), { text: '', hidden: true, shown: false });

      // A Request object is understood like a URL text.
      await cop.control('/down');
      await page.evaluate(() => fetch(new Request('/api/v1/zones?probe')));
      assert.deepEqual(await banner(page), { text: expected, hidden: false, shown: true });
    } finally {
      await close();
    }
  });
});

test('pending writes and a refusal; a click clears the refusal with a DELETE', limits, async () => {
  await withLinkedRunner(async (cop, linked) => {
    // Four writes wait while the server is away; back, it refuses the first
    // for good and answers the others 503, so they stay.
    await cop.control('/down');
    for (const id of ['A', 'B', 'C', 'D']) assert.equal((await linked.call('POST', '/api/v1/zones', { id })).status, 202);
    await cop.script('/api/v1/zones', { status: 404, body: 'Zone inconnue' });
    await cop.script('/api/v1/zones', { nth: 0, status: 503 });
    await cop.control('/up');
    const refusal = 'POST /api/v1/zones refusée (404) : Zone inconnue';
    // The drain runs every 10 s.
    await waitFor('a refusal recorded by the drain', async () => (await linked.call('GET', '/api/relay/status')).body.last_reject, 60_000);
    assert.deepEqual((await linked.call('GET', '/api/relay/status')).body, { last_reject: refusal, pending: 3 });

    const { page, close } = await openPage(browser, linked.url);
    try {
      await page.waitForFunction(() => !document.getElementById('relay-offline-banner').classList.contains('hidden'));
      assert.deepEqual(await banner(page), {
        text: "3 saisie(s) en attente d'envoi • Refus du serveur : " + refusal,
        hidden: false,
        shown: true,
      });
      const deletes = () => linked.requests.filter((r) => r.method === 'DELETE' && r.path === '/api/relay/status').length;
      await page.click('#relay-offline-banner');
      await page.waitForFunction(() => !document.getElementById('relay-offline-banner').textContent.includes('Refus'));
      assert.equal(deletes(), 1);
      assert.deepEqual(await banner(page), { text: "3 saisie(s) en attente d'envoi", hidden: false, shown: true });

      // The relay holds no refusal any more: the next refresh shows none.
      assert.deepEqual((await linked.call('GET', '/api/relay/status')).body, { last_reject: null, pending: 3 });
      await page.evaluate(() => refreshRelayStatus());
      assert.deepEqual(await banner(page), { text: "3 saisie(s) en attente d'envoi", hidden: false, shown: true });
    } finally {
      await close();
    }
  });
});

// The page's relay script run in Node, its network a stand-in: `answer`
// (settable) makes the response to each request.
function relayScript() {
  const element = () => {
    const classes = new Set();
    return {
      textContent: '',
      classList: {
        toggle: (c, on) => (on ? classes.add(c) : classes.delete(c)),
        contains: (c) => classes.has(c),
      },
      addEventListener(type, fn) {
        this[type] = fn;
      },
    };
  };
  const out = { bannerElement: element(), errors: [], answer: () => new Response('{}') };
  out.page = loadPageScripts(['offline-relay.js'], {
    window: { fetch: (input, init) => out.answer(input, init) },
    document: { createElement: () => out.bannerElement, body: { appendChild() {} } },
    setInterval() {},
    console: { error: (...a) => out.errors.push(a.join(' ')) },
  });
  out.notice = pageBinding(out.page, 'relayNotice');
  return out;
}

// Answers the program never gives (a kept write without a body, an empty
// queued header, cache dates on local paths and tiles, a status that is not
// JSON, a DELETE that fails) against the page's script itself, run in Node
// with a stand-in for the network.
test('the fetch wrapper and the banner with answers the program never gives', async () => {
  const relay = relayScript();
  const { page, bannerElement, errors, notice } = relay;
  const answer = (fn) => (relay.answer = fn);
  const fetchText = async (url, init) => {
    try {
      const res = await page.window.fetch(url, init);
      return { status: res.status };
    } catch (e) {
      return { error: e.message, queued: e.relayQueued };
    }
  };

  answer(() => new Response(null, { status: 202, headers: { 'x-brelmor-queued': '1' } }));
  assert.deepEqual(await fetchText('/api/v1/zones/z1', { method: 'PUT', body: '{}' }), {
    error: 'Saisie conservée sur le poste.',
    queued: true,
  });
  answer(() => new Response('{}', { status: 202, headers: { 'x-brelmor-queued': '' } }));
  assert.deepEqual(await fetchText('/api/v1/missions/preview', { method: 'POST' }), { status: 202 });

  answer(() => new Response('[]', { headers: { 'x-brelmor-cache': '2026-12-15T08:30:00Z' } }));
  await fetchText('/api/tracks');
  await fetchText('/api/v1/tiles/osm/1/0/0');
  assert.equal(notice.cachedAt, null);
  await fetchText('/api/v1/zones');
  assert.equal(notice.cachedAt, '2026-12-15T08:30:00Z');

  // A refusal shown; the DELETE gets no answer: it stays.
  answer(() => new Response(JSON.stringify({ pending: 0, last_reject: 'Refus R' })));
  await page.refreshRelayStatus();
  answer(() => Promise.reject(new TypeError('Failed to fetch')));
  await bannerElement.click();
  assert.equal(notice.lastReject, 'Refus R');
  assert.match(bannerElement.textContent, /Refus du serveur : Refus R$/);
  // A status that is not JSON changes nothing and is logged.
  answer(() => new Response('pas du JSON', { headers: { 'content-type': 'text/plain' } }));
  await page.refreshRelayStatus();
  assert.equal(notice.lastReject, 'Refus R');
  assert.ok(errors.some((l) => l.startsWith('Relay status error')), errors.join('\n'));
});

// The program answers 500 when its store cannot count the queue: that is no
// count, and the one shown stays (never "nothing waiting").
test('an error answer of the relay status keeps the count shown', async () => {
  const relay = relayScript();
  const json = (status, body) => () => new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });
  relay.answer = json(200, { pending: 3, last_reject: 'Refus R' });
  await relay.page.refreshRelayStatus();
  const shown = "3 saisie(s) en attente d'envoi • Refus du serveur : Refus R";
  assert.equal(relay.bannerElement.textContent, shown);
  relay.answer = json(500, { error: 'État du relais illisible : no such table: relay_outbox', pending: 0, last_reject: null });
  await relay.page.refreshRelayStatus();
  assert.equal(relay.notice.pending, 3);
  assert.equal(relay.bannerElement.textContent, shown);
  assert.equal(relay.bannerElement.classList.contains('hidden'), false);
  assert.ok(relay.errors.some((l) => l.startsWith('Relay status error') && l.includes('500')), relay.errors.join('\n'));
});

test('the status is read again every 10 s', limits, async () => {
  const fresh = await startClientServer({ settings: true });
  try {
    const { page, close } = await openPage(browser, fresh.url, {
      beforeLoad: (p) => pausedClock(p, new Date('2026-12-16T10:00:00Z')),
    });
    try {
      await waitFor('the status read at load', () => statusReads(fresh) === 1);
      for (const id of ['A', 'B']) assert.equal((await fresh.call('POST', '/api/v1/zones', { id })).status, 202);
      await page.clock.runFor(9000);
      assert.equal(statusReads(fresh), 1, 'no second read before 10 s');
      await page.clock.runFor(1000);
      await waitFor('the second status read', () => statusReads(fresh) === 2);
      await page.waitForFunction(() => document.getElementById('relay-offline-banner').textContent !== '');
      assert.equal((await banner(page)).text, "2 saisie(s) en attente d'envoi");
    } finally {
      await close();
    }
  } finally {
    await fresh.close();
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
