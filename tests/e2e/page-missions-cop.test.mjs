// The mission screens in Chromium through a live COP session: the headless
// runner logged in to the test COP server, whose log shows what reached it.
// What the page makes of what it types is tested against the program alone
// (page-missions-local); here the point is what the server receives, what
// the page shows of its answers, and the link going down and coming back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './lib/browser.mjs';
import { openProgramPage } from './lib/page-session.mjs';
import { waitFor } from './lib/wait.mjs';
import { FAKE_ACCOUNT, copSettings, logIn, startFakeCop } from './lib/fake-cop.mjs';
import { missionReads } from './lib/mission-page.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const limits = { timeout: 240_000 };
const near = (a, b, eps = 1e-9) => Math.abs(a - b) < eps;

const SUPERVISOR = { username: 'chef', password: 'mot de passe du chef', token: 'jeton-chef' };
const UNITS = [
  { id: FAKE_ACCOUNT.id, role: 'unit', callsign: 'ALPHA', username: FAKE_ACCOUNT.username },
  { id: 'U2', role: 'unit', callsign: 'OUESSANT', username: 'ouessant' },
];

// A test COP server with the supervisor's account and the unit profiles,
// and a page of the program logged in to it as `role` ("unit": the default
// account); with `clock`, a page whose timers the test may bring on.
async function openCopSession(role, { seed, clock = false } = {}) {
  const cop = await startFakeCop();
  let s;
  try {
    await cop.addAccount(SUPERVISOR, {
      id: 'SUP-1', username: 'chef', display_name: 'Chef de quart', role: 'supervisor', callsign: 'CHEF',
      created_at: '2026-01-01T00:00:00Z', last_active: '2026-01-01T00:00:00Z',
    });
    for (const p of UNITS) await cop.store(`relay/profiles/${p.id}`, p);
    if (seed) await seed(cop);
    const account = role === 'supervisor' ? SUPERVISOR : FAKE_ACCOUNT;
    s = await openProgramPage(browser, {
      clock,
      settings: copSettings(cop, { username: account.username }),
      beforeOpen: (server) => logIn(server, { password: account.password }),
    });
    await s.page.waitForFunction((r) => currentRole() === r && userProfiles.length === 2, role, { timeout: 20_000 });
  } catch (e) {
    await s?.close();
    await cop.close();
    throw e;
  }
  return {
    cop,
    ...s,
    close: async () => {
      await s.close();
      await cop.close();
    },
  };
}

// The bodies of what the server received, parsed.
async function bodies(cop, method, path) {
  return (await cop.received(method, path)).map((e) => (e.body ? JSON.parse(e.body) : null));
}

// A navigation sheet as the server computes it, for `speeds` speeds.
function sheetFor(names, speeds) {
  return {
    rows: names.map((name, i) => ({
      name, latitude: 48, longitude: -4.5, course_mag_deg: i ? 90 : null, distance_nm: i ? 1.5 : null,
      times: i ? speeds.map(() => '00:10') : [], bearings: [], observations: '',
    })),
    total_distance_nm: 1.5 * (names.length - 1),
    total_times: speeds.map(() => '00:30'),
    fuel_round_trip_l: 0,
    ephemeris: null,
    landmarks: [],
  };
}

// The headings of the preview's table.
const previewHeads = (page) => page.$$eval('#mission-preview th', (ths) => ths.map((t) => t.textContent.trim()));

