// Drawing tactical zones in the page, in Chromium against the program's own
// local server: the map clicks of a circle, a rectangle and a polygon, the
// preview, the drawing window's forms and their refusals, the import and
// export of GeoJSON, the zone popup and list. The station has no COP link
// here: what reaches the server is tested with the test COP server.
//
// The tests share one page, each starting from the page as a station
// without zones shows it (see `open`).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launchBrowser, limits, artifactPath } from './lib/browser.mjs';
import { openProgramPage } from './lib/page-session.mjs';
import { clickMap, screenOf } from './lib/map-clicks.mjs';
import { sharedSession } from './lib/shared-page.mjs';
import { waitFor } from './lib/wait.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await shared.close();
  await browser?.close();
});

const shared = sharedSession(async () => {
  const s = await openProgramPage(browser, { settings: true });
  await s.page.waitForFunction(() => !!map.getSource('tactical-zones-source'));
  // The role test of the account, which a test may stand in for.
  await s.page.evaluate(() => {
    window.__canManageTactics = canManageTactics;
  });
  return s;
});

// The shared page as a station without zones shows it: no zone in the page,
// its storage or its outbox (without a link the station's relay answers no
// list, so the page's 5 s reads take the stored set), nothing drawn on the
// map, no drawing going on, the drawing window closed on its first tab, no
// popup, the account's own role test, and the view the page was opened on.
async function open() {
  const s = await shared.get();
  await s.page.evaluate(async () => {
    // A write on its way would settle, and be set aside, after the clearing.
    while (zonesFlushRunning) await zonesFlushRunning;
    for (const key of [ZONES_STORAGE_KEY, ZONES_OUTBOX_KEY, ZONES_HELD_KEY]) localStorage.removeItem(key);
    tacticalZones = {};
    storeAndRedrawZones();
    if (drawingState.active) cancelInteractiveDrawing();
    closeDrawModal();
    switchDrawTab('free');
    if (zonePopup) zonePopup.remove();
    zonePopup = null;
    window.canManageTactics = window.__canManageTactics;
    map.jumpTo({ center: [-4.5, 48.3], zoom: 9 });
  });
  // The map draws the empty set a few frames later: until then a click
  // could still hit a zone of the test before.
  await s.page.waitForFunction(() => map.queryRenderedFeatures({ layers: ['tactical-zones-fill'] }).length === 0);
  return s;
}

// Waits for a dialog with that message among those raised since `from`
// (the station has no COP server here: its relay's answers to the zone
// writes are not what these tests look at).
async function expectDialog(s, from, message, timeoutMs = 30_000) {
  const seen = () => s.dialogs.slice(from).map((d) => d.message);
  await waitFor(() => `dialog ${JSON.stringify(message)} not seen among ${JSON.stringify(seen())}`, () => seen().includes(message), timeoutMs);
}

const zoneList = (page) => page.evaluate(() => Object.values(tacticalZones));
const drawnFeatures = (page) =>
  page.evaluate(() => map.getSource('tactical-zones-source')._data.features.map((f) => [f.id, f.geometry.coordinates[0].length]));

