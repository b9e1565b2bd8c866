// The page's map, track list, track markers, track form and measuring tool,
// driven in Chromium against the program's own local API, both sources on
// the built-in simulator.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { launchBrowser, limits, artifactPath } from './lib/browser.mjs';
import { makeTrack } from './lib/absent-routes.mjs';
import { testSettings } from './lib/client-server.mjs';
import { sharedProgramPage } from './lib/shared-page.mjs';
import { openProgramPage, markerStates, rgb, waitForRequest, waitForDialogs, OWN, SIMULATED_AIS } from './lib/page-session.mjs';
import { waitFor } from './lib/wait.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});

const photo = { id: 'PH-1', taken_by: 'IROISE', taken_at: '2026-12-01T10:00:00Z' };

function fixtureTracks() {
  return [
    makeTrack({ id: 'AIS-227000001', track_type: 'ais', classification: 'neutral', label: 'F/V KER', mmsi: 227000001, vessel_type: 'Fishing vessel', latitude: 48.30, longitude: -4.70, course_deg: 10 }),
    makeTrack({ id: 'AIS-228000002', track_type: 'ais', classification: 'neutral', label: 'CARGO ONE', mmsi: 228000002, vessel_type: 'Cargo', latitude: 48.40, longitude: -4.80, course_deg: 30 }),
    makeTrack({ id: 'AIS-229000003', track_type: 'ais', classification: 'neutral', label: 'FERRY', mmsi: 229000003, vessel_type: 'Passenger', latitude: 48.42, longitude: -4.45 }),
    makeTrack({ id: 'TRK-HOSTILE', classification: 'hostile', label: 'Vedette rapide', latitude: 48.25, longitude: -4.60 }),
    makeTrack({
      id: 'TRK-MINE', classification: 'suspect', label: 'Contact radar', modified_by: 'ALPHA',
      vessel_type: 'Law enforcement', photos: [photo], nationality: 'FRA', latitude: 48.2, longitude: -4.4,
      trail: [
        { latitude: 48.1, longitude: -4.5, timestamp: '2026-12-16T04:00:00Z' },
        { latitude: 48.15, longitude: -4.45, timestamp: '2026-12-16T04:10:00Z' },
      ],
    }),
    makeTrack({ id: 'TRK-SOUTH', classification: 'neutral', label: 'Le Cap', latitude: -33.5, longitude: 18.25 }),
    makeTrack({ id: 'OWN-CLI-999999', track_type: 'ownship', classification: 'friendly', label: 'ALLIE', latitude: 48.5, longitude: -4.9 }),
  ];
}

// A track of another author: posted while the station's call sign is BRAVO.
const otherTrack = () =>
  makeTrack({ id: 'TRK-OTHER', classification: 'unknown', label: 'Voilier', stanag1166: 'YAC', latitude: 48.45, longitude: -4.30,
    trail: [{ latitude: 48.44, longitude: -4.31, timestamp: '2026-12-16T04:00:00Z' }] });

// Saves the station's settings through the local API, with `callsign`.
async function setCallsign(server, callsign) {
  const r = await server.call('POST', '/api/config', { ...testSettings, callsign });
  assert.equal(r.status, 200, JSON.stringify(r.body));
}

async function postOtherAuthorsTrack(server) {
  await setCallsign(server, 'BRAVO');
  assert.equal((await server.call('POST', '/api/tracks', otherTrack())).status, 201);
  await setCallsign(server, 'IROISE');
}

const open = () => openProgramPage(browser, { tracks: fixtureTracks(), beforeOpen: postOtherAuthorsTrack });

// Each test starts from the view the page opened on: no popup, tool or form
// left by the one before, the map over the test waters.
async function startView(s) {
  await s.page.evaluate(() => {
    if (measureState.active) toggleMeasureTool(false);
    toggleTrackModal(false);
    for (const marker of [...Object.values(mapMarkers), ...infraMarkers.map((m) => m.marker)]) {
      if (marker.getPopup()?.isOpen()) marker.togglePopup();
    }
    map.jumpTo({ center: [-4.5, 48.3], zoom: 9 });
  });
}

// The tests that leave the tracks as they found them share one page; those
// that change the tracks share another, in the order of this file: each
// changes only what the later ones do not read.
const readPage = sharedProgramPage(open, { reset: startView });
const editPage = sharedProgramPage(open, { reset: startView });

after(async () => {
  await readPage.close();
  await editPage.close();
  await browser?.close();
});

test('the map: its sources and layers, the base map choice, the overlay, no page error', limits, async () => {
  const s = await readPage.take();
  try {
    const style = await s.page.evaluate(() => {
      const st = map.getStyle();
      return {
        glyphs: st.glyphs,
        // The tile sources; the data layers' GeoJSON sources are their modules'.
        sources: Object.fromEntries(
          Object.entries(st.sources).filter(([, v]) => v.type === 'raster').map(([k, v]) => [k, [v.type, v.tiles[0], v.tileSize, v.attribution]]),
        ),
        layers: st.layers.map((l) => [l.id, l.source, (l.layout && l.layout.visibility) || 'visible']),
        center: map.getCenter().toArray().map((v) => +v.toFixed(3)),
        nav: !!document.querySelector('.maplibregl-ctrl-top-left .maplibregl-ctrl-zoom-in'),
      };
    });
    assert.equal(style.glyphs, '/static/glyphs/{fontstack}/{range}.pbf');
    assert.deepEqual(style.sources, {
      osm: ['raster', '/api/v1/tiles/osm/{z}/{x}/{y}', 256, '&copy; OpenStreetMap'],
      dark: ['raster', '/api/v1/tiles/dark/{z}/{x}/{y}', 256, '&copy; CARTO'],
      sat: ['raster', '/api/v1/tiles/sat/{z}/{x}/{y}', 256, 'Tiles &copy; Esri'],
      'ign-plan': ['raster', '/api/v1/tiles/ign-plan/{z}/{x}/{y}', 256, '&copy; IGN Géoplateforme'],
      'ign-ortho': ['raster', '/api/v1/tiles/ign-ortho/{z}/{x}/{y}', 256, '&copy; IGN Géoplateforme'],
      openseamap: ['raster', '/api/v1/tiles/seamark/{z}/{x}/{y}', 256, '&copy; OpenSeaMap'],
    });
    assert.deepEqual(style.layers.slice(0, 6), [
      ['osm-layer', 'osm', 'visible'],
      ['dark-layer', 'dark', 'none'],
      ['sat-layer', 'sat', 'none'],
      ['ign-plan-layer', 'ign-plan', 'none'],
      ['ign-ortho-layer', 'ign-ortho', 'none'],
      ['openseamap-layer', 'openseamap', 'visible'],
    ]);
    assert.ok(style.nav, 'navigation control at the top left');
    // The page's first tiles were asked while it loaded.
    assert.ok(s.whole.server.requests.some((r) => r.path.startsWith('/api/v1/tiles/osm/')), 'tiles asked through the proxy');

    await s.page.selectOption('#map-style-select', 'sat');
    await s.page.uncheck('#layer-openseamap');
    const after = await s.page.evaluate(() =>
      ['osm', 'dark', 'sat', 'ign-plan', 'ign-ortho', 'openseamap'].map((b) => map.getLayoutProperty(b + '-layer', 'visibility') || 'visible'),
    );
    assert.deepEqual(after, ['none', 'none', 'visible', 'none', 'none', 'none']);
    // A base given in code sets the select too.
    await s.page.evaluate(() => setBaseMap('dark'));
    assert.equal(await s.page.inputValue('#map-style-select'), 'dark');
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    await s.page.selectOption('#map-style-select', 'osm');
    await s.page.check('#layer-openseamap');
  }
});