test('editor: a new mission reaches the server once, with what the parsers read; preview and printable sheet', limits, async () => {
  const s = await openCopSession('supervisor');
  const { page, cop } = s;
  try {
    const names = ['DEP', '1', '2', '3'];
    await cop.script('/api/v1/missions/preview', { nth: 0, body: sheetFor(names, [8, 12]) });
    await page.evaluate(() => openMissions());
    await page.click('button:has-text("+ Nouvelle mission")');
    await page.waitForSelector('#mission-editor-overlay');
    await page.fill('input[data-field="title"]', 'Ronde Iroise');
    await page.selectOption('select[data-field="unit_id"]', 'U2');
    await page.fill('input[data-field="speeds_kn"]', '8 12');
    await page.fill('input[data-field="declination_deg"]', '-2,5');
    for (let i = 0; i < 4; i++) await page.click('#mission-waypoints button:has-text("+ Point")');
    const typed = [
      ['47°54,30 N', '4°29,55 W'],
      ['47.95', '-4.6'],
      ['48°00,00 N', '4 40,2 W'],
      ['47,9', '-4,45'],
    ];
    const want = [
      [47 + 54.3 / 60, -(4 + 29.55 / 60)],
      [47.95, -4.6],
      [48, -(4 + 40.2 / 60)],
      [47.9, -4.45],
    ];
    for (let i = 0; i < typed.length; i++) {
      await page.fill(`input[data-wp="${i}"][data-wpf="latitude"]`, typed[i][0]);
      await page.fill(`input[data-wp="${i}"][data-wpf="longitude"]`, typed[i][1]);
    }
    await page.fill('input[data-field="tide.port"]', 'Brest');
    for (let i = 0; i < 2; i++) await page.click('button:has-text("+ Hauteur")');
    await page.fill('input[data-tide="0"][data-tidef="time"]', 'PM 06H12');
    await page.fill('input[data-tide="0"][data-tidef="height_m"]', '6,8');
    await page.fill('input[data-tide="1"][data-tidef="time"]', 'BM 12H30');
    await page.fill('input[data-tide="1"][data-tidef="height_m"]', '1,25');
    await page.click('button:has-text("Autour de la route")');

    // The preview: the server's sheet, one time column per speed.
    await page.waitForFunction(() => document.querySelectorAll('#mission-preview th').length > 0, null, { timeout: 20_000 });
    assert.deepEqual(await previewHeads(page), ['WPT', 'Position', 'Cap °M', 'Dist. NM', '8 nd', '12 nd', 'Relèvements', 'Observations']);
    const previews = await bodies(cop, 'POST', '/api/v1/missions/preview');
    assert.ok(previews.length >= 1);
    assert.deepEqual(previews.at(-1).speeds_kn, [8, 12]);

    await page.click('#mission-save-btn');
    await page.waitForFunction(() => document.getElementById('mission-msg').textContent === 'Mission enregistrée.', null, { timeout: 20_000 });
    const posts = await bodies(cop, 'POST', '/api/v1/missions');
    assert.equal(posts.length, 1);
    const m = posts[0];
    assert.equal(m.id, undefined, 'a new mission is sent without id');
    assert.equal(m.title, 'Ronde Iroise');
    assert.equal(m.unit_id, 'U2');
    assert.deepEqual(m.speeds_kn, [8, 12]);
    assert.equal(m.declination_deg, -2.5);
    assert.equal(m.status, 'draft');
    assert.deepEqual(m.waypoints.map((w) => w.name), names);
    want.forEach(([lat, lon], i) => assert.ok(near(m.waypoints[i].latitude, lat) && near(m.waypoints[i].longitude, lon), JSON.stringify(m.waypoints[i])));
    assert.equal(m.tide.port, 'Brest');
    assert.deepEqual(m.tide.entries, [{ time: 'PM 06H12', height_m: 6.8 }, { time: 'BM 12H30', height_m: 1.25 }]);
    // The zone around the route: one nautical mile of latitude, and at 48° N
    // that mile in longitude, 1/60° divided by cos 48°.
    const dLat = 1 / 60;
    const dLon = dLat / Math.cos((48 * Math.PI) / 180);
    assert.equal(m.zone.shape, 'rectangle');
    assert.equal(m.zone.zone_type, 'mission');
    assert.ok(near(m.zone.min_lat, 47.9 - dLat) && near(m.zone.max_lat, 48 + dLat), JSON.stringify(m.zone));
    assert.ok(near(m.zone.min_lon, -(4 + 40.2 / 60) - dLon) && near(m.zone.max_lon, -4.45 + dLon), JSON.stringify(m.zone));

    // The stored mission now has its id: its printable sheet opens.
    const id = await page.evaluate(() => missionDraft.id);
    assert.ok(id);
    await cop.script(`/api/v1/missions/${id}/sheet`, { nth: 0, body: sheetFor(names, [8, 12]) });
    await page.click('button:has-text("Fiche à imprimer")');
    await page.waitForSelector('#mission-sheet-overlay .sheet-table');
    const sheetHeads = await page.$$eval('#mission-sheet-overlay .sheet-table th', (ths) => ths.map((t) => t.textContent.trim()));
    assert.deepEqual(sheetHeads.slice(0, 8), ['WPT', 'Position', 'Cap °M', 'Dist. NM', '8 nd', '12 nd', 'Relèvements', 'Observations']);
    assert.match(await page.textContent('#mission-sheet-overlay'), /FICHE NAVIGATION — Ronde Iroise/);
    assert.equal((await cop.received('GET', `/api/v1/missions/${id}/sheet`)).length, 1);
    await page.click('button:has-text("Imprimer / PDF")');
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    await s.close();
  }
});