test('drawing a circle, a rectangle and a polygon on the map', limits, async () => {
  const s = await open();
  const { page } = s;
  await page.click('#btn-draw-zones');
  await page.fill('#draw-free-name', 'Cercle Alpha');
  await page.selectOption('#draw-free-type', 'search');
  await page.fill('#draw-free-remarks', '  Veille VHF 16  ');
  await page.click('#draw-start-circle');
  assert.ok(await page.isHidden('#modal-draw'), 'the window closes while drawing');
  assert.equal(await page.textContent('#draw-banner-text'), 'Cliquez sur la carte pour définir le CENTRE du cercle');
  assert.equal(await page.evaluate(() => map.getCanvas().style.cursor), 'crosshair');
  await clickMap(page, [-4.5, 48.3]);
  assert.equal(await page.textContent('#draw-banner-text'), 'Déplacez la souris pour ajuster le rayon, puis cliquez pour valider le cercle');
  const edge = await screenOf(page, [-4.5, 48.35]);
  await page.mouse.move(edge.x, edge.y);
  const preview = await page.evaluate(() => map.getSource('tactical-draw-preview')._data.features.map((f) => [f.geometry.type, f.geometry.coordinates[0].length]));
  assert.deepEqual(preview, [['Polygon', 65]]);
  await page.mouse.click(edge.x, edge.y);
  let zones = await zoneList(page);
  assert.equal(zones.length, 1);
  const circle = zones[0];
  assert.equal(circle.shape, 'circle');
  assert.equal(circle.name, 'Cercle Alpha');
  assert.equal(circle.zone_type, 'search');
  assert.equal(circle.remarks, 'Veille VHF 16');
  assert.equal(circle.color, '#ef4444');
  assert.ok(Math.abs(circle.center_lat - 48.3) < 0.01 && Math.abs(circle.center_lon + 4.5) < 0.01);
  // 0.05° of latitude is about 3 NM; the radius keeps 2 decimals.
  assert.ok(Math.abs(circle.radius_nm - 3) < 0.1, String(circle.radius_nm));
  assert.equal(circle.radius_nm, Math.round(circle.radius_nm * 100) / 100);
  assert.match(circle.id, /^ZONE-[0-9A-Z]+$/);
  assert.ok(await page.isHidden('#draw-banner'));
  assert.deepEqual(await page.evaluate(() => map.getSource('tactical-draw-preview')._data.features), [], 'preview emptied');

  // A circle clicked at its centre has the smallest radius.
  await page.click('#btn-draw-zones');
  await page.fill('#draw-free-name', '');
  await page.fill('#draw-free-remarks', '');
  await page.click('#draw-start-circle');
  await clickMap(page, [-4.2, 48.2]);
  await clickMap(page, [-4.2, 48.2]);
  zones = await zoneList(page);
  assert.deepEqual([zones[1].name, zones[1].radius_nm, zones[1].remarks], ['Zone circle', 0.1, null]);

  await page.click('#btn-draw-zones');
  await page.fill('#draw-free-name', 'Rect');
  await page.click('#draw-start-rectangle');
  assert.equal(await page.textContent('#draw-banner-text'), 'Cliquez sur la carte pour définir le PREMIER COIN du rectangle');
  await clickMap(page, [-4.4, 48.4]);
  assert.equal(await page.textContent('#draw-banner-text'), 'Cliquez sur le coin opposé pour valider le rectangle');
  await clickMap(page, [-4.7, 48.25]);
  const rect = (await zoneList(page))[2];
  assert.equal(rect.shape, 'rectangle');
  assert.ok(rect.min_lat < rect.max_lat && rect.min_lon < rect.max_lon);
  assert.deepEqual(rect.points[0], rect.points[4]);
  assert.deepEqual(rect.points[0], [rect.min_lon, rect.min_lat]);

  // A polygon: two clicks, then a double click that ends it without zooming.
  const zoom = await page.evaluate(() => map.getZoom());
  await page.click('#btn-draw-zones');
  await page.fill('#draw-free-name', 'Poly');
  await page.click('#draw-start-polygon');
  assert.ok(await page.isHidden('#draw-finish-btn'));
  await clickMap(page, [-4.9, 48.1]);
  assert.equal(await page.textContent('#draw-banner-text'), "Sommet 1 posé. Cliquez pour en ajouter d'autres ou terminez.");
  const mid = await screenOf(page, [-4.8, 48.15]);
  await page.mouse.move(mid.x, mid.y);
  assert.deepEqual(await page.evaluate(() => map.getSource('tactical-draw-preview')._data.features.map((f) => f.geometry.type)), ['LineString']);
  await clickMap(page, [-4.7, 48.1]);
  await clickMap(page, [-4.8, 48.0], { double: true });
  const poly = (await zoneList(page))[3];
  assert.equal(poly.shape, 'polygon');
  assert.equal(poly.points.length, 3, 'the two clicks of the double click are one vertex');
  assert.ok(Math.abs(poly.points[0][0] + 4.9) < 0.01 && Math.abs(poly.points[0][1] - 48.1) < 0.01, 'longitude first');
  assert.equal(await page.evaluate(() => map.getZoom()), zoom, 'no zoom');
  assert.ok(await page.isHidden('#draw-banner'));

  // Every zone is on the map, the polygon closed in its feature only.
  assert.deepEqual((await drawnFeatures(page)).map(([, n]) => n), [65, 65, 5, 4]);

  // The finish button with too few vertices, then Annuler.
  await page.click('#btn-draw-zones');
  await page.click('#draw-start-polygon');
  await clickMap(page, [-4.9, 48.4]);
  const before = s.dialogs.length;
  await page.evaluate(() => finishInteractiveDrawing());
  await expectDialog(s, before, 'Le polygone nécessite au moins 3 sommets.');
  assert.ok(await page.isVisible('#draw-banner'), 'drawing goes on');
  await page.click('#draw-banner button:has-text("Annuler")');
  assert.ok(await page.isHidden('#draw-banner'));
  assert.equal(await page.evaluate(() => map.getCanvas().style.cursor), '');
  assert.equal((await zoneList(page)).length, 4);
  assert.deepEqual(s.seen.pageErrors, []);
});

