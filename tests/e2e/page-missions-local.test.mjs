// The mission screens in Chromium against the program's own local server,
// for what needs no COP server: typing waypoints in the accepted forms and
// the refusals of the others, the route and the zone around it, pointing on
// the map, the landmark form's reading, and the map keeping what the
// operator asked to see while the reads of the missions fail.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, limits } from './lib/browser.mjs';
import { openProgramPage, waitForRequest } from './lib/page-session.mjs';
import { actAs, clickMap, missionReads } from './lib/mission-page.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const near = (a, b, eps = 1e-9) => Math.abs(a - b) < eps;

// Many steps, two of them waiting for the periodic reads: on a loaded
// machine it takes over a minute.
test('waypoints typed in the accepted forms, refusals, zone around the route and pointing', { timeout: 300_000 }, async () => {
  const s = await openProgramPage(browser, { settings: true });
  const { page } = s;
  try {
    await actAs(page, 'supervisor');
    await page.evaluate(() => openMissionEditor());
    await page.waitForSelector('#mission-editor-overlay');
    assert.equal(await page.textContent('#mission-editor-overlay h3'), 'Nouvelle mission');
    await page.waitForFunction(() => document.getElementById('mission-preview').textContent === 'Ajoutez des points tournants pour calculer la fiche.');
    for (let i = 0; i < 4; i++) await page.click('#mission-waypoints button:has-text("+ Point")');
    const typed = [
      ['48°21,50 N', '4°29,55 W'],
      ['48.30', '-4.6'],
      ['48 18,2 N', '4 40 W'],
      ['-0,5', '0°30,00 E'],
    ];
    for (let i = 0; i < typed.length; i++) {
      await page.fill(`input[data-wp="${i}"][data-wpf="latitude"]`, typed[i][0]);
      await page.fill(`input[data-wp="${i}"][data-wpf="longitude"]`, typed[i][1]);
    }
    let wps = await page.evaluate(() => missionDraft.waypoints);
    assert.deepEqual(wps.map((w) => w.name), ['DEP', '1', '2', '3']);
    const want = [
      [48 + 21.5 / 60, -(4 + 29.55 / 60)],
      [48.3, -4.6],
      [48 + 18.2 / 60, -(4 + 40 / 60)],
      [-0.5, 0.5],
    ];
    want.forEach(([lat, lon], i) => assert.ok(near(wps[i].latitude, lat) && near(wps[i].longitude, lon), JSON.stringify(wps[i])));
    assert.equal(await page.textContent('#mission-msg'), '');

    // Refused entries name their field and leave no point in the route.
    for (const [text, pattern] of [
      ['48 75', /^Latitude du point 1 : minutes de 60 ou plus/],
      ['95', /^Latitude du point 1 hors limites/],
      ['48 12 E', /^Latitude du point 1 : la lettre E ne convient pas/],
    ]) {
      await page.fill('input[data-wp="1"][data-wpf="latitude"]', text);
      assert.match(await page.textContent('#mission-msg'), pattern);
      assert.equal(await page.evaluate(() => map.getSource('mission-route')._data.features.length), 4, 'three points and the line');
    }
    await page.click('#mission-save-btn');
    assert.match(await page.textContent('#mission-msg'), /^Latitude du point 1/, 'not sent');
    await page.fill('input[data-wp="1"][data-wpf="latitude"]', '48,3');
    assert.equal(await page.textContent('#mission-msg'), '');

    // Header numbers and speeds read a decimal comma.
    await page.fill('input[data-field="speeds_kn"]', '6,5 12');
    await page.fill('input[data-field="declination_deg"]', '-2,5');
    await page.fill('input[data-field="fuel_lph"]', '');
    const header = await page.evaluate(() => [missionDraft.speeds_kn, missionDraft.declination_deg, missionDraft.fuel_lph]);
    assert.deepEqual(header, [[6.5, 12], -2.5, null]);

    // The zone around the route: one nautical mile in latitude, that divided
    // by the cosine of the highest latitude in longitude.
    await page.fill('input[data-wp="3"][data-wpf="latitude"]', '48');
    await page.fill('input[data-wp="3"][data-wpf="longitude"]', '-4.5');
    wps = await page.evaluate(() => missionDraft.waypoints);
    await page.click('button:has-text("Autour de la route")');
    const zone = await page.evaluate(() => missionDraft.zone);
    const lats = wps.map((w) => w.latitude);
    const lons = wps.map((w) => w.longitude);
    const dLat = 1 / 60;
    const dLon = dLat / Math.cos((Math.max(...lats) * Math.PI) / 180);
    assert.equal(zone.shape, 'rectangle');
    assert.equal(zone.zone_type, 'mission');
    assert.equal(zone.color, '#22D3EE');
    assert.ok(near(zone.min_lat, Math.min(...lats) - dLat) && near(zone.max_lat, Math.max(...lats) + dLat));
    assert.ok(near(zone.min_lon, Math.min(...lons) - dLon) && near(zone.max_lon, Math.max(...lons) + dLon));
    assert.equal(await page.textContent('#mission-zone-select option:first-child'), zone.name + ' (retenue)');
    assert.equal(await page.evaluate(() => map.getSource('mission-zone')._data.features.length), 1);

    // Pointing on the map: the editor hides, each click adds a point.
    await page.click('button:has-text("Pointer sur la carte")');
    assert.ok(await page.isHidden('#mission-editor-overlay'));
    assert.equal(await page.textContent('#mission-pick-banner span'), 'Cliquez sur la carte pour ajouter les points tournants');
    await page.evaluate(() => map.jumpTo({ center: [-4.5, 48.3], zoom: 9 }));
    await clickMap(page, [-4.3, 48.2]);
    await clickMap(page, [-4.2, 48.25]);
    assert.equal(await page.evaluate(() => map.getSource('mission-route')._data.features.length), 7);
    // What pointing drew survives the periodic reads of the missions, which
    // fail here (no COP server): the map keeps what it shows.
    await missionReads(s, 2);
    assert.equal(await page.evaluate(() => map.getSource('mission-route')._data.features.length), 7);
    await page.click('#mission-pick-banner button');
    assert.ok(await page.isVisible('#mission-editor-overlay'));
    wps = await page.evaluate(() => missionDraft.waypoints);
    assert.deepEqual(wps.map((w) => w.name), ['DEP', '1', '2', '3', '4', '5']);
    assert.ok(near(wps[4].latitude, 48.2, 0.01) && near(wps[4].longitude, -4.3, 0.01));
    assert.equal(await page.locator('tr.mission-wp-row').count(), 6);

    // Moving the first point down keeps the names with their points.
    await page.click('tr.mission-wp-row:first-child button:has-text("↓")');
    assert.deepEqual(await page.evaluate(() => missionDraft.waypoints.map((w) => w.name)), ['1', 'DEP', '2', '3', '4', '5']);
    // Tide: eight entries at most.
    for (let i = 0; i < 9; i++) await page.click('button:has-text("+ Hauteur")');
    assert.equal(await page.evaluate(() => missionDraft.tide.entries.length), 8);
    await page.fill('input[data-tide="0"][data-tidef="height_m"]', '6,8');
    assert.equal(await page.evaluate(() => missionDraft.tide.entries[0].height_m), 6.8);
    // The crew: twelve members at most.
    for (let i = 0; i < 13; i++) await page.click('button:has-text("+ Membre")');
    assert.equal(await page.evaluate(() => missionDraft.crew.length), 12);
  } finally {
    await s.close();
  }
});