test('a preview or briefing answer that arrives after a newer one is ignored', limits, async () => {
  const s = await openCopSession('supervisor');
  const { page, cop } = s;
  try {
    // The first preview's answer is held at the server until the second's
    // is shown; each script is set once the request before it has reached
    // the server.
    const previews = () => cop.received('POST', '/api/v1/missions/preview');
    await cop.script('/api/v1/missions/preview', { action: 'hold', hold: 'ancien', body: sheetFor(['ANCIEN'], [6]) });
    await page.evaluate(() => {
      // Counts the previews begun and those ended, their answer taken or dropped.
      const refresh = refreshMissionPreview;
      window.previews = { begun: 0, ended: 0 };
      refreshMissionPreview = () => {
        previews.begun += 1;
        return refresh().finally(() => (previews.ended += 1));
      };
      openMissionEditor();
    });
    await page.waitForSelector('#mission-editor-overlay');
    await page.fill('input[data-field="speeds_kn"]', '6');
    await page.click('#mission-waypoints button:has-text("+ Point")');
    await cop.waitHeld('ancien', 1);
    await cop.script('/api/v1/missions/preview', { body: sheetFor(['NOUVEAU'], [6, 9]) });
    await page.fill('input[data-field="speeds_kn"]', '6 9');
    await page.waitForFunction(() => /NOUVEAU/.test(document.getElementById('mission-preview').textContent), null, { timeout: 20_000 });
    await cop.release('ancien');
    await page.waitForFunction(() => previews.ended === previews.begun, null, { timeout: 20_000 });
    assert.deepEqual((await previews()).map((e) => JSON.parse(e.body).speeds_kn), [[6], [6, 9]]);
    const preview = await page.textContent('#mission-preview');
    assert.doesNotMatch(preview, /ANCIEN/, 'the late answer changed nothing');
    assert.deepEqual((await previewHeads(page)).slice(4, 6), ['6 nd', '9 nd']);

    // Briefings, the same way.
    const briefings = () => cop.received('POST', '/api/v1/missions/briefing');
    const briefing = (source) => ({ captured_at: '2026-11-17T06:30:00Z', ais_vessels: 3, source });
    await page.click('button:has-text("Autour de la route")');
    await cop.script('/api/v1/missions/briefing', { action: 'hold', hold: 'ancien', body: briefing('ancien') });
    await page.evaluate(() => {
      window.firstBriefing = refreshMissionBriefing();
    });
    await cop.waitHeld('ancien', 1);
    await cop.script('/api/v1/missions/briefing', { body: briefing('nouveau') });
    await page.evaluate(() => refreshMissionBriefing());
    await cop.release('ancien');
    await page.evaluate(() => window.firstBriefing);
    assert.equal((await briefings()).length, 2);
    assert.equal(await page.evaluate(() => missionDraft.briefing.source), 'nouveau');
    assert.match(await page.textContent('#mission-briefing'), /nouveau/);
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    await s.close();
  }
});

