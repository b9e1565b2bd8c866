// Tactical zones through a live COP session: the headless runner logged in
// to the test COP server, two pages of Chromium on it, nothing intercepted.
// What a drawing sends, what a second page sees, the writes kept while the
// server is away and delivered in order when it returns, and the server's
// refusals and errors.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage } from './lib/browser.mjs';
import { FAKE_ACCOUNT, startFakeCop } from './lib/fake-cop.mjs';
import { openProgramPage } from './lib/page-session.mjs';
import { storeValue } from './lib/client-server.mjs';
import { clickMap, screenOf } from './lib/map-clicks.mjs';
import { waitFor } from './lib/wait.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// The account of these tests: a supervisor, who may manage the zones.
const SUPERVISOR = {
  id: 'USR-2', username: 'chef', display_name: 'Chef de quart', role: 'supervisor', callsign: 'BRAVO',
  created_at: '2026-01-01T00:00:00Z', last_active: '2026-01-01T00:00:00Z',
};

// A station logged in to a fresh test COP server, its page, and a second
// page of the same station in a context of its own (its own storage),
// loaded beside the first; on both pages the test may bring on the timers
// (`zoneTick`).
async function openStation() {
  const cop = await startFakeCop();
  let s;
  let opening;
  let second;
  try {
    await cop.control('/account', { username: SUPERVISOR.username, password: FAKE_ACCOUNT.password, token: 'jeton-chef' }, JSON.stringify(SUPERVISOR));
    s = await openProgramPage(browser, {
      cop,
      clock: true,
      settings: { username: SUPERVISOR.username },
      // Once the station is logged in, before its first page loads.
      beforeOpen: (server) => {
        opening = openPage(browser, server.url, {
          beforeLoad: async (page) => {
            page.on('dialog', (d) => d.accept().catch(() => {}));
            await page.clock.install();
          },
        });
        // Awaited below; a failure meanwhile is not left unhandled.
        opening.catch(() => {});
      },
    });
    second = await opening;
    for (const page of [s.page, second.page]) {
      await page.waitForFunction(() => typeof pageStarted !== 'undefined' && pageStarted && !!map.getSource('tactical-zones-source'), null, {
        timeout: 20_000,
      });
    }
  } catch (e) {
    second ??= await opening?.catch(() => undefined);
    await second?.close();
    await s?.close();
    await cop.close();
    throw e;
  }
  return {
    cop,
    s,
    page: s.page,
    second: second.page,
    secondSeen: second.seen,
    close: async () => {
      await second.close();
      await s.close();
      await cop.close();
    },
  };
}

// The zone writes the COP server received, in order: [method, id].
async function zoneWrites(cop) {
  return (await cop.log())
    .filter((e) => e.kind === 'http' && e.target.startsWith('/api/v1/zones') && e.method !== 'GET')
    .map((e) => [e.method, e.method === 'POST' ? JSON.parse(e.body).id : decodeURIComponent(e.target.split('/').pop()), e.body]);
}

// Brings on the page's next 5 s zone tick at once and waits until its read
// of the zones has gone out (`seen`: the page's requests). A tick sends
// what the page still holds before it reads, so the read going out shows
// it has done so. The page's clock runs on meanwhile: should this tick's
// read have been overtaken, the next one comes 5 s later.
async function zoneTick(page, seen) {
  const reads = () => seen.requests.filter((u) => /\/api\/v1\/zones$/.test(u)).length;
  const before = reads();
  await page.clock.fastForward(5000);
  await waitFor('a zone tick', () => reads() > before, 30_000);
}

const names = (page) => page.evaluate(() => Object.values(tacticalZones).map((z) => z.name).sort());
// Waits until the page shows the zones named `want` (sorted), and no other.
const showsNames = (page, want) =>
  page.waitForFunction((w) => JSON.stringify(Object.values(tacticalZones).map((z) => z.name).sort()) === JSON.stringify(w), want, {
    timeout: 30_000,
  });
const serverZones = async (s) => (await s.server.call('GET', '/api/v1/zones')).body;