test('station markers: the 56 stations of the program, popups, category filters', limits, async () => {
  const s = await readPage.take();
  try {
    const stations = (await s.server.call('GET', '/api/infrastructures')).body;
    await s.page.waitForFunction((n) => infraMarkers.length === n, stations.length);
    assert.equal(stations.length, 56);
    const ICONS = { cross_mrcc: '📡', semaphore: '🗼', naval_base: '⚓' };
    const icons = await s.page.evaluate(() => infraMarkers.map((m) => [m.category, m.element.textContent]));
    assert.deepEqual(icons, stations.map((st) => [st.category, ICONS[st.category]]));
    const cross = stations.findIndex((st) => st.category === 'cross_mrcc' && st.telephone && st.details);
    const popup = await s.page.evaluate((i) => {
      const m = infraMarkers[i].marker;
      m.togglePopup();
      const text = m.getPopup().getElement().textContent;
      m.togglePopup();
      // A station of an unknown category with markup in its name.
      const html = infraPopupHtml({ name: 'Poste <b>inconnu</b>', category: 'lighthouse' });
      return { text, html };
    }, cross);
    const st = stations[cross];
    for (const part of [st.name, 'CROSS / MRCC', 'VHF : ' + st.vhf_channel, 'Tél : ' + st.telephone, st.details]) {
      assert.ok(popup.text.includes(part), part);
    }
    assert.ok(popup.html.includes('Poste &lt;b&gt;inconnu&lt;/b&gt;'), 'station names are escaped');
    assert.ok(popup.html.includes('SÉMAPHORE'));

    const shownBy = async () => {
      const shown = await s.page.evaluate(() => infraMarkers.map((m) => m.element.style.display !== 'none'));
      const out = {};
      stations.forEach((st, i) => (out[st.category] = [...(out[st.category] || []), shown[i]]));
      return Object.fromEntries(Object.entries(out).map(([k, v]) => [k, [...new Set(v)]]));
    };
    assert.deepEqual(await shownBy(), { cross_mrcc: [true], semaphore: [true], naval_base: [true] });
    await s.page.uncheck('#filter-semaphores');
    assert.deepEqual(await shownBy(), { cross_mrcc: [true], semaphore: [false], naval_base: [true] });
    await s.page.uncheck('#filter-cross');
    await s.page.check('#filter-semaphores');
    assert.deepEqual(await shownBy(), { cross_mrcc: [false], semaphore: [true], naval_base: [true] });
    await s.page.uncheck('#filter-naval-bases');
    assert.deepEqual(await shownBy(), { cross_mrcc: [false], semaphore: [true], naval_base: [false] });
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    for (const id of ['#filter-semaphores', '#filter-cross', '#filter-naval-bases']) await s.page.check(id);
  }
});

// [track id, colour of its marker]
const colours = [
  ['AIS-227000001', '#FF8000'],
  ['AIS-228000002', '#00A859'],
  ['AIS-229000003', '#0066CC'],
  ['TRK-HOSTILE', '#EF4444'],
  ['TRK-MINE', '#F59E0B'],
  ['TRK-OTHER', '#990099'],
  ['TRK-SOUTH', '#38BDF8'],
  ['OWN-CLI-999999', '#0284C7'],
];

// The positions the page holds, by track id.
const positions = (page, ids) =>
  page.evaluate((ids) => ids.map((id) => [tracks[id].position.latitude, tracks[id].position.longitude]), ids);