const zone = (id, lat) => ({ id, name: id, zone_type: 'mission', shape: 'rectangle', min_lat: lat, min_lon: -4.7, max_lat: lat + 0.1, max_lon: -4.5 });
const route = [{ name: 'DEP', latitude: 48.38, longitude: -4.49 }, { name: '1', latitude: 48.3, longitude: -4.6 }];
const stored = {
  'M-1': { id: 'M-1', unit_id: FAKE_ACCOUNT.id, title: 'Ronde Iroise', scheduled_at: '2026-11-17T07:00:00Z', status: 'sent', sent_at: '2026-11-17T06:00:00Z', speeds_kn: [6, 9], zone: zone('Z1', 48.2), waypoints: route },
  'M-2': { id: 'M-2', unit_id: 'U2', title: 'Ouessant', scheduled_at: '2026-11-18T07:00:00Z', status: 'draft', speeds_kn: [6], zone: zone('Z2', 48.5),
    waypoints: [{ name: 'DEP', latitude: 48.5, longitude: -4.6 }, { name: '1', latitude: 48.55, longitude: -4.65 }, { name: '2', latitude: 48.6, longitude: -4.6 }] },
};
const seedMissions = (missions) => async (cop) => {
  for (const m of Object.values(missions)) await cop.store(`relay/missions/${m.id}`, m);
};

test('journal: a unit only consults; a supervisor’s status change and deletion reach the server', limits, async () => {
  let s = await openCopSession('unit', { seed: seedMissions(stored) });
  try {
    const { page } = s;
    await page.evaluate(() => openMissions());
    await page.waitForFunction(() => document.querySelectorAll('.mission-row').length === 2, null, { timeout: 20_000 });
    const view = await page.evaluate(() => ({
      bar: [...document.querySelectorAll('#missions-overlay .mission-overlay-body > .flex > *')].map((e) => e.id || e.textContent),
      selects: document.querySelectorAll('#missions-table select').length,
      rows: [...document.querySelectorAll('.mission-row')].map((r) => [
        r.firstElementChild.firstElementChild.textContent,
        r.querySelector('.mission-status')?.textContent,
        [...r.querySelectorAll('.mission-actions button')].map((b) => b.textContent),
      ]),
    }));
    assert.deepEqual(view.bar, ['mf-status']);
    assert.equal(view.selects, 0);
    assert.deepEqual(view.rows, [
      ['Ronde Iroise · ALPHA · 17/11/2026 08:00', 'Envoyée', ['Consulter', 'Fiche', 'Carte']],
      ['Ouessant · OUESSANT · 18/11/2026 08:00', 'Brouillon', ['Consulter', 'Fiche', 'Carte']],
    ]);
    // Consulting shows the mission disabled, without "Enregistrer".
    await page.click('.mission-row[data-mission="M-1"] button:has-text("Consulter")');
    await page.waitForSelector('#mission-editor-overlay');
    assert.ok(await page.isDisabled('#mission-form input[data-field="title"]'));
    assert.equal(await page.$('#mission-save-btn'), null);
    assert.deepEqual(await s.cop.received('POST', '/api/v1/missions/M-1/status'), []);
  } finally {
    await s.close();
  }

  s = await openCopSession('supervisor', { seed: seedMissions(stored) });
  try {
    const { page, cop } = s;
    await page.evaluate(() => openMissions());
    await page.waitForFunction(() => document.querySelectorAll('.mission-row select').length === 2, null, { timeout: 20_000 });
    await page.selectOption('.mission-row[data-mission="M-2"] select', 'sent');
    await waitFor('status at the server', async () => (await bodies(cop, 'POST', '/api/v1/missions/M-2/status')).length === 1);
    assert.deepEqual(await bodies(cop, 'POST', '/api/v1/missions/M-2/status'), [{ status: 'sent' }]);
    await page.click('.mission-row[data-mission="M-2"] button:has-text("Supprimer")');
    await waitFor('deletion at the server', async () => (await cop.received('DELETE', '/api/v1/missions/M-2')).length === 1);
    assert.deepEqual(s.dialogs.map((d) => d.message), ['Supprimer définitivement cette mission ?']);
    // The journal is read again: the deleted mission is gone.
    await page.waitForFunction(() => document.querySelectorAll('.mission-row').length === 1, null, { timeout: 20_000 });
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    await s.close();
  }
});