test('a circle drawn with two clicks is one POST at the server and shows on a second page; a polygon ends with a double click', { timeout: 120_000 }, async (t) => {
  const st = await openStation();
  const { page, second, cop } = st;
  try {
    await page.click('#btn-draw-zones');
    await page.fill('#draw-free-name', 'Cercle COP');
    await page.click('#draw-start-circle');
    await clickMap(page, [-4.5, 48.3]);
    const edge = await screenOf(page, [-4.5, 48.34]);
    await page.mouse.move(edge.x, edge.y);
    await page.mouse.click(edge.x, edge.y);
    const drawnAt = Date.now();
    const circle = await page.evaluate(() => Object.values(tacticalZones).find((z) => z.name === 'Cercle COP'));
    assert.ok(circle, 'the circle is in the page');

    // The second page reads it from the server at its next 5 s tick,
    // brought on once the server holds it; the delay seen is reported.
    await waitFor('the circle at the server', async () => (await serverZones(st.s)).some((z) => z.id === circle.id));
    await zoneTick(second, st.secondSeen);
    await second.waitForFunction((id) => !!tacticalZones[id], circle.id, { timeout: 30_000 });
    t.diagnostic(`circle on the second page ${Date.now() - drawnAt} ms after the second click`);
    assert.equal(
      await second.evaluate((id) => map.getSource('tactical-zones-source')._data.features.filter((f) => f.id === id).length, circle.id),
      1,
      'drawn on the second map',
    );
    let writes = await zoneWrites(cop);
    assert.deepEqual(writes.map(([m, id]) => [m, id]), [['POST', circle.id]], 'one POST');
    assert.deepEqual(JSON.parse(writes[0][2]), circle, 'the zone as the page holds it');

    // A polygon: two clicks, then a double click that is the last vertex.
    await page.click('#btn-draw-zones');
    await page.fill('#draw-free-name', 'Polygone COP');
    await page.click('#draw-start-polygon');
    await clickMap(page, [-4.9, 48.1]);
    await clickMap(page, [-4.7, 48.1]);
    await clickMap(page, [-4.8, 48.0], { double: true });
    const poly = await page.evaluate(() => Object.values(tacticalZones).find((z) => z.name === 'Polygone COP'));
    assert.equal(poly.points.length, 3);
    writes = await waitFor('the polygon at the server', async () => {
      const w = await zoneWrites(cop);
      return w.length === 2 && w;
    });
    assert.deepEqual(writes.map(([m, id]) => [m, id]), [['POST', circle.id], ['POST', poly.id]]);
    assert.deepEqual(JSON.parse(writes[1][2]).points, poly.points);
    await waitFor('the polygon kept at the server', async () => (await serverZones(st.s)).some((z) => z.id === poly.id));
    await zoneTick(second, st.secondSeen);
    await second.waitForFunction((id) => !!tacticalZones[id], poly.id, { timeout: 30_000 });
    // A list read the drawing page began before the polygon reached the
    // server may land after it and hide the polygon there until the next
    // tick, brought on here.
    await zoneTick(page, st.s.seen);
    await showsNames(page, ['Cercle COP', 'Polygone COP']);
    assert.deepEqual(await names(second), await names(page));
    assert.deepEqual((await serverZones(st.s)).map((z) => z.id).sort(), [circle.id, poly.id].sort());
    assert.deepEqual(st.s.seen.pageErrors, []);
  } finally {
    await st.close();
  }
});