test('tracks: list, counts, cards, marker colours; the simulated ships move; markers follow their track', limits, async () => {
  const s = await editPage.take();
  const list = await s.page.evaluate(() => ({
    badge: document.getElementById('badge-tracks-count').textContent,
    nav: document.getElementById('nav-tracks-count').textContent,
    cards: [...document.querySelectorAll('#tracks-list .track-card')].map((c) => c.dataset.track),
    south: document.querySelector('.track-card[data-track="TRK-SOUTH"] .track-pos').textContent,
    mine: document.querySelector('.track-card[data-track="TRK-MINE"]').textContent.replace(/\s+/g, ' '),
    ownshipPos: [ownship.position.latitude, ownship.position.longitude],
    ownTrack: [tracks['OWN-CLI-0a1b2c'].position.latitude, tracks['OWN-CLI-0a1b2c'].position.longitude],
    ownCourse: tracks['OWN-CLI-0a1b2c'].position.course_deg,
  }));
  const listed = ['AIS-227000001', 'AIS-228000002', 'AIS-229000003', 'TRK-HOSTILE', 'TRK-MINE', 'TRK-OTHER', 'TRK-SOUTH', ...SIMULATED_AIS];
  assert.equal(list.badge, String(listed.length));
  assert.equal(list.nav, String(listed.length));
  assert.deepEqual([...list.cards].sort(), [...listed].sort(), 'every track but the own ships is listed');
  assert.equal(list.south, '33.500S, 18.250E');
  assert.ok(list.mine.includes('MMSI : Non équipé'), list.mine);
  assert.ok(list.mine.includes('Pos : 48.200N, 4.400W'), list.mine);
  assert.deepEqual(list.ownshipPos, list.ownTrack, 'the own ship takes the position of its track');

  let markers = await markerStates(s.page);
  for (const [id, hex] of colours) assert.equal(markers[id]?.colour, rgb(hex), id);
  for (const id of SIMULATED_AIS) assert.ok(markers[id]?.shown, `the simulated ${id} is on the map`);
  assert.equal(markers['OWN-CLI-999999'].radius, '50%', 'another unit is a disc');
  assert.equal(markers['TRK-MINE'].radius, '4px');
  assert.equal(markers['AIS-228000002'].rotation, 'rotate(30deg)');
  assert.equal(markers[OWN], undefined, 'the own ship has its own marker');
  assert.ok(markers.OWNSHIP, 'own-ship marker');
  assert.equal(markers.OWNSHIP.rotation, `rotate(${list.ownCourse}deg)`);

  // The popup of a track, escaped and with the four-decimal position.
  const popup = await s.page.evaluate(() => {
    mapMarkers['TRK-SOUTH'].togglePopup();
    const el = mapMarkers['TRK-SOUTH'].getPopup().getElement();
    const out = { text: el.textContent, buttons: [...el.querySelectorAll('.track-popup button')].map((b) => b.textContent) };
    mapMarkers['TRK-SOUTH'].togglePopup();
    mapMarkers['TRK-MINE'].togglePopup();
    out.mineButtons = [...mapMarkers['TRK-MINE'].getPopup().getElement().querySelectorAll('.track-popup button')].map((b) => b.textContent);
    mapMarkers['TRK-MINE'].togglePopup();
    return out;
  });
  assert.ok(popup.text.includes('Position : 33.5000S, 18.2500E'), popup.text);
  assert.ok(popup.text.includes('ID: TRK-SOUTH'));
  // The photo button is there without photos too: the first one is added
  // from its gallery.
  assert.deepEqual(popup.buttons, ['Route', 'Mesurer', '📷', 'Copier', 'Modifier']);
  assert.deepEqual(popup.mineButtons, ['Route', 'Mesurer', '📷 1', 'Copier', 'Modifier']);

  // The simulator moves the own ship and its targets every second: a
  // refresh soon shows them elsewhere, and their markers with them.
  const moving = [OWN, ...SIMULATED_AIS];
  const first = await positions(s.page, moving);
  // The checks below say which one stayed; why the wait ended early, if it
  // did, goes with them. A track may be missing from a read for a moment (a
  // busy machine can hold a simulated target past the time that ends it):
  // the wait goes on until it is back, rather than end on the missing one.
  let waitEnded = 'moved';
  await s.page.waitForFunction(
    ([ids, first]) => refreshTracks().then(() =>
      ids.every((id, i) => {
        const p = tracks[id] && tracks[id].position;
        return !!p && (p.latitude !== first[i][0] || p.longitude !== first[i][1]);
      })),
    [moving, first],
    { polling: 250, timeout: 60_000 },
  ).catch((e) => { waitEnded = String(e && e.message); });
  // The page's own refresh can move them again between two reads: the
  // positions and the markers are taken from the same refresh.
  let second;
  for (let i = 0; i < 20; i++) {
    second = await positions(s.page, moving);
    markers = await markerStates(s.page);
    if (JSON.stringify(second) === JSON.stringify(await positions(s.page, moving))) break;
  }
  moving.forEach((id, i) => assert.notDeepEqual(second[i], first[i], `${id} moved (wait: ${waitEnded})`));
  assert.deepEqual(markers.OWNSHIP.lngLat, [second[0][1], second[0][0]]);
  for (const [i, id] of SIMULATED_AIS.entries()) assert.deepEqual(markers[id].lngLat, [second[i + 1][1], second[i + 1][0]], id);

  // Reclassified, turned and moved through the local API; a deletion.
  const held = (await s.server.call('GET', '/api/tracks')).body;
  const byId = (id) => held.find((t) => t.id === id);
  const post = async (t) => assert.equal((await s.server.call('POST', '/api/tracks', t)).status, 201, t.id);
  await post({ ...byId('TRK-HOSTILE'), position: { ...byId('TRK-HOSTILE').position, latitude: 48.26, longitude: -4.61, course_deg: 95 } });
  await post({ ...byId('TRK-OTHER'), classification: 'friendly' });
  await post({ ...byId('TRK-MINE'), classification: 'hostile' });
  assert.equal((await s.server.call('DELETE', '/api/tracks/TRK-SOUTH')).status, 204);
  await s.page.evaluate(() => refreshTracks());
  markers = await markerStates(s.page);
  assert.equal(markers['TRK-HOSTILE'].rotation, 'rotate(95deg)');
  assert.deepEqual(markers['TRK-HOSTILE'].lngLat, [-4.61, 48.26]);
  assert.equal(markers['TRK-OTHER'].colour, rgb('#10B981'));
  assert.equal(markers['TRK-MINE'].colour, rgb('#EF4444'));
  assert.equal(markers['TRK-SOUTH'], undefined, 'a removed track loses its marker');
  assert.equal(await s.page.textContent('#badge-tracks-count'), String(listed.length - 1));
  await s.page.screenshot({ path: artifactPath('page-tracks-on-map.png') });
  assert.deepEqual(s.seen.pageErrors, []);
});