test('completion: the account reaches the server and the sheet shows it with its duration', limits, async () => {
  const s = await openCopSession('supervisor', { seed: seedMissions({ 'M-1': stored['M-1'] }) });
  const { page, cop } = s;
  try {
    await page.evaluate(() => openMissions());
    await page.click('.mission-row[data-mission="M-1"] button:has-text("Terminer")');
    await page.waitForSelector('#mission-complete-overlay #mc-submit');
    const complete = () => cop.received('POST', '/api/v1/missions/M-1/complete');
    for (const [start, end, message] of [
      ['', '2026-11-17T11:05', 'Début réel requis.'],
      ['2026-11-17T08:00', '', 'Fin réelle requise.'],
      ['2026-11-17T11:05', '2026-11-17T08:00', 'La fin réelle précède le début réel.'],
    ]) {
      await page.fill('#mc-start', start);
      await page.fill('#mc-end', end);
      await page.click('#mc-submit');
      assert.equal(await page.textContent('#mc-msg'), message);
    }
    assert.deepEqual(await complete(), [], 'nothing sent');

    // The server's copy once done, with the account it added; read by the
    // sheet that opens after the completion.
    const debrief = {
      started_at: '2026-11-17T07:00:00.000Z', ended_at: '2026-11-17T10:05:00.000Z', report: 'RAS', fuel_used_l: 12.5,
      distance_nm: 23.46, contacts: [],
    };
    await cop.script('/api/v1/missions/M-1', { nth: 1, body: { ...stored['M-1'], status: 'done', debrief } });
    await cop.script('/api/v1/missions/M-1/sheet', { nth: 0, body: sheetFor(['DEP', '1'], [6, 9]) });
    await page.fill('#mc-start', '2026-11-17T08:00');
    await page.fill('#mc-end', '2026-11-17T11:05');
    await page.fill('#mc-fuel', '12,5');
    await page.fill('#mc-report', 'RAS');
    await page.click('#mc-submit');
    await waitFor('completion at the server', async () => (await complete()).length === 1);
    assert.deepEqual(JSON.parse((await complete())[0].body), {
      started_at: '2026-11-17T07:00:00.000Z', ended_at: '2026-11-17T10:05:00.000Z', report: 'RAS', fuel_used_l: 12.5,
    });
    await page.waitForSelector('#mission-sheet-overlay');
    assert.equal(await page.$('#mission-complete-overlay'), null);
    assert.match(await page.textContent('#mission-sheet-overlay'),
      /Compte rendu : du 17\/11\/2026 08:00 au 17\/11\/2026 11:05 \(3 h 05\) · 23,5 NM parcourus · carburant 13 L/);
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    await s.close();
  }
});

// The zones and route of the missions on the map.
const drawn = (page) => page.evaluate(() => ({
  zones: map.getSource('mission-zone') ? map.getSource('mission-zone')._data.features.map((f) => f.id) : [],
  route: map.getSource('mission-route') ? map.getSource('mission-route')._data.features.length : 0,
}));

// Brings on the page's next 5 s tick at once (the zones' tick, which also
// reads the missions), once any read of the missions under way has ended,
// and waits until the read it began has ended: a read that began before a
// change at the server is not taken for one that saw it.
async function missionTick(s) {
  await s.page.waitForFunction(() => !missionReadRunning);
  const read = missionReads(s, 1);
  await s.page.clock.fastForward(5000);
  await read;
}