test('server away: two zones made and one deleted across the page’s ticks are three writes kept by the relay, delivered in order on its return', { timeout: 240_000 }, async () => {
  const st = await openStation();
  const { page, second, cop, s } = st;
  const pending = async () => (await s.server.call('GET', '/api/relay/status')).body.pending;
  try {
    // A zone made while the server is there: the relay keeps a copy of the list with it.
    await page.evaluate(() => saveZone(newZone({ name: 'Avant', zone_type: 'surveillance', shape: 'circle', center_lat: 48.4, center_lon: -4.6, radius_nm: 1 })));
    await zoneTick(second, st.secondSeen);
    await second.waitForFunction(() => Object.values(tacticalZones).some((z) => z.name === 'Avant'), null, { timeout: 30_000 });
    const before = (await zoneWrites(cop)).length;

    await cop.down();
    let most = 0;
    // Each change is followed by one of the page's 5 s reads of the zones,
    // which would first send again a write the page still held; the relay's
    // count is read after it.
    const tick = async () => {
      await zoneTick(page, s.seen);
      most = Math.max(most, await pending());
    };
    const made = [];
    for (const name of ['Hors ligne 1', 'Hors ligne 2']) {
      made.push(await page.evaluate(async (name) => {
        const z = newZone({ name, zone_type: 'search', shape: 'rectangle', color: '#22C55E', ...rectangleFields(48.1, -4.9, 48.2, -4.7) });
        await saveZone(z);
        return z.id;
      }, name));
      await tick();
    }
    await page.evaluate((id) => deleteZone(id), made[0]);
    await tick();
    await tick();
    assert.equal(await pending(), 3, 'three writes kept');
    assert.equal(most, 3, 'never one more per tick');
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('brelmor-zones-outbox'))), [], 'the relay holds them, not the page');
    // Meanwhile the page shows its changes over the relay's copy of the list.
    assert.deepEqual(await names(page), ['Avant', 'Hors ligne 2']);
    assert.equal((await zoneWrites(cop)).length, before, 'nothing reached the server');

    // The relay sends its kept writes at its next drain (every 10 s of the
    // program's own time).
    await cop.up();
    const writes = await waitFor('the kept writes delivered', async () => {
      const w = (await zoneWrites(cop)).slice(before);
      return w.length >= 3 && w;
    }, 60_000);
    assert.deepEqual(writes.map(([m, id]) => [m, id]), [['POST', made[0]], ['POST', made[1]], ['DELETE', made[0]]]);
    await waitFor('nothing left at the relay', async () => (await pending()) === 0);
    for (const [p, seen] of [[page, s.seen], [second, st.secondSeen]]) {
      await zoneTick(p, seen);
      await showsNames(p, ['Avant', 'Hors ligne 2']);
    }
    assert.deepEqual((await serverZones(s)).map((z) => z.name).sort(), ['Avant', 'Hors ligne 2']);
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    await st.close();
  }
});

test('refusals: a 403 on a delete is shown and later changes still go; a 500 keeps the write and it is sent again', { timeout: 150_000 }, async () => {
  const st = await openStation();
  const { page, cop, s } = st;
  const save = (fields) =>
    page.evaluate(async (f) => {
      const z = newZone({ zone_type: 'exclusion', shape: 'circle', center_lat: 48.3, center_lon: -4.5, radius_nm: 2, ...f });
      await saveZone(z);
      return z.id;
    }, fields);
  const atServer = async (id) => (await serverZones(s)).some((z) => z.id === id);
  try {
    const locked = await save({ name: 'Verrouillée' });
    await waitFor('the zone at the server', () => atServer(locked));

    // The delete from the zone list, refused by the server.
    await cop.script('/api/v1/zones/' + locked, { method: 'DELETE', status: 403, body: '{"error":"Zone verrouillée par le CO"}' });
    await page.click('#btn-draw-zones');
    await page.click('#draw-tab-list-btn');
    await page.click('#draw-zones-list .zone-item:has-text("Verrouillée") button:has-text("Suppr")');
    await waitFor('the refusal shown', () =>
      s.dialogs.some((d) => d.message === 'Suppression de la zone « Verrouillée » refusée par le serveur COP (403) : Zone verrouillée par le CO'),
    );
    // The server's list puts the zone back on screen; nothing is kept to send again.
    await page.waitForFunction((id) => !!tacticalZones[id], locked);
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('brelmor-zones-outbox'))), []);
    assert.ok(await atServer(locked));

    // Later changes reach the server: a new zone, and the delete asked again.
    const next = await save({ name: 'Suivante' });
    await waitFor('the next zone at the server', () => atServer(next));
    await page.evaluate((id) => deleteZone(id), locked);
    await waitFor('the delete at the server', async () => !(await atServer(locked)));

    // A server error keeps the write in the page; the 5 s tick sends it again.
    await cop.script('/api/v1/zones', { method: 'POST', status: 500, body: '{"error":"Base indisponible"}' });
    const dialogs = s.dialogs.length;
    // The outbox is read as the save ends, before any tick may send it again.
    const { retried, kept } = await page.evaluate(async () => {
      const z = newZone({ name: 'Réessayée', zone_type: 'exclusion', shape: 'circle', center_lat: 48.3, center_lon: -4.5, radius_nm: 2 });
      await saveZone(z);
      return { retried: z.id, kept: JSON.parse(localStorage.getItem('brelmor-zones-outbox')).map((o) => [o.type, o.id]) };
    });
    assert.deepEqual(kept, [['upsert', retried]], 'kept after the 500');
    await zoneTick(page, s.seen);
    await waitFor('the retried zone at the server', () => atServer(retried), 30_000);
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('brelmor-zones-outbox')).length === 0);
    const posts = (await zoneWrites(cop)).filter(([m, id]) => m === 'POST' && id === retried);
    assert.equal(posts.length, 2, 'the refused POST, then the one taken');
    assert.equal(s.dialogs.length, dialogs, 'an error of the server is not a refusal');
    // The write leaves the outbox before the tick reads the list; a list
    // read begun before "Suivante" reached the server may be shown until then.
    await showsNames(page, ['Réessayée', 'Suivante']);
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    await st.close();
  }
});