test('track filters: text filter on the list, category filters on the map', limits, async () => {
  const s = await readPage.take();
  try {
    await s.page.fill('#filter-tracks-input', ' FRA ');
    const cards = await s.page.evaluate(() => [...document.querySelectorAll('#tracks-list .track-card')].map((c) => c.dataset.track));
    assert.deepEqual(cards, ['TRK-MINE']);
    assert.equal(await s.page.textContent('#badge-tracks-count'), '10');
    await s.page.fill('#filter-tracks-input', 'zzz');
    assert.equal((await s.page.textContent('#tracks-list')).trim(), "Aucune piste d'intérêt trouvée.");
    await s.page.fill('#filter-tracks-input', '');

    await s.page.uncheck('#filter-fishing');
    let m = await markerStates(s.page);
    // Manual tracks go whatever their type; fishing (TU) tracks go too, and
    // so does another unit's own ship, whose type without data is TU.
    for (const id of ['AIS-227000001', 'TRK-HOSTILE', 'TRK-MINE', 'TRK-OTHER', 'TRK-SOUTH', 'OWN-CLI-999999']) {
      assert.equal(m[id].shown, false, id);
    }
    for (const id of ['AIS-228000002', 'AIS-229000003', 'OWNSHIP', ...SIMULATED_AIS]) assert.equal(m[id].shown, true, id);
    assert.equal(await s.page.locator('#tracks-list .track-card').count(), 10, 'the list still shows them');
    await s.page.uncheck('#filter-merchant');
    m = await markerStates(s.page);
    assert.equal(m['AIS-228000002'].shown, false);
    assert.equal(m['AIS-229000003'].shown, false, 'a passenger AIS track is a merchant (TM)');
    for (const id of SIMULATED_AIS) assert.equal(m[id].shown, false, `${id}: an AIS track of no known type is a merchant`);
    assert.equal(m.OWNSHIP.shown, true);
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    await s.page.fill('#filter-tracks-input', '');
    await s.page.check('#filter-fishing');
    await s.page.check('#filter-merchant');
  }
});

// The position an open popup shows.
const popupPosition = (page) =>
  page.evaluate(() => {
    const line = [...document.querySelectorAll('.maplibregl-popup .track-popup div')].find((d) => d.textContent.startsWith('Position :'));
    return line ? line.textContent : null;
  });

// Waits until an open popup shows another position than `former` (one more
// refresh that changed it), and returns it.
async function popupMoved(page, former) {
  await page.waitForFunction(
    (former) => {
      const line = [...document.querySelectorAll('.maplibregl-popup .track-popup div')].find((d) => d.textContent.startsWith('Position :'));
      return !!line && line.textContent !== former;
    },
    former,
    { timeout: 60_000 },
  );
  return popupPosition(page);
}

test('the text filter narrows the list only: markers and an open popup follow their track, markers come and go', limits, async () => {
  const s = await readPage.take();
  const target = SIMULATED_AIS[0];
  try {
    await s.page.evaluate((id) => {
      const p = tracks[id].position;
      map.jumpTo({ center: [p.longitude, p.latitude], zoom: 9 });
      mapMarkers[id].togglePopup();
    }, target);
    await s.page.fill('#filter-tracks-input', 'zzz');
    assert.equal((await s.page.textContent('#tracks-list')).trim(), "Aucune piste d'intérêt trouvée.");
    const before = (await markerStates(s.page))[target].lngLat;
    // The simulated target moves on: its marker and its popup with it.
    await s.page.waitForFunction(
      ([id, before]) => {
        const p = tracks[id].position;
        const at = mapMarkers[id].getLngLat();
        const line = [...document.querySelectorAll('.maplibregl-popup .track-popup div')].find((d) => d.textContent.startsWith('Position :'));
        return at.lng !== before[0] && at.lng === p.longitude && at.lat === p.latitude &&
          !!line && line.textContent === 'Position : ' + formatLatLon(p.latitude, p.longitude, 4);
      },
      [target, before],
      { timeout: 30_000 },
    );
    // A track that comes while the filter hides it gets its marker; one
    // that goes loses it.
    const added = makeTrack({ id: 'TRK-FILTRE', label: 'Sous le filtre', latitude: 48.32, longitude: -4.52 });
    assert.equal((await s.server.call('POST', '/api/tracks', added)).status, 201);
    await s.page.waitForFunction(() => !!mapMarkers['TRK-FILTRE'], null, { timeout: 30_000 });
    assert.deepEqual((await markerStates(s.page))['TRK-FILTRE'].lngLat, [-4.52, 48.32]);
    assert.equal(await s.page.locator('#tracks-list .track-card').count(), 0, 'still not listed');
    assert.equal((await s.server.call('DELETE', '/api/tracks/TRK-FILTRE')).status, 204);
    await s.page.waitForFunction(() => !mapMarkers['TRK-FILTRE'], null, { timeout: 30_000 });
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    await s.page.fill('#filter-tracks-input', '');
  }
});

test('an open popup of a moving track keeps its buttons: a press held across two refreshes still clicks', limits, async () => {
  const s = await readPage.take();
  const target = SIMULATED_AIS[1];
  await s.page.evaluate((id) => {
    const p = tracks[id].position;
    map.jumpTo({ center: [p.longitude, p.latitude], zoom: 9 });
    mapMarkers[id].togglePopup();
  }, target);
  const modify = await s.page.waitForSelector('.maplibregl-popup button:has-text("Modifier")');
  let shown = await popupPosition(s.page);
  for (let i = 0; i < 2; i++) shown = await popupMoved(s.page, shown);
  assert.equal(await modify.evaluate((b) => b.isConnected), true, 'the same button after two moves');

  const box = await modify.boundingBox();
  await s.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await s.page.mouse.down();
  for (let i = 0; i < 2; i++) shown = await popupMoved(s.page, shown);
  await s.page.mouse.up();
  await s.page.waitForSelector('#modal-track:not(.hidden)', { timeout: 10_000 });
  assert.equal(await s.page.inputValue('#trk-id'), target);
  assert.deepEqual(s.seen.pageErrors, []);
});