test('display: the missions in progress on the map, "Carte" kept through the reads, a 503 keeps the map', limits, async () => {
  const s = await openCopSession('supervisor', { seed: seedMissions(stored), clock: true });
  const { page, cop } = s;
  try {
    // Two missions in progress: both zones, no route.
    await waitFor('two zones', async () => (await drawn(page)).zones.length === 2);
    assert.deepEqual(await drawn(page), { zones: ['Z1', 'Z2'], route: 0 });
    // The second ends: one left, its zone and its route.
    await cop.store('relay/missions/M-2', { ...stored['M-2'], status: 'done' });
    await missionTick(s);
    assert.deepEqual(await drawn(page), { zones: ['Z1'], route: 3 });

    // "Carte" on the done one: its route (three points and the line), no
    // zone of its own, still there through three ticks (15 s of the page's
    // time: every timer of the page up to that period has fired), each
    // with its read of the missions.
    await page.evaluate(() => openMissions());
    await page.waitForFunction(() => document.querySelectorAll('.mission-row').length === 2, null, { timeout: 20_000 });
    await page.click('.mission-row[data-mission="M-2"] button:has-text("Carte")');
    assert.equal(await page.$('#missions-overlay'), null);
    const shown = await drawn(page);
    assert.deepEqual(shown, { zones: ['Z1'], route: 4 });
    for (let i = 0; i < 3; i++) {
      await missionTick(s);
      assert.deepEqual(await drawn(page), shown, `after tick ${i + 1}`);
    }

    // Reads the server answers 503: the map stays as it was.
    await cop.script('/api/v1/missions', { nth: 0, status: 503, body: { error: 'Service indisponible' } });
    const before503 = (await cop.received('GET', '/api/v1/missions')).length;
    for (let i = 0; i < 2; i++) await missionTick(s);
    assert.ok((await cop.received('GET', '/api/v1/missions')).length > before503, 'the reads reached the server');
    assert.deepEqual(await drawn(page), shown);
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    await s.close();
  }
});

test('offline: two clicks each give one mission and one landmark at the server once the link returns', limits, async () => {
  const s = await openCopSession('supervisor');
  const { page, cop } = s;
  try {
    const relay = async () => (await s.server.call('GET', '/api/relay/status')).body;
    await cop.down();
    await waitFor('link down', async () => (await s.server.call('GET', '/api/sync/status')).body.sync.link !== 'online');
    await page.evaluate(() => openMissionEditor());
    await page.waitForSelector('#mission-editor-overlay');
    await page.fill('input[data-field="title"]', 'Hors ligne');
    await page.click('#mission-save-btn');
    await page.click('#mission-save-btn', { force: true }).catch(() => {});
    await page.waitForFunction(() => /Liaison COP hors ligne/.test(document.getElementById('mission-msg').textContent), null, { timeout: 60_000 });
    await page.click('#mission-save-btn', { force: true }).catch(() => {});

    await page.evaluate(() => openLandmarkCatalog());
    await page.waitForSelector('#landmarks-overlay');
    await page.fill('#lm-name', 'Phare du Minou');
    await page.fill('#lm-lat', '48 20,6 N');
    await page.fill('#lm-lon', '4°37,2 W');
    await page.click('#lm-save');
    await page.click('#lm-save', { force: true }).catch(() => {});
    // Kept by the relay: the form is on a new draft, another click sends nothing.
    await waitFor('both kept', async () => (await relay()).pending === 2);
    await page.waitForFunction(() => document.getElementById('lm-name').value === '');
    await page.click('#lm-save');
    assert.equal((await relay()).pending, 2);
    assert.deepEqual(await cop.received('POST', '/api/v1/missions'), [], 'nothing reached the server while it was down');

    // The link returns. The relay sends its kept writes oldest first; the
    // landmark's is held at the server, and bubble updates arrive on the
    // WebSocket while the writes wait, before the drain and during it.
    const bubble = (n) => ({
      type: 'bubble_update',
      payload: {
        id: 'B1', name: 'Iroise ' + n, geometry: { shape: 'circle', center_lat: 48.3, center_lon: -4.8, radius_nm: 5, points: [] },
        osc_id: 'SUP-1', unit_ids: ['U2'], created_by: 'chef', created_at: '2026-11-17T06:00:00Z',
      },
    });
    await cop.script('/api/v1/landmarks', { action: 'hold', hold: 'amer' });
    await cop.up();
    // The operator's "Reconnecter maintenant": the program's back-off after
    // the loss may have grown past what this test has to show.
    await page.evaluate(() => forceReconnect());
    await waitFor('WebSocket open again', async () => (await (await fetch(`${cop.controlUrl}/open-websockets`)).json()).count > 0, 40_000);
    await cop.push(bubble(1));
    await cop.waitHeld('amer', 1, 60_000);
    await cop.push(bubble(2));
    await cop.release('amer');
    await waitFor('outbox drained', async () => (await relay()).pending === 0, 60_000);
    const missions = await bodies(cop, 'POST', '/api/v1/missions');
    const landmarks = await bodies(cop, 'POST', '/api/v1/landmarks');
    assert.deepEqual(missions.map((m) => m.title), ['Hors ligne']);
    const pushed = (await cop.log()).filter((e) => e.kind === 'ws_out' && e.body.includes('"bubble_update"'));
    assert.equal(pushed.length, 2, 'both bubble updates went out on the open WebSocket');
    assert.deepEqual(landmarks, [{ name: 'Phare du Minou', latitude: 48 + 20.6 / 60, longitude: -(4 + 37.2 / 60) }]);
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    await s.close();
  }
});