test('the landmark form reads the accepted forms and refuses the others', limits, async () => {
  const s = await openProgramPage(browser, { settings: true });
  const { page } = s;
  try {
    // Only a supervisor opens the catalogue.
    await actAs(page, 'unit');
    await page.evaluate(() => openLandmarkCatalog());
    assert.equal(await page.$('#landmarks-overlay'), null);
    await actAs(page, 'supervisor');
    await page.evaluate(() => openLandmarkCatalog());
    await page.waitForSelector('#landmarks-overlay');
    assert.equal(await page.textContent('#lm-table'), 'Aucun amer : ajoutez ceux relevés sur les fiches.');
    const posts = () => s.server.requests.filter((r) => r.method === 'POST' && r.path === '/api/v1/landmarks');
    await page.fill('#lm-name', 'Phare du Minou');
    for (const [lat, lon, pattern] of [
      ['48 21.5 E', '-4.5', /^Nom et position valides requis\. Latitude : la lettre E ne convient pas/],
      ['48 75', '-4.5', /^Nom et position valides requis\. Latitude : minutes de 60 ou plus/],
      ['95', '-4.5', /^Nom et position valides requis\. Latitude hors limites/],
      ['48 21.5 N', '181', /^Nom et position valides requis\. Longitude hors limites/],
    ]) {
      await page.fill('#lm-lat', lat);
      await page.fill('#lm-lon', lon);
      await page.click('#lm-save');
      assert.match(await page.textContent('#lm-msg'), pattern);
    }
    assert.equal(posts().length, 0, 'nothing sent');
    await page.fill('#lm-lat', '48 21.5 N');
    await page.fill('#lm-lon', '-4.5');
    await page.fill('#lm-light', '   ');
    await page.click('#lm-save');
    await page.waitForFunction(() => !landmarkSaving);
    assert.equal(posts().length, 1);
    assert.deepEqual(JSON.parse(posts()[0].body), { name: 'Phare du Minou', latitude: 48 + 21.5 / 60, longitude: -4.5 });
    // Without a COP session the relay keeps the new landmark: the form starts
    // a new draft, so another click sends nothing more.
    assert.equal(await page.inputValue('#lm-name'), '');
    await page.click('#lm-save');
    assert.equal(posts().length, 1);
    await page.fill('#lm-name', 'Phare du Minou');
    await page.fill('#lm-lon', '-4.5');
    // "Position sur la carte" then "Terminer" without a click keeps what was
    // typed; an unreadable coordinate shows as an empty field.
    await page.fill('#lm-lat', 'quarante');
    await page.click('button:has-text("Position sur la carte")');
    assert.ok(await page.isHidden('#landmarks-overlay'));
    await page.click('#mission-pick-banner button');
    assert.ok(await page.isVisible('#landmarks-overlay'));
    assert.equal(await page.inputValue('#lm-lat'), '');
    assert.equal(await page.inputValue('#lm-lon'), '4°30,00 W');
    assert.equal(await page.inputValue('#lm-name'), 'Phare du Minou');
    // A map click sets the position and ends the pick.
    await page.click('button:has-text("Position sur la carte")');
    await page.evaluate(() => map.jumpTo({ center: [-4.5, 48.3], zoom: 9 }));
    await clickMap(page, [-4.6, 48.35]);
    assert.ok(await page.isVisible('#landmarks-overlay'));
    assert.equal(await page.$('#mission-pick-banner'), null);
    assert.match(await page.inputValue('#lm-lat'), /^48°2\d,\d\d N$/);
  } finally {
    await s.close();
  }
});