test('a track created by right-click and the form is posted and listed', limits, async () => {
  const s = await editPage.take();
  const at = await s.page.evaluate(() => {
    map.jumpTo({ center: [-4.3, 48.3], zoom: 10 });
    const p = map.project([-4.22, 48.33]);
    const r = map.getContainer().getBoundingClientRect();
    return { x: r.left + Math.round(p.x), y: r.top + Math.round(p.y), rx: Math.round(p.x), ry: Math.round(p.y) };
  });
  await s.page.mouse.click(at.x, at.y, { button: 'right' });
  await s.page.waitForSelector('#modal-track:not(.hidden)');
  const expected = await s.page.evaluate(({ rx, ry }) => map.unproject([rx, ry]), at);
  assert.equal(await s.page.inputValue('#trk-lat'), expected.lat.toFixed(6));
  assert.equal(await s.page.inputValue('#trk-lon'), expected.lng.toFixed(6));
  assert.equal(await s.page.textContent('#modal-track-title'), "Créer une piste d'intérêt manuelle");
  assert.equal(await s.page.inputValue('#trk-remarks'), 'Navire non répondant AIS');
  assert.equal(await s.page.isVisible('#btn-delete-track'), false);

  await s.page.fill('#trk-label', '  Semi-rigide  ');
  await s.page.fill('#trk-mmsi', '');
  await s.page.fill('#trk-speed', '');
  await s.page.click('#btn-save-track');
  const post = await waitForRequest(s.server, (r) => r.method === 'POST' && r.path === '/api/tracks');
  const sent = JSON.parse(post.body);
  assert.match(sent.id, /^TRK-[0-9A-Z]{1,7}$/);
  assert.equal(sent.label, 'Semi-rigide');
  assert.equal(sent.track_type, 'manual');
  assert.equal(sent.classification, 'suspect');
  assert.equal(sent.mmsi, null);
  assert.equal(sent.vessel_type, null);
  assert.equal(sent.source_id, 'CLI-0a1b2c');
  assert.equal(sent.position.speed_knots, 0);
  assert.equal(sent.position.course_deg, 180);
  assert.equal(sent.position.heading_deg, 180);
  assert.deepEqual(sent.trail, []);
  assert.equal(sent.photos, undefined);
  // The request is seen as it leaves the page; its answer may still be on the way.
  const held = await waitFor('GET /api/tracks holds the new track', async () =>
    (await s.server.call('GET', '/api/tracks')).body.find((t) => t.id === sent.id));
  assert.equal(held.label, 'Semi-rigide');
  assert.equal(held.created_by, 'IROISE');
  await s.page.waitForSelector(`.track-card[data-track="${sent.id}"]`);
  assert.equal(await s.page.isVisible('#modal-track'), false);
  assert.deepEqual(s.dialogs, []);
  assert.deepEqual(s.seen.pageErrors, []);
});

test('an edit keeps what the form does not show; a refused save is shown and the form stays open', limits, async () => {
  const s = await editPage.take();
  await s.page.click('.track-card[data-track="TRK-MINE"] .track-edit-btn');
  await s.page.waitForSelector('#modal-track:not(.hidden)');
  assert.equal(await s.page.textContent('#modal-track-title'), 'Modifier la piste : Contact radar');
  assert.equal(await s.page.textContent('#modal-track-subtitle'), 'ID : TRK-MINE • Diffusé par : CLI-0a1b2c');
  assert.equal(await s.page.inputValue('#trk-stanag1059'), 'FRA');
  assert.equal(await s.page.isDisabled('#trk-classification'), true, 'a unit user may not reclassify');
  await s.page.fill('#trk-label', 'Contact visuel');
  await s.page.click('#btn-save-track');
  const post = await waitForRequest(s.server, (r) => r.method === 'POST' && r.path === '/api/tracks');
  const sent = JSON.parse(post.body);
  assert.equal(sent.id, 'TRK-MINE');
  assert.equal(sent.label, 'Contact visuel');
  assert.deepEqual(sent.photos, [photo]);
  assert.equal(sent.vessel_type, 'Law enforcement');
  assert.equal(sent.created_by, 'IROISE');
  assert.equal(sent.modified_by, 'ALPHA');
  assert.equal(sent.trail.length, 2);
  await s.page.waitForFunction(() => tracks['TRK-MINE'].label === 'Contact visuel');
  const stored = (await s.server.call('GET', '/api/tracks')).body.find((t) => t.id === 'TRK-MINE');
  assert.equal(stored.label, 'Contact visuel');
  assert.deepEqual(stored.photos, [photo], 'the photos are kept');
  assert.equal(stored.vessel_type, 'Law enforcement');
  assert.equal(stored.created_by, 'IROISE');

  // Out of range: the local API's refusal is shown, nothing is stored.
  const ids = async () => (await s.server.call('GET', '/api/tracks')).body.map((t) => t.id).sort();
  const before = await ids();
  await s.page.click('#module-tracks button:has-text("➕ Nouvelle")');
  assert.equal(await s.page.isDisabled('#trk-classification'), false, 'a new track may be classified');
  await s.page.fill('#trk-lat', '95');
  await s.page.click('#btn-save-track');
  await waitForDialogs(s, 1);
  assert.deepEqual(s.dialogs.map((d) => d.message), ['Piste invalide (coordonnées, identifiant ou libellé)']);
  assert.equal(await s.page.isVisible('#modal-track'), true, 'the form stays open');
  assert.equal(await s.page.inputValue('#trk-lat'), '95');
  assert.deepEqual(await ids(), before, 'nothing is stored');
  assert.deepEqual(s.seen.pageErrors, []);
});

test('deletion follows the rights; a refused deletion keeps the form and the marker', limits, async () => {
  const s = await editPage.take();
  const deleteShown = async (id) => {
    await s.page.evaluate((id) => openTrackModalForEdit(id), id);
    return s.page.isVisible('#btn-delete-track');
  };
  assert.equal(await deleteShown('AIS-227000001'), false, 'AIS tracks are never deleted');
  assert.equal(await deleteShown(SIMULATED_AIS[0]), false, 'nor are those of the receiver');
  assert.equal(await deleteShown('TRK-OTHER'), false, 'a track of another author');
  assert.equal(await deleteShown('TRK-MINE'), true, 'a track of the current author');

  // The local API refuses (its author differs): the text is shown.
  // The station's call sign changed under the page: the local API now
  // takes the user for another author and refuses.
  await setCallsign(s.server, 'AUTRE');
  await s.page.click('#btn-delete-track');
  await waitForDialogs(s, 2);
  assert.deepEqual(s.dialogs.map((d) => d.type), ['confirm', 'alert']);
  assert.equal(s.dialogs[0].message, "Voulez-vous supprimer cette piste d'intérêt ?");
  assert.equal(s.dialogs[1].message, 'Suppression réservée au créateur de la piste ou au superviseur ; les pistes AIS ne se suppriment pas.');
  assert.equal(await s.page.isVisible('#modal-track'), true);
  assert.ok((await markerStates(s.page))['TRK-MINE'], 'the marker stays');

  // Declined confirmation: nothing is sent.
  s.answers.confirm = false;
  const deletes = () => s.server.requests.filter((r) => r.method === 'DELETE').length;
  await s.page.click('#btn-delete-track');
  await waitForDialogs(s, 3);
  assert.equal(deletes(), 1);

  s.answers.confirm = true;
  await setCallsign(s.server, 'IROISE');
  await s.page.click('#btn-delete-track');
  await s.page.waitForSelector('#modal-track.hidden', { state: 'attached' });
  assert.equal(s.server.requests.filter((r) => r.method === 'DELETE').at(-1).path, '/api/tracks/TRK-MINE');
  assert.equal((await s.server.call('GET', '/api/tracks')).body.some((t) => t.id === 'TRK-MINE'), false);
  await s.page.waitForFunction(() => !mapMarkers['TRK-MINE'] && !document.querySelector('.track-card[data-track="TRK-MINE"]'));
  assert.deepEqual(s.seen.pageErrors, []);
});