test('coordinate entry: the three forms, and the refusals that name the field or the line', limits, async () => {
  const s = await open();
  const { page } = s;
  await page.click('#btn-draw-zones');
  await page.click('#draw-tab-coords-btn');
  assert.ok(await page.isVisible('#draw-form-circle'));
  // An empty radius is 5 units of the chosen unit.
  await page.fill('#draw-coord-circle-radius', '');
  await page.selectOption('#draw-coord-circle-unit', 'km');
  await page.click('#draw-coord-submit');
  let zones = await zoneList(page);
  assert.deepEqual(
    [zones[0].name, zones[0].shape, zones[0].center_lat, zones[0].center_lon, zones[0].radius_nm, zones[0].color, 'remarks' in zones[0]],
    ['Zone Coordonnées', 'circle', 48.35, -4.65, 2.7, '#38bdf8', false],
  );
  assert.ok(await page.isHidden('#modal-draw'));

  // [form, fields, the alert]
  const refusals = [
    ['circle', { '#draw-coord-circle-lat': '95' }, 'Latitude Centre hors limites : 95 (entre -90 et 90).'],
    ['circle', { '#draw-coord-circle-lon': '-181' }, 'Longitude Centre hors limites : -181 (entre -180 et 180).'],
    ['circle', { '#draw-coord-circle-lat': '' }, 'Coordonnées ou rayon invalides.'],
    ['rectangle', { '#draw-coord-rect-maxlat': '48.3' }, 'Emprise rectangulaire invalide (vérifiez Nord > Sud et Est > Ouest).'],
    ['rectangle', { '#draw-coord-rect-maxlat': '91' }, 'Nord — Latitude Max hors limites : 91 (entre -90 et 90).'],
    ['polygon', { '#draw-coord-poly-points': '48.35 -4.65\n48.38 -4.60' }, 'Veuillez renseigner au moins 3 points valides (lat, lon).'],
    ['polygon', { '#draw-coord-poly-points': '48.35 -4.65\n48,35 -4,65\n48.36 -4.50\n48.33 -4.55' },
      'Ligne 2 (« 48,35 -4,65 ») : virgule décimale, écrivez les décimales avec un point (ex. 48.35, -4.65).'],
    ['polygon', { '#draw-coord-poly-points': '48.35 -4.65\n48.38 -4.60\n95 -4.50' }, 'Ligne 3 (« 95 -4.50 ») : latitude 95 hors limites (-90 à 90).'],
  ];
  for (const [shape, fields, message] of refusals) {
    await page.click('#btn-draw-zones');
    await page.click('#draw-tab-coords-btn');
    await page.check(`input[name="coord-shape-type"][value="${shape}"]`);
    assert.ok(await page.isVisible('#draw-form-' + shape));
    for (const [sel, value] of Object.entries(fields)) await page.fill(sel, value);
    const seen = s.dialogs.length;
    await page.click('#draw-coord-submit');
    await expectDialog(s, seen, message);
    assert.ok(await page.isVisible('#modal-draw'), 'the window stays open with its content');
    await page.evaluate(() => {
      closeDrawModal();
      for (const id of ['draw-coord-circle-lat', 'draw-coord-circle-lon', 'draw-coord-rect-maxlat']) {
        const el = document.getElementById(id);
        el.value = el.defaultValue;
      }
    });
  }
  assert.equal((await zoneList(page)).length, 1, 'no refused entry became a zone');

  await page.click('#btn-draw-zones');
  await page.click('#draw-tab-coords-btn');
  await page.check('input[name="coord-shape-type"][value="rectangle"]');
  await page.fill('#draw-coord-name', 'Emprise');
  await page.click('#draw-coord-submit');
  await page.click('#btn-draw-zones');
  await page.click('#draw-tab-coords-btn');
  await page.check('input[name="coord-shape-type"][value="polygon"]');
  await page.fill('#draw-coord-name', '  ');
  await page.fill('#draw-coord-poly-points', '48.35 -4.65\n48.38,-4.60\n48.36N; 4.50W\ntitre');
  await page.click('#draw-coord-submit');
  zones = await zoneList(page);
  assert.deepEqual([zones[1].shape, zones[1].min_lat, zones[1].min_lon, zones[1].max_lat, zones[1].max_lon], ['rectangle', 48.3, -4.8, 48.4, -4.5]);
  assert.deepEqual([zones[2].name, zones[2].points], ['Zone polygon', [[-4.65, 48.35], [-4.6, 48.38], [-4.5, 48.36]]]);

  // The list tab: count, dimensions, names escaped.
  await page.evaluate(() => saveZone(newZone({ name: '<img src=x onerror="window.hacked=1">', zone_type: 'hazard', shape: 'polygon', color: 'red' })));
  await page.click('#btn-draw-zones');
  await page.click('#draw-tab-list-btn');
  assert.equal(await page.textContent('#draw-zones-count'), '4');
  const items = await page.$$eval('#draw-zones-list .zone-item', (els) =>
    els.map((e) => [e.querySelector('.zone-item-name').textContent, e.querySelector('.zone-item-dims').textContent, e.querySelector('span').style.background]),
  );
  assert.deepEqual(items, [
    ['Zone Coordonnées', 'CIRCLE • Rayon : 2.7 NM (5.0 km)', 'rgb(56, 189, 248)'],
    ['Emprise', 'RECTANGLE • Emprise : 48.30N, 4.80W à 48.40N, 4.50W', 'rgb(56, 189, 248)'],
    ['Zone polygon', 'POLYGON • 3 sommets', 'rgb(56, 189, 248)'],
    ['<img src=x onerror="window.hacked=1">', 'POLYGON • ', 'rgb(239, 68, 68)'],
  ]);
  assert.equal(await page.evaluate(() => window.hacked), undefined);
  assert.equal((await drawnFeatures(page)).length, 3, 'a zone without geometry is listed, not drawn');
  await page.click('#draw-zones-list .zone-item:nth-child(2) button:has-text("Centrer")');
  assert.ok(await page.isHidden('#modal-draw'));
  await page.waitForFunction(() => !map.isMoving());
  const b = await page.evaluate(() => map.getBounds().toArray());
  assert.ok(b[0][0] < -4.8 && b[1][0] > -4.5 && b[0][1] < 48.3 && b[1][1] > 48.4, JSON.stringify(b));
  await page.click('#btn-draw-zones');
  await page.click('#draw-tab-list-btn');
  await page.click('#draw-zones-list .zone-item:nth-child(4) button:has-text("Suppr")');
  assert.equal(await page.textContent('#draw-zones-count'), '3');

  // A long list comes a part at a time, the next part as its end scrolls into view.
  await page.evaluate(() => {
    // Without a link the relay holds the zones made above, and the page
    // lays them over any list: this list stands for one that has them.
    localStorage.removeItem('brelmor-zones-relay-held');
    const list = [];
    for (let i = 0; i < 250; i++) list.push({ id: 'ZONE-L' + String(i).padStart(3, '0'), name: 'Liste ' + i, shape: 'polygon', points: [] });
    applySyncedZones(list);
  });
  assert.equal(await page.textContent('#draw-zones-count'), '250');
  assert.equal(await page.locator('#draw-zones-list .zone-item').count(), 100);
  assert.equal(await page.textContent('.zone-list-more'), '… 150 autre(s) zone(s)');
  for (const n of [200, 250]) {
    await page.locator('.zone-list-more').scrollIntoViewIfNeeded();
    await page.waitForFunction((n) => document.querySelectorAll('#draw-zones-list .zone-item').length === n, n);
  }
  assert.equal(await page.$('.zone-list-more'), null);
  assert.equal(await page.textContent('#draw-zones-list .zone-item:last-child .zone-item-name'), 'Liste 249');
  assert.deepEqual(s.seen.pageErrors, []);
});