test('landmarks: what the server receives of accepted and refused entries', limits, async () => {
  const s = await openCopSession('supervisor');
  const { page, cop } = s;
  try {
    await page.evaluate(() => openMissions());
    await page.click('button:has-text("Amers et feux")');
    await page.waitForSelector('#landmarks-overlay');
    const accepted = [
      ['Phare du Minou', '48 21.5 N', '-4.5', '', { latitude: 48 + 21.5 / 60, longitude: -4.5 }],
      ['Tourelle', '48°13,60 N', '4°29,55 W', 'Fl G 4s', { latitude: 48 + 13.6 / 60, longitude: -(4 + 29.55 / 60), light: 'Fl G 4s' }],
      ['Bouée', '48,3', '4 29.55W', '   ', { latitude: 48.3, longitude: -(4 + 29.55 / 60) }],
    ];
    for (const [name, lat, lon, light] of accepted) {
      await page.fill('#lm-name', name);
      await page.fill('#lm-lat', lat);
      await page.fill('#lm-lon', lon);
      await page.fill('#lm-light', light);
      const n = (await cop.received('POST', '/api/v1/landmarks')).length;
      await page.click('#lm-save');
      await waitFor('landmark at the server', async () => (await cop.received('POST', '/api/v1/landmarks')).length === n + 1);
      await page.waitForFunction(() => !landmarkSaving && document.getElementById('lm-name')?.value === '');
    }
    assert.deepEqual(await bodies(cop, 'POST', '/api/v1/landmarks'), accepted.map(([name, , , , rest]) => ({ name, ...rest })));
    for (const [lat, pattern] of [['48 21.5 E', /la lettre E/], ['48 75', /minutes de 60 ou plus/], ['95', /hors limites/]]) {
      await page.fill('#lm-name', 'Refusé');
      await page.fill('#lm-lat', lat);
      await page.fill('#lm-lon', '-4.5');
      await page.click('#lm-save');
      assert.match(await page.textContent('#lm-msg'), pattern);
    }
    assert.equal((await cop.received('POST', '/api/v1/landmarks')).length, accepted.length, 'no refused entry reached the server');
    // The catalogue the server keeps is listed.
    await page.waitForFunction(() => document.querySelectorAll('#lm-table tr').length >= 3);
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    await s.close();
  }
});