test('the route of a track from its history, and a history too short', limits, async () => {
  const s = await readPage.take();
  try {
    await s.page.evaluate(() => mapMarkers['TRK-MINE'].togglePopup());
    // A refresh that changes nothing leaves the popup's buttons in place, so
    // a click pressed on one is never released on its replacement.
    const kept = await s.page.evaluate(async () => {
      const button = document.querySelector('.maplibregl-popup button');
      await refreshTracks();
      return button.isConnected;
    });
    assert.equal(kept, true, 'the popup was drawn again');
    await s.page.click('.maplibregl-popup button:has-text("Route")');
    await s.page.waitForFunction(() => !!map.getSource('route'), null, { timeout: 60_000 });
    const route = await s.page.evaluate(() => ({
      coords: map.getSource('route')._data.geometry.coordinates,
      colour: map.getPaintProperty('route-line', 'line-color'),
      width: map.getPaintProperty('route-line', 'line-width'),
      dash: map.getPaintProperty('route-line', 'line-dasharray'),
    }));
    assert.deepEqual(route.coords, [[-4.5, 48.1], [-4.45, 48.15]]);
    assert.equal(route.colour, '#FACC15');
    assert.equal(route.width, 4);
    assert.deepEqual(route.dash, [2, 1]);

    await s.page.evaluate(() => traceTrackRoute('TRK-OTHER'));
    await s.page.evaluate(() => traceTrackRoute('NO-SUCH-TRACK'));
    assert.deepEqual(s.dialogs.map((d) => d.message), ['Historique insuffisant pour cette piste.', 'Historique insuffisant pour cette piste.']);
    assert.equal(await s.page.evaluate(() => map.getSource('route')._data.geometry.coordinates.length), 2, 'the route drawn stays');
    assert.ok(s.server.requests.some((r) => r.path === '/api/tracks/TRK-MINE/history'));

    // A simulated target: its route comes from the history the acquisition
    // kept, as the local API gives it.
    // The simulator adds to it every second, so what is drawn is compared
    // with the history as the page received it.
    const answer = s.page.waitForResponse((r) => r.url().endsWith(`/api/tracks/${SIMULATED_AIS[0]}/history`));
    await s.page.evaluate((id) => traceTrackRoute(id), SIMULATED_AIS[0]);
    const history = await (await answer).json();
    assert.ok(history.length >= 2, 'the simulator has moved the target');
    await s.page.waitForFunction((n) => map.getSource('route')._data.geometry.coordinates.length >= n, history.length);
    const drawn = await s.page.evaluate(() => map.getSource('route')._data.geometry.coordinates);
    assert.deepEqual(drawn.slice(0, history.length), history.map((p) => [p.longitude, p.latitude]));

    // Unchecking the trails removes the route.
    await s.page.uncheck('#layer-trails');
    assert.equal(await s.page.evaluate(() => !!map.getSource('route') || showTrails), false);
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    await s.page.check('#layer-trails');
  }
});

function haversineNm(a, b) {
  const rad = Math.PI / 180;
  const dPhi = (b[1] - a[1]) * rad;
  const dLambda = (b[0] - a[0]) * rad;
  const h = Math.sin(dPhi / 2) ** 2 + Math.cos(a[1] * rad) * Math.cos(b[1] * rad) * Math.sin(dLambda / 2) ** 2;
  return (6371000 * 2 * Math.atan2(Math.sqrt(h), Math.sqrt(1 - h))) / 1852;
}

test('the measuring tool: clicks at projected points, live figures, Escape', limits, async () => {
  const s = await readPage.take();
  await s.page.evaluate(() => map.jumpTo({ center: [-4.5, 48], zoom: 8 }));
  const px = (lng, lat) =>
    s.page.evaluate(([lng, lat]) => {
      const p = map.project([lng, lat]);
      const r = map.getContainer().getBoundingClientRect();
      return { x: r.left + p.x, y: r.top + p.y };
    }, [lng, lat]);
  await s.page.click('#btn-measure');
  assert.equal(await s.page.isVisible('#measure-banner'), true);
  assert.equal(await s.page.textContent('#measure-step-text'), 'Cliquez le point de départ (ou une piste)');
  const a = await px(-5, 48);
  const b = await px(-4, 48);
  await s.page.mouse.click(a.x, a.y);
  assert.equal(await s.page.textContent('#measure-step-text'), "Point 1 fixé → Cliquez le point d'arrivée");
  // The second point follows the pointer.
  await s.page.mouse.move((a.x + b.x) / 2, a.y);
  assert.equal(await s.page.isVisible('#measure-values'), true);
  const live = parseFloat(await s.page.textContent('#measure-dist-nm'));
  assert.ok(live > 18 && live < 22, String(live));
  await s.page.mouse.click(b.x, b.y);
  const shown = await s.page.evaluate(() => ({
    nm: document.getElementById('measure-dist-nm').textContent,
    km: document.getElementById('measure-dist-km').textContent,
    az: document.getElementById('measure-azimuth').textContent,
    rev: document.getElementById('measure-azimuth-rev').textContent,
    step: document.getElementById('measure-step-text').textContent,
    p1: measureState.p1,
    p2: measureState.p2,
    features: map.getSource('measure-source')._data.features.map((f) => f.geometry.type),
  }));
  const nm = haversineNm(shown.p1, shown.p2);
  assert.ok(Math.abs(nm - 40.17) < 0.3, String(nm));
  assert.equal(shown.nm, nm.toFixed(1) + ' NM');
  assert.equal(shown.km, '(' + ((nm * 1852) / 1000).toFixed(1) + ' km)');
  assert.equal(shown.az, '090°');
  assert.equal(shown.rev, '270°');
  assert.equal(shown.step, 'Mesure effectuée');
  assert.deepEqual(shown.features, ['Point', 'Point', 'LineString']);
  assert.equal(await s.page.isVisible('#measure-reset-btn'), true);

  await s.page.keyboard.press('Escape');
  const off = await s.page.evaluate(() => ({
    active: measureState.active,
    p1: measureState.p1,
    features: map.getSource('measure-source')._data.features.length,
    cursor: map.getCanvas().style.cursor,
  }));
  assert.deepEqual(off, { active: false, p1: null, features: 0, cursor: '' });
  assert.equal(await s.page.isVisible('#measure-banner'), false);
  await s.page.keyboard.press('Escape');
  assert.equal(await s.page.isVisible('#measure-banner'), false, 'Escape while off does nothing');
  assert.deepEqual(s.seen.pageErrors, []);
});