test('what the operator put on the map stays through failed reads of the missions', limits, async () => {
  const s = await openProgramPage(browser, { settings: true });
  const { page } = s;
  try {
    await page.evaluate(() => {
      showMissionOverlay({
        id: 'M-1', title: 'Ronde', status: 'sent',
        zone: { id: 'Z1', name: 'Zone Ronde', shape: 'rectangle', min_lat: 48.2, min_lon: -4.7, max_lat: 48.4, max_lon: -4.4 },
        waypoints: [
          { name: 'DEP', latitude: 48.38, longitude: -4.49 },
          { name: '1', latitude: 48.3, longitude: -4.6 },
        ],
      });
    });
    const drawn = () => page.evaluate(() => [
      map.getSource('mission-zone')._data.features.map((f) => f.id),
      map.getSource('mission-route')._data.features.length,
    ]);
    assert.deepEqual(await drawn(), [['Z1'], 3]);
    await missionReads(s, 3);
    assert.deepEqual(await drawn(), [['Z1'], 3]);
    // Clearing it removes the layers.
    await page.evaluate(() => clearMissionOverlay());
    assert.deepEqual(await page.evaluate(() => [!!map.getSource('mission-zone'), !!map.getSource('mission-route')]), [false, false]);
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    await s.close();
  }
});