const squareRing = (lon, lat, alt) =>
  [[lon, lat], [lon + 0.1, lat], [lon + 0.1, lat + 0.1], [lon, lat + 0.1], [lon, lat]].map((p) => (alt === undefined ? p : [...p, alt]));

test('import and export of GeoJSON: altitudes dropped, refused features reported, a round trip keeps names, types and colours', limits, async () => {
  const s = await open();
  const { page } = s;
  await page.click('#btn-draw-zones');
  await page.click('#draw-tab-import-btn');
  const file = {
    type: 'FeatureCollection',
    features: [
      { type: 'Feature', properties: { name: 'Haute' }, geometry: { type: 'Polygon', coordinates: [squareRing(-4.6, 48.2, 30)] } },
      { type: 'Feature', properties: { name: 'Nord' }, geometry: { type: 'Polygon', coordinates: [[[-4.5, 48.3], [-4.4, 95], [-4.4, 48.4], [-4.5, 48.3]]] } },
      { type: 'Feature', properties: {}, geometry: { type: 'Point', coordinates: [-4.5, 48.3] } },
    ],
  };
  await page.setInputFiles('#draw-import-file', { name: 'secteur.ouest.geojson', mimeType: 'application/geo+json', buffer: Buffer.from(JSON.stringify(file)) });
  // The box may still hold what was typed before: wait for the file's text.
  await page.waitForFunction((t) => document.getElementById('draw-import-text').value === t, JSON.stringify(file));
  assert.equal(await page.inputValue('#draw-import-name'), 'secteur.ouest');
  const first = s.dialogs.length;
  await page.click('#draw-import-submit');
  await expectDialog(
    s,
    first,
    '1 zone(s) importée(s) avec succès.\n2 refusée(s) :\n' +
      'Objet 2 « Nord » refusé : sommet 2, latitude 95 hors limites (-90 à 90).\n' +
      'Objet 3 ignoré : géométrie Point non prise en charge (Polygon attendu).',
  );
  let zones = await zoneList(page);
  assert.deepEqual(zones.map((z) => [z.name, z.shape, z.color, z.zone_type]), [['Haute', 'polygon', '#f59e0b', 'exclusion']]);
  assert.deepEqual(zones[0].points, squareRing(-4.6, 48.2), 'longitude and latitude only');
  assert.ok(await page.isHidden('#modal-draw'));

  // Decoding refusals keep the window open.
  for (const [text, message] of [
    ['', 'Veuillez saisir ou coller un contenu GeoJSON ou une liste de coordonnées.'],
    [JSON.stringify({ type: 'MultiPolygon', coordinates: [[squareRing(0, 0)]] }), 'Impossible de décoder les données de zone. Format GeoJSON ou liste de coordonnées attendu.'],
    ['48.35 -4.65\n95 -4.6\n48.36 -4.5', 'Impossible de décoder les données de zone. Format GeoJSON ou liste de coordonnées attendu.\nLigne 2 (« 95 -4.6 ») : latitude 95 hors limites (-90 à 90).'],
  ]) {
    await page.click('#btn-draw-zones');
    await page.click('#draw-tab-import-btn');
    await page.fill('#draw-import-text', text);
    const seen = s.dialogs.length;
    await page.click('#draw-import-submit');
    await expectDialog(s, seen, message);
    assert.ok(await page.isVisible('#modal-draw'));
    await page.evaluate(() => closeDrawModal());
  }

  // Three zones of the three shapes, exported then imported back.
  await page.evaluate(() => {
    for (const id of Object.keys(tacticalZones)) deleteZone(id);
    saveZone(newZone({ name: 'Cercle', zone_type: 'search', shape: 'circle', color: '#22C55E', center_lat: 48.3, center_lon: -4.5, radius_nm: 2 }));
    saveZone(newZone({ name: 'Rect', zone_type: 'exercise', shape: 'rectangle', color: '#3B82F6', ...rectangleFields(48.2, -4.8, 48.3, -4.6) }));
    saveZone(newZone({ name: 'Poly', zone_type: 'hazard', shape: 'polygon', color: '#A855F7', points: [[-4.5, 48.1], [-4.4, 48.1], [-4.4, 48.2]] }));
  });
  await page.click('#btn-draw-zones');
  await page.click('#draw-tab-list-btn');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#draw-export-btn')]);
  assert.equal(download.suggestedFilename(), `zones-tactiques-${new Date().toISOString().slice(0, 10)}.geojson`);
  const path = artifactPath('zones-export.geojson');
  await download.saveAs(path);
  const text = readFileSync(path, 'utf8');
  assert.ok(text.startsWith('{\n  "type": "FeatureCollection"'), 'indented by 2 spaces');
  assert.equal(JSON.parse(text).features.length, 3);

  await page.evaluate(() => {
    for (const id of Object.keys(tacticalZones)) deleteZone(id);
  });
  await page.click('#draw-tab-import-btn');
  await page.setInputFiles('#draw-import-file', path);
  // The box still holds the last refused text until the file is read.
  await page.waitForFunction((t) => document.getElementById('draw-import-text').value === t, text);
  const seen = s.dialogs.length;
  await page.click('#draw-import-submit');
  await expectDialog(s, seen, '3 zone(s) importée(s) avec succès.');
  zones = await zoneList(page);
  assert.deepEqual(zones.map((z) => [z.name, z.zone_type, z.color, z.shape]), [
    ['Cercle', 'search', '#22C55E', 'polygon'],
    ['Rect', 'exercise', '#3B82F6', 'polygon'],
    ['Poly', 'hazard', '#A855F7', 'polygon'],
  ]);
  assert.deepEqual(s.seen.pageErrors, []);
});