// [from [lng, lat], to [lng, lat], distance NM, distance km, bearing, reverse]
const measures = [
  [[-5, 48], [-4, 48], '40.2 NM', '(74.4 km)', '090°', '270°'],
  [[-5, 48], [-5, 48 + 0.5 / 60], '0.50 NM', '(0.93 km)', '000°', '180°'],
  [[0, 0], [-Math.sin(0.4 * Math.PI / 180), Math.cos(0.4 * Math.PI / 180)], '60.0 NM', '(111.2 km)', '360°', '180°'],
];

test('the measuring tool: figures of the page\'s click handler; a third click and a track origin', limits, async () => {
  const s = await readPage.take();
  const results = await s.page.evaluate((measures) => {
    toggleMeasureTool(true);
    return measures.map(([a, b]) => {
      onMeasureMapClick({ lng: a[0], lat: a[1] });
      onMeasureMapClick({ lng: b[0], lat: b[1] });
      return ['measure-dist-nm', 'measure-dist-km', 'measure-azimuth', 'measure-azimuth-rev'].map((id) => document.getElementById(id).textContent);
    });
  }, measures);
  assert.deepEqual(results, measures.map((m) => m.slice(2)));

  // A third click starts again from that point.
  const third = await s.page.evaluate(() => {
    onMeasureMapClick({ lng: 1, lat: 1 });
    return { step: measureState.step, p1: measureState.p1, p2: measureState.p2, values: document.getElementById('measure-values').classList.contains('hidden') };
  });
  assert.deepEqual(third, { step: 1, p1: [1, 1], p2: null, values: true });

  // "Mesurer" from a popup while the tool is off.
  await s.page.evaluate(() => toggleMeasureTool(false));
  await s.page.evaluate(() => mapMarkers['TRK-HOSTILE'].togglePopup());
  await s.page.click('.maplibregl-popup button:has-text("Mesurer")');
  const fromTrack = await s.page.evaluate(() => {
    const r = { active: measureState.active, step: measureState.step, p1: measureState.p1, text: document.getElementById('measure-step-text').textContent };
    onMeasureMouseMove({ lng: -4.6, lat: 48.35 });
    r.live = document.getElementById('measure-dist-nm').textContent;
    return r;
  });
  assert.deepEqual(fromTrack.p1, [-4.6, 48.25]);
  assert.equal(fromTrack.active, true);
  assert.equal(fromTrack.step, 1);
  assert.equal(fromTrack.text, 'Origine : Vedette rapide → Cliquez la cible ou le 2e point');
  assert.equal(fromTrack.live, '6.00 NM');
  assert.deepEqual(s.seen.pageErrors, []);
});

// [track fields, inferred STANAG 1166 type]
const stanagCases = [
  [{ vessel_type: 'Fishing vessel' }, 'TU'],
  [{ vessel_type: 'Sailing' }, 'YAC'],
  [{ vessel_type: 'Pleasure Craft' }, 'MYAC'],
  [{ vessel_type: 'Tanker' }, 'TMB'],
  [{ vessel_type: 'Ferry' }, 'TM'],
  [{ label: 'f/v armor' }, 'TU'],
  [{ label: 'Chalutier', track_type: 'ais', vessel_type: 'Cargo' }, 'TU'],
  [{ label: 'GRAND CHALUT' }, 'TU'],
  [{ track_type: 'ais' }, 'TM'],
  [{ track_type: 'manual' }, 'TU'],
  [{ stanag1166: 'MYAC', vessel_type: 'Fishing vessel', label: 'F/V X' }, 'MYAC'],
];

// [track fields, colour]
const colourCases = [
  [{ track_type: 'ownship', classification: 'hostile' }, '#0284C7'],
  [{ classification: 'neutral', callsign: 'warship 12' }, '#EF4444'],
  [{ classification: 'neutral', vessel_type: 'Military ops' }, '#EF4444'],
  [{ classification: 'neutral', vessel_type: 'Tanker' }, '#990000'],
  [{ classification: 'unknown', stanag1166: 'TMB' }, '#00A859'],
  [{ classification: 'unknown', vessel_type: 'High Speed Craft' }, '#E5A100'],
  [{ classification: 'unknown', vessel_type: 'Tug' }, '#00CCCC'],
  [{ classification: 'friendly', vessel_type: 'Fishing' }, '#10B981'],
  [{ classification: 'unknown', label: 'F/V ONLY' }, '#94A3B8'],
];