test('a relay status that cannot be read keeps the zone writes set aside, even once delivered; they go once it reads again', { timeout: 150_000 }, async () => {
  // One page is enough here. The relay's last refusal is stored as a value
  // the program cannot read, so its status answers 500 from the start.
  const cop = await startFakeCop();
  let s;
  try {
    s = await openProgramPage(browser, {
      cop,
      clock: true,
      prepare: (dir) =>
        execFileSync('sqlite3', [
          join(dir, 'brelmor-client.db'),
          "CREATE TABLE sync_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL); INSERT INTO sync_meta VALUES ('relay_last_reject', x'00')",
        ]),
    });
    await s.page.waitForFunction(() => !!map.getSource('tactical-zones-source'), null, { timeout: 20_000 });
  } catch (e) {
    await s?.close();
    await cop.close();
    throw e;
  }
  const { page } = s;
  // What the page received, in order: the relay's status, and the zone lists.
  const answers = [];
  page.on('response', (r) => {
    const path = new URL(r.url()).pathname;
    if (r.request().method() !== 'GET' || !['/api/relay/status', '/api/v1/zones'].includes(path)) return;
    answers.push({ path, status: r.status(), cached: !!r.headers()['x-brelmor-cache'] });
  });
  const held = () => page.evaluate(() => JSON.parse(localStorage.getItem('brelmor-zones-relay-held') || '[]').map((o) => o.id));
  const shown = (id) => page.evaluate((id) => !!tacticalZones[id], id);
  try {
    assert.equal((await s.server.call('GET', '/api/relay/status')).status, 500);
    await cop.down();
    const id = await page.evaluate(async () => {
      const z = newZone({ name: 'Mise de côté', zone_type: 'search', shape: 'circle', center_lat: 48.3, center_lon: -4.5, radius_nm: 1 });
      await saveZone(z);
      return z.id;
    });
    assert.deepEqual(await held(), [id], 'kept by the relay, set aside by the page');

    // The server is back: the relay delivers the write at its next drain
    // (every 10 s of the program's own time), while its status still cannot
    // be read.
    await cop.up();
    await waitFor('the zone at the server', async () => (await serverZones(s)).some((z) => z.id === id), 60_000);
    const mark = answers.length;
    // Until a zone tick has found the status unreadable and then read the
    // server's own list, or the page has let the write go.
    await zoneTick(page, s.seen);
    await waitFor('a list read after an unreadable status', async () => {
      const after = answers.slice(mark);
      const refused = after.findIndex((a) => a.path === '/api/relay/status' && a.status === 500);
      const read = refused >= 0 && after.slice(refused).some((a) => a.path === '/api/v1/zones' && a.status === 200 && !a.cached);
      return read || (await held()).length === 0;
    }, 30_000);
    assert.deepEqual(await held(), [id], 'still set aside');
    assert.ok(await shown(id), 'on the map');

    // The refusal reads again: the status reads once the program has read
    // it again, and the page lets the write go at its next tick.
    storeValue(s.server, "UPDATE sync_meta SET value = '' WHERE key = 'relay_last_reject'");
    await waitFor('the relay status read again', async () => (await s.server.call('GET', '/api/relay/status')).status === 200, 30_000);
    await zoneTick(page, s.seen);
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('brelmor-zones-relay-held') || '[]').length === 0, null, { timeout: 30_000 });
    assert.ok(await shown(id), 'shown from the server list');
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    await s.close();
    await cop.close();
  }
});