test('the zone popup: texts escaped, no "Supprimer" for a plain unit', limits, async () => {
  const s = await open();
  const { page } = s;
  await page.evaluate(() =>
    saveZone(newZone({
      name: 'Zone <b>Alpha</b>', zone_type: 'exclusion', shape: 'circle', color: '#EF4444', remarks: 'Tir <i>réel</i>',
      center_lat: 48.3, center_lon: -4.5, radius_nm: 0,
    })),
  );
  // A radius of 0 is still a zone; click inside a wider one to hit it.
  await page.evaluate(() => saveZone(newZone({ name: 'Large', zone_type: 'hazard', shape: 'circle', center_lat: 48.2, center_lon: -4.3, radius_nm: 3 })));
  await page.waitForFunction(() => map.queryRenderedFeatures({ layers: ['tactical-zones-fill'] }).length > 0);
  await clickMap(page, [-4.3, 48.2]);
  await page.waitForSelector('.zone-popup');
  const popup = await page.$eval('.zone-popup', (e) => ({ text: e.innerText, html: e.innerHTML }));
  assert.ok(popup.text.includes('Large'), popup.text);
  assert.ok(popup.text.includes('Forme : circle'));
  assert.ok(popup.text.includes('Rayon : 3.00 NM (5.6 km)'));
  assert.equal(await page.$('.zone-popup button'), null, 'a plain unit may not delete from the popup');
  const html = await page.evaluate(() => zonePopupHtml(zoneToGeoJSONFeature(Object.values(tacticalZones)[0]).properties));
  assert.ok(html.includes('Zone &lt;b&gt;Alpha&lt;/b&gt;') && html.includes('Tir &lt;i&gt;réel&lt;/i&gt;'), html);
  assert.ok(html.includes('Rayon : 0.00 NM (0.0 km)'), 'a radius of 0 is shown');

  // A user who may manage tactics (the role test of the account, set
  // here) deletes from the popup at once.
  await page.evaluate(() => {
    window.canManageTactics = () => true;
    zonePopup.remove();
  });
  await clickMap(page, [-4.3, 48.2]);
  await page.waitForSelector('.zone-popup button');
  assert.equal(await page.textContent('.zone-popup button'), 'Supprimer');
  await page.click('.zone-popup button');
  assert.deepEqual((await zoneList(page)).map((z) => z.name), ['Zone <b>Alpha</b>']);
  assert.equal(await page.$('.zone-popup'), null);
  assert.deepEqual(s.seen.pageErrors, []);
});
