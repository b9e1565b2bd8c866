// Tactical zones made while the station has no COP link: each write is kept
// once by the station's relay (its outbox), never sent again by the page at
// its 5 s ticks, and the relay banner counts them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './lib/browser.mjs';
import { openProgramPage } from './lib/page-session.mjs';
import { waitFor } from './lib/wait.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

test('offline: two zones made and one deleted are three writes at the relay, not one more per tick', { timeout: 90_000 }, async () => {
  const s = await openProgramPage(browser, { settings: true, clock: true });
  const { page } = s;
  try {
    await page.waitForFunction(() => !!map.getSource('tactical-zones-source'));
    const pending = async () => (await s.server.call('GET', '/api/relay/status')).body.pending;
    const before = await pending();
    await page.evaluate(async () => {
      await saveZone(newZone({ name: 'Hors ligne 1', zone_type: 'search', shape: 'circle', center_lat: 48.3, center_lon: -4.5, radius_nm: 1 }));
      await saveZone(newZone({ name: 'Hors ligne 2', zone_type: 'search', shape: 'circle', center_lat: 48.2, center_lon: -4.4, radius_nm: 1 }));
      await deleteZone(Object.values(tacticalZones).find((z) => z.name === 'Hors ligne 1').id);
    });
    await waitFor('three writes kept', async () => (await pending()) === before + 3);
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('brelmor-zones-outbox'))), [], 'the relay holds them, not the page');
    const reads = () => s.seen.requests.filter((u) => /\/api\/v1\/zones$/.test(u)).length;
    // Three of the page's 5 s ticks, each brought on at once; a tick sends
    // what the page still holds before it reads the zones, so its read
    // going out shows it has done so.
    for (let i = 0; i < 3; i++) {
      const seen = reads();
      await page.clock.fastForward(5000);
      await waitFor('a zone tick', () => reads() > seen);
    }
    assert.equal(await pending(), before + 3);
    await page.waitForFunction(() => document.getElementById('relay-offline-banner').textContent.includes("3 saisie(s) en attente d'envoi"));
    assert.deepEqual(await page.evaluate(() => Object.values(tacticalZones).map((z) => z.name)), ['Hors ligne 2']);
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    await s.close();
  }
});
