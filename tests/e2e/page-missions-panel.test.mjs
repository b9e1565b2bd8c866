// The panel "Mission en cours" in Chromium against the program linked to the
// test COP server: switched on while the missions cannot be read it still
// shows, saying there is none; once missions are shown, a read that fails
// keeps them. One page, the server stopped first and started later.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, limits } from './lib/browser.mjs';
import { openProgramPage } from './lib/page-session.mjs';
import { waitFor } from './lib/wait.mjs';
import { FAKE_ACCOUNT, copSettings, startFakeCop } from './lib/fake-cop.mjs';
import { missionReads } from './lib/mission-page.mjs';

let browser;
let cop;
let s;

const missions = ['Ronde Iroise', 'Veille Ouessant'].map((title, i) => ({
  id: `M-${i + 1}`, unit_id: FAKE_ACCOUNT.id, title, status: i ? 'draft' : 'sent', scheduled_at: '2026-11-17T07:00:00Z', speeds_kn: [6],
  zone: { id: `Z${i + 1}`, name: title, zone_type: 'mission', shape: 'rectangle', min_lat: 48.2 + i / 4, min_lon: -4.7, max_lat: 48.3 + i / 4, max_lon: -4.5 },
  waypoints: [],
}));

before(async () => {
  browser = await launchBrowser();
  cop = await startFakeCop();
  for (const m of missions) await cop.store(`relay/missions/${m.id}`, m);
  // Stopped before the station starts: it never held a session, so its
  // relay has no copy of the missions either.
  await cop.down();
  s = await openProgramPage(browser, {
    settings: copSettings(cop),
    beforeOpen: async (server) => {
      const held = (await server.call('GET', '/api/config')).body;
      await server.call('POST', '/api/config', { ...held, password: FAKE_ACCOUNT.password });
    },
  });
});
after(async () => {
  await s?.close();
  await cop?.close();
  await browser?.close();
});

// The panel as the operator sees it, null when it is not shown; the switch's
// colour on the header button; the mission zones on the map.
const shown = () =>
  s.page.evaluate(() => {
    const panel = document.getElementById('mission-active-panel');
    const visible = !!panel && panel.getClientRects().length > 0;
    return {
      panel: visible ? panel.innerText.split('\n').map((l) => l.trim()).filter(Boolean) : null,
      missions: visible ? [...panel.querySelectorAll('.active-mission')].map((e) => e.dataset.mission) : [],
      cyan: document.getElementById('mission-display-btn').classList.contains('text-cyan-300'),
      zones: map.getSource('mission-zone') ? map.getSource('mission-zone')._data.features.map((f) => f.id) : [],
    };
  });

test('switched on with the server stopped and no copy, the panel shows and says there is no mission', limits, async () => {
  await s.page.click('#mission-display-btn');
  const at = await shown();
  assert.deepEqual(at, { panel: ['Mission en cours', '✕', 'Aucune mission envoyée.'], missions: [], cyan: true, zones: [] });
  // The read the switch started fails (the relay has nothing to answer
  // from): the panel stays as it is.
  await missionReads(s, 1);
  assert.deepEqual(await shown(), at);
  assert.deepEqual(await cop.received('GET', '/api/v1/missions'), [], 'nothing reached the stopped server');
  assert.deepEqual(s.seen.pageErrors, []);
});

test('missions shown in the panel stay through a failed read, and when the panel is switched on again', limits, async () => {
  await cop.up();
  await s.server.call('POST', '/api/sync/reconnect');
  await waitFor('the missions in the panel', async () => (await shown()).missions.length === 2, 60_000);
  const listed = await shown();
  assert.deepEqual(listed.missions, ['M-1', 'M-2']);
  assert.deepEqual(listed.zones, ['Z1', 'Z2']);
  assert.ok(listed.panel.some((l) => l.startsWith('Ronde Iroise')) && listed.panel.some((l) => l.startsWith('Veille Ouessant')), listed.panel.join('|'));

  // The server now refuses the reads: what is shown stays.
  await cop.script('/api/v1/missions', { nth: 0, status: 503, body: { error: 'Service indisponible' } });
  const refused = (await cop.received('GET', '/api/v1/missions')).length;
  await missionReads(s, 2);
  assert.ok((await cop.received('GET', '/api/v1/missions')).length > refused, 'the reads reached the server');
  assert.deepEqual(await shown(), listed);

  // Off, then on again while the reads still fail: the panel comes back at
  // once with the missions known.
  await s.page.click('#mission-display-btn');
  assert.deepEqual(await shown(), { ...listed, panel: null, missions: [], cyan: false });
  await s.page.click('#mission-display-btn');
  assert.deepEqual(await shown(), listed);
  await missionReads(s, 1);
  assert.deepEqual(await shown(), listed);
  await cop.clearScripts();
  assert.deepEqual(s.seen.pageErrors, []);
});