test('page helpers: escaping, STANAG type, colour rule, position by bearing and distance, copying', limits, async () => {
  const s = await readPage.take();
  const got = await s.page.evaluate(({ stanagCases, colourCases }) => ({
    esc: [escHtml('<a href="x">Tom & Jerry\'s</a>'), escHtml(null), escHtml(undefined), escHtml(42), escHtml('é ✓')],
    stanag: stanagCases.map(([t]) => inferStanag1166(t)),
    noTrack: inferStanag1166(null),
    colours: colourCases.map(([t]) => getClassificationColor(t.classification, t.track_type, t)),
  }), { stanagCases, colourCases });
  assert.deepEqual(got.esc, ['&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;', '', '', '42', 'é ✓']);
  assert.deepEqual(got.stanag, stanagCases.map((c) => c[1]));
  assert.equal(got.noTrack, 'TU');
  assert.deepEqual(got.colours, colourCases.map((c) => c[1]));

  // Bearing and distance from the own unit, through the form's button.
  const radar = await s.page.evaluate(() => {
    ownship.position = { latitude: 48, longitude: 0 };
    openTrackModalForCreate();
    const run = (az, dist) => {
      document.getElementById('trk-radar-az').value = az;
      document.getElementById('trk-radar-dist').value = dist;
      document.getElementById('trk-radar-btn').click();
      return [document.getElementById('trk-lat').value, document.getElementById('trk-lon').value, document.getElementById('trk-radar-status').textContent];
    };
    const out = { r450: run('450', '10'), r90: run('90', '10'), north: run('-360', '60'), zero: run('90', '0') };
    toggleTrackModal(false);
    openTrackModalForCreate();
    out.kept = [document.getElementById('trk-radar-az').value, document.getElementById('trk-radar-status').textContent];
    out.wrap = destinationPoint({ latitude: 0, longitude: 179.9 }, 90, 60);
    toggleTrackModal(false);
    return out;
  });
  assert.deepEqual(radar.r450, radar.r90);
  assert.equal(radar.r90[0], '47.999731', 'a great circle east of 48 N bends south');
  assert.equal(radar.r90[2], 'Position calculée depuis votre unité.');
  assert.equal(radar.north[0], (48 + (60 / 3440.065) * (180 / Math.PI)).toFixed(6), 'due north along the meridian');
  assert.equal(radar.zero[2], 'Azimut (0-360°) et distance (> 0 NM) requis.');
  assert.deepEqual(radar.kept, ['90', 'Azimut (0-360°) et distance (> 0 NM) requis.']);
  assert.ok(radar.wrap.longitude < -179 && radar.wrap.longitude > -180, String(radar.wrap.longitude));

  // Copying a track's details.
  await s.page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: s.server.origin });
  await s.page.evaluate(() => {
    map.jumpTo({ center: [-4.4, 48.25], zoom: 10 });
    mapMarkers['TRK-MINE'].togglePopup();
  });
  await s.page.click('.maplibregl-popup button:has-text("Copier")');
  // The button says "Copié !" for under two seconds and a refresh may
  // rebuild the popup meanwhile: the clipboard itself is what tells.
  await s.page.waitForFunction(async () => (await navigator.clipboard.readText()).startsWith('Contact radar'),
    null, { polling: 100, timeout: 30000 });
  const copied = await s.page.evaluate(() => navigator.clipboard.readText());
  assert.equal(copied, [
    'Contact radar (ID: TRK-MINE)',
    'Type STANAG : TU',
    'Pavillon : FRA',
    'Diffusé par : CLI-0a1b2c',
    'Classification : suspect',
    'Position : 48.2000N, 4.4000W',
    'Cinématique : -- | Cap --',
  ].join('\n'));
  assert.deepEqual(s.seen.pageErrors, []);
});

// Last on its page: it narrows the window, and widens it again at its end.
test('views: the panels and the narrow-screen layout', limits, async () => {
  const s = await readPage.take();
  try {
    await s.page.setViewportSize({ width: 700, height: 800 });
    await s.page.waitForFunction(() => window.innerWidth === 700);
    const layout = () =>
      s.page.evaluate(() => ({
        sidebar: !document.getElementById('tactical-sidebar').classList.contains('hidden') && document.getElementById('tactical-sidebar').getClientRects().length > 0,
        map: document.getElementById('map-section').getClientRects().length > 0,
        chat: !document.getElementById('module-chat').classList.contains('hidden'),
        tracks: !document.getElementById('module-tracks').classList.contains('hidden'),
        width: document.getElementById('tactical-sidebar').getBoundingClientRect().width,
      }));
    await s.page.click('#mob-nav-chat');
    let l = await layout();
    assert.deepEqual([l.sidebar, l.map, l.chat, l.tracks, l.width], [true, false, true, false, 700]);
    await s.page.click('#mob-nav-map');
    l = await layout();
    assert.deepEqual([l.sidebar, l.map, l.chat, l.tracks], [false, true, false, false]);
    // A card click on a narrow screen comes back to the map.
    await s.page.click('#mob-nav-tracks');
    await s.page.click('.track-card[data-track="TRK-HOSTILE"]');
    l = await layout();
    assert.deepEqual([l.sidebar, l.map], [false, true]);
    assert.equal(await s.page.evaluate(() => currentView), 'map');
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    await s.page.setViewportSize({ width: 1600, height: 900 });
  }
});

// A stored track whose position is off the globe (a row written before the
// readers checked ranges): the page leaves it off the map and still draws
// every other track, the ones that come later included.
test('a track that cannot be placed is skipped and the page keeps drawing', limits, async () => {
  const off = makeTrack({ id: 'TRK-OFF', label: 'Hors du globe', latitude: 95, longitude: -4.5 });
  const s = await openProgramPage(browser, {
    tracks: [makeTrack({ id: 'TRK-NEAR', label: 'Proche', latitude: 48.3, longitude: -4.5 })],
    prepare: (dir) =>
      execFileSync('sqlite3', [join(dir, 'brelmor-client.db'),
        'CREATE TABLE tracks (id TEXT PRIMARY KEY, json TEXT NOT NULL, updated_at TEXT NOT NULL);' +
        `INSERT INTO tracks VALUES ('TRK-OFF', '${JSON.stringify(off)}', '2026-12-16T00:00:00Z');`]),
    expect: [OWN, ...SIMULATED_AIS, 'TRK-OFF', 'TRK-NEAR'],
  });
  try {
    let m = await markerStates(s.page);
    assert.equal(m['TRK-OFF'], undefined);
    assert.ok(m['TRK-NEAR'] && m.OWNSHIP);
    // A track posted now, and the moves of the simulated ones, are drawn.
    const before = m[SIMULATED_AIS[0]].lngLat;
    assert.equal((await s.server.call('POST', '/api/tracks', makeTrack({ id: 'TRK-LATER', latitude: 48.2, longitude: -4.4 }))).status, 201);
    await s.page.waitForFunction(() => mapMarkers['TRK-LATER'], null, { timeout: 10_000 });
    await s.page.waitForFunction(
      ([id, at]) => mapMarkers[id].getLngLat().toArray().join() !== at.join(), [SIMULATED_AIS[0], before], { timeout: 15_000 });
    m = await markerStates(s.page);
    assert.equal(m['TRK-OFF'], undefined);
    assert.deepEqual(s.seen.pageErrors, []);
    assert.equal(s.seen.console.filter((l) => l.includes('Position hors du globe ignorée')).length, 1, 'told once');
  } finally {
    await s.close();
  }
});