// The journal's rows as each role sees them: status control or badge, the
// actions offered, the filter bar; every text from the server escaped.
test('the journal gives each role what it may do', limits, async () => {
  const s = await openProgramPage(browser, { settings: true });
  const { page } = s;
  const missions = [
    { id: 'M-1', unit_id: 'U1', title: '<img src=x onerror="window.pwned=1">Ronde', scheduled_at: '2026-11-17T07:00:00Z', status: 'sent', sent_at: '2026-11-17T06:00:00Z', waypoints: [{}, {}] },
    { id: 'M-2', unit_id: 'U9', title: 'Brouillon', scheduled_at: '2026-11-18T07:00:00Z', status: 'draft', waypoints: [] },
  ];
  const view = () => page.evaluate((list) => {
    missionList = list;
    renderMissionList();
    return {
      bar: [...document.querySelectorAll('#missions-overlay .mission-overlay-body > .flex > *')].map((e) => e.id || e.textContent),
      units: [...document.querySelectorAll('#mf-unit option')].map((o) => o.textContent),
      rows: [...document.querySelectorAll('.mission-row')].map((r) => ({
        head: r.firstElementChild.firstElementChild.textContent,
        status: r.querySelector('select') ? r.querySelector('select').value : r.querySelector('.mission-status').textContent,
        info: r.lastElementChild.firstElementChild.textContent,
        actions: [...r.querySelectorAll('.mission-actions button')].map((b) => b.textContent),
      })),
    };
  }, missions);
  try {
    await page.evaluate(() => {
      userProfiles = [{ id: 'U1', role: 'unit', callsign: 'IROISE' }, { id: 'U2', role: 'unit', callsign: 'OUESSANT' }, { id: 'S1', role: 'supervisor' }];
      tacticalBubbles = [];
    });
    await actAs(page, 'unit');
    await page.evaluate(() => openMissions());
    let v = await view();
    assert.deepEqual(v.bar, ['mf-status']);
    assert.equal(v.rows[0].head, '<img src=x onerror="window.pwned=1">Ronde · IROISE · 17/11/2026 08:00');
    assert.equal(v.rows[0].status, 'Envoyée');
    assert.equal(v.rows[0].info, '2 waypoint(s) · envoyée le 17/11/2026 07:00');
    assert.deepEqual(v.rows[0].actions, ['Consulter', 'Fiche', 'Carte']);
    assert.equal(v.rows[1].head, 'Brouillon · U9 · 18/11/2026 08:00', 'an unknown unit is shown by its id');
    assert.deepEqual(v.rows[1].actions, ['Consulter', 'Fiche', 'Carte']);

    await actAs(page, 'osc');
    await page.evaluate(() => openMissions());
    v = await view();
    assert.deepEqual(v.bar, ['mf-unit', 'mf-status', '+ Nouvelle mission']);
    assert.deepEqual(v.units, ['Toutes les unités'], 'a coordinator without a bubble is offered no unit');
    assert.deepEqual(v.rows.map((r) => r.status), ['sent', 'draft']);
    assert.deepEqual(v.rows[0].actions, ['Modifier', 'Fiche', 'Carte', 'Terminer', 'Supprimer']);
    assert.deepEqual(v.rows[1].actions, ['Modifier', 'Fiche', 'Carte', 'Supprimer']);

    await actAs(page, 'supervisor');
    await page.evaluate(() => openMissions());
    v = await view();
    assert.deepEqual(v.bar, ['mf-unit', 'mf-status', 'Amers et feux', '+ Nouvelle mission']);
    assert.deepEqual(v.units, ['Toutes les unités', 'IROISE', 'OUESSANT']);
    assert.equal(await page.evaluate(() => window.pwned), undefined, 'no server text ran as mark-up');

    // The filters make the query: unit then status.
    await page.selectOption('#mf-unit', 'U2');
    await page.selectOption('#mf-status', 'sent');
    await waitForRequest(s.server, (r) => r.path === '/api/v1/missions' && r.query === '?unit_id=U2&status=sent');
    // A unit opening another unit's mission in the editor sees it disabled.
    await actAs(page, 'unit');
    await page.evaluate(() => {
      missionDraft = { id: 'M-2', title: 'Brouillon', status: 'draft', waypoints: [], tide: { entries: [] }, crew: [], speeds_kn: [6] };
      renderMissionEditor();
    });
    assert.equal(await page.textContent('#mission-editor-overlay h3'), 'Mission — Brouillon (Brouillon)');
    assert.notEqual(await page.getAttribute('#mission-form', 'disabled'), null);
    assert.ok(await page.isDisabled('#mission-form input[data-field="title"]'));
    assert.equal(await page.$('#mission-save-btn'), null);
    assert.ok(await page.isVisible('button:has-text("Fiche à imprimer")'));
  } finally {
    await s.close();
  }
});
