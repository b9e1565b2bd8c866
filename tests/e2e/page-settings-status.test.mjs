// The page's settings panel and quick configuration window, the track merge
// choice, the link and sensor indicators, the own-ship marker and the update
// banner, driven in Chromium against the in-memory local API.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, limits } from './lib/browser.mjs';
import { makeTrack } from './lib/local-api-fake.mjs';
import { openPageWithApi, waitForRequest, waitForDialogs } from './lib/page-session.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const OWN = 'OWN-CLI-0a1b2c';

function haversineNm(lat1, lon1, lat2, lon2) {
  const rad = Math.PI / 180;
  const h = Math.sin(((lat2 - lat1) * rad) / 2) ** 2 + Math.cos(lat1 * rad) * Math.cos(lat2 * rad) * Math.sin(((lon2 - lon1) * rad) / 2) ** 2;
  return (6371000 * 2 * Math.atan2(Math.sqrt(h), Math.sqrt(1 - h))) / 1852;
}

// The distance text of a merge choice for a track `nm` minutes of latitude
// north of the origin.
const mergeNm = (nm) => haversineNm(48, -4, 48 + nm / 60, -4).toFixed(2);

// Tracks north of an origin at 48.0 N, 4.0 W, at the given distances (NM).
function trackAt(id, nm, extra = {}) {
  return makeTrack({ id, label: 'Piste ' + id, latitude: 48 + nm / 60, longitude: -4, ...extra });
}

function baseTracks() {
  return [
    makeTrack({ id: OWN, track_type: 'ownship', classification: 'friendly', label: 'IROISE', latitude: -12.5, longitude: 45.25, speed_knots: 0, course_deg: 270 }),
    makeTrack({ id: 'TRK-ORIGIN', label: 'Origine', created_by: 'IROISE', latitude: 48, longitude: -4 }),
  ];
}

test('settings panel: shows the settings, a save posts them, a failed save is shown', limits, async () => {
  const s = await openPageWithApi(browser, { tracks: baseTracks() });
  try {
    await s.page.click('#nav-btn-settings');
    const shown = await s.page.evaluate(() =>
      Object.fromEntries(
        ['set-server-url', 'set-vessel-name', 'set-callsign', 'set-client-id', 'set-gps-source', 'set-ais-source', 'set-username', 'set-password']
          .map((id) => [id, document.getElementById(id).value])
          .concat([
            ['offline', document.getElementById('set-offline-mode').checked],
            ['record', document.getElementById('set-record-nmea').checked],
            ['header', document.getElementById('header-vessel-name').textContent + '|' + document.getElementById('header-callsign').textContent + '|' + document.getElementById('header-client-id').textContent],
            ['cfg-vessel-name', document.getElementById('cfg-vessel-name').value],
            ['suggestions', [...document.querySelectorAll('#datalist-nmea-sources option')].map((o) => o.value)],
          ]),
      ),
    );
    assert.deepEqual(shown, {
      'set-server-url': 'http://127.0.0.1:9/',
      'set-vessel-name': 'Vedette Iroise',
      'set-callsign': 'IROISE',
      'set-client-id': 'CLI-0a1b2c',
      'set-gps-source': 'simulation',
      'set-ais-source': 'simulation',
      'set-username': 'operateur',
      'set-password': '',
      offline: true,
      record: false,
      header: 'Vedette Iroise|IROISE|CLI-0a1b2c',
      'cfg-vessel-name': 'Vedette Iroise',
      suggestions: ['/dev/ttyUSB0', 'simulation', 'udp:10110', 'udp:2000', 'tcp://192.168.1.1:10110', 'tcp://192.168.1.1:2000', 'COM3', 'COM4'],
    });

    // A refused save is reported and the typed fields stay.
    s.api.state.failConfigSave = true;
    await s.page.fill('#set-callsign', '  charlie ');
    await s.page.fill('#set-client-id', 'CLI-0a1b2d');
    await s.page.fill('#set-username', ' ');
    await s.page.fill('#set-password', ' pass word ');
    await s.page.check('#set-record-nmea');
    await s.page.click('#module-settings button:has-text("Enregistrer les réglages")');
    await waitForDialogs(s, 1);
    assert.deepEqual(s.dialogs.map((d) => d.message), ["✘ Échec de l'enregistrement des réglages : Erreur d'écriture"]);
    assert.equal(await s.page.inputValue('#set-callsign'), '  charlie ');
    assert.equal(s.api.state.config.client_id, 'CLI-0a1b2c');

    s.api.state.failConfigSave = false;
    await s.page.click('#module-settings button:has-text("Enregistrer les réglages")');
    await s.page.waitForFunction(() => config.client_id === 'CLI-0a1b2d');
    const posts = s.server.requests.filter((r) => r.method === 'POST' && r.path === '/api/config');
    const sent = JSON.parse(posts.at(-1).body);
    assert.equal(sent.callsign, 'CHARLIE');
    assert.equal(sent.username, null);
    assert.equal(sent.password, ' pass word ', 'a password is sent as typed');
    assert.equal(sent.record_nmea, true);
    assert.equal(sent.ws_url, 'ws://127.0.0.1:9/ws', 'members the panel does not show go back as read');
    assert.equal(s.dialogs.at(-1).message, 'Réglages enregistrés avec succès dans brelmor-client.json !');
    assert.equal(await s.page.inputValue('#set-password'), '', 'the password field is emptied on reload');
    assert.equal(await s.page.textContent('#header-callsign'), 'CHARLIE');
    // The own ship follows the new identity of the station.
    assert.ok(s.api.state.tracks.has('OWN-CLI-0a1b2d'));
    await s.page.evaluate(() => refreshTracks());
    assert.equal(await s.page.evaluate(() => ownship.position.latitude), -12.5);

    // An empty password field sends null (the stored one stays).
    await s.page.click('#module-settings button:has-text("Enregistrer les réglages")');
    const last = await waitForRequest(s.server, (r) => r.method === 'POST' && r.path === '/api/config' && JSON.parse(r.body).password === null);
    assert.equal(JSON.parse(last.body).password, null);
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    await s.close();
  }
});

test('quick configuration window: a failed save is shown, a good one closes it', limits, async () => {
  const s = await openPageWithApi(browser, { tracks: baseTracks() });
  try {
    await s.page.click('button[title="Paramètres"]');
    assert.equal(await s.page.isVisible('#modal-config'), true);
    s.api.state.failConfigSave = true;
    await s.page.fill('#cfg-callsign', ' delta ');
    await s.page.click('#config-form button[type=submit]');
    await s.page.waitForFunction(() => document.getElementById('cfg-status-msg').textContent !== '');
    assert.equal(await s.page.textContent('#cfg-status-msg'), "✘ Erreur lors de la sauvegarde : Erreur d'écriture");
    assert.equal(await s.page.isVisible('#modal-config'), true);

    s.api.state.failConfigSave = false;
    await s.page.click('#config-form button[type=submit]');
    await s.page.waitForFunction(() => document.getElementById('cfg-status-msg').textContent.startsWith('✔'));
    assert.equal(await s.page.textContent('#cfg-status-msg'), '✔ Enregistré dans brelmor-client.json !');
    await s.page.waitForSelector('#modal-config', { state: 'hidden' });
    assert.equal(s.api.state.config.callsign, 'DELTA');
    assert.equal(s.api.state.config.username, 'operateur', 'the window sends the user name back as read');

    // The four required fields: an empty one stops the submission.
    const before = s.server.requests.filter((r) => r.path === '/api/config' && r.method === 'POST').length;
    await s.page.click('button[title="Paramètres"]');
    await s.page.fill('#cfg-client-id', '');
    await s.page.click('#config-form button[type=submit]');
    await s.page.waitForTimeout(150);
    assert.equal(s.server.requests.filter((r) => r.path === '/api/config' && r.method === 'POST').length, before);
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    await s.close();
  }
});

test('merge: candidates within 25 NM, nearest first, and the merge call', limits, async () => {
  const tracks = baseTracks().concat([
    trackAt('TRK-FAR', 30),
    trackAt('TRK-EDGE', 24.9),
    trackAt('TRK-NEAR', 1.5, { mmsi: 227123456 }),
    trackAt('TRK-MID', 10),
    trackAt('AIS-1', 0.5, { track_type: 'ais', mmsi: 227000111, label: 'PECHEUR' }),
  ]);
  const s = await openPageWithApi(browser, { tracks });
  try {
    await s.page.evaluate(() => openTrackModalForEdit('TRK-ORIGIN'));
    // A unit user (no account yet) sees no merge choice.
    assert.equal(await s.page.isVisible('#trk-merge-section'), false);
    await s.page.evaluate(() => populateMergeTargets(tracks['TRK-ORIGIN']));
    const options = await s.page.evaluate(() => [...document.querySelectorAll('#trk-merge-target option')].map((o) => [o.value, o.textContent]));
    assert.deepEqual(options, [
      ['AIS-1', `PECHEUR (MMSI 227000111) — ${mergeNm(0.5)} NM`],
      ['TRK-NEAR', `Piste TRK-NEAR (MMSI 227123456) — ${mergeNm(1.5)} NM`],
      ['TRK-MID', `Piste TRK-MID (TRK-MID) — ${mergeNm(10)} NM`],
      ['TRK-EDGE', `Piste TRK-EDGE (TRK-EDGE) — ${mergeNm(24.9)} NM`],
    ]);
    assert.equal(await s.page.isVisible('#trk-merge-section'), true);

    await s.page.selectOption('#trk-merge-target', 'TRK-NEAR');
    await s.page.click('#trk-merge-section button:has-text("Fusionner")');
    const req = await waitForRequest(s.server, (r) => r.path === '/api/tracks/merge');
    assert.deepEqual(JSON.parse(req.body), { source_id: 'TRK-ORIGIN', target_id: 'TRK-NEAR' });
    assert.equal(s.dialogs[0].message, 'Fusionner cette piste avec « Piste TRK-NEAR » ?');
    await s.page.waitForFunction(() => !tracks['TRK-ORIGIN'] && document.getElementById('modal-track').classList.contains('hidden'));

    // A track alone, or the own ship, has no choice; a refused merge is told.
    await s.page.evaluate(() => populateMergeTargets(tracks['TRK-FAR']));
    assert.equal(await s.page.isVisible('#trk-merge-section'), false);
    await s.page.evaluate(() => populateMergeTargets(tracks['OWN-CLI-0a1b2c']));
    assert.equal(await s.page.evaluate(() => document.querySelectorAll('#trk-merge-target option').length), 0);
    await s.page.evaluate(() => {
      openTrackModalForEdit('TRK-MID');
      populateMergeTargets(tracks['TRK-MID']);
      const select = document.getElementById('trk-merge-target');
      const ghost = document.createElement('option');
      ghost.value = 'TRK-GONE';
      select.appendChild(ghost);
      select.value = 'TRK-GONE';
    });
    await s.page.click('#trk-merge-section button:has-text("Fusionner")');
    await waitForDialogs(s, 3);
    assert.equal(s.dialogs.at(-1).message, 'Fusion impossible.');
    assert.equal(await s.page.isVisible('#modal-track'), true);
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    await s.close();
  }
});

// [sync, sensors, expected texts and colour classes]
const statuses = [
  [
    { link: 'disabled', pending_ops: 0, last_error: 'x', last_sync: null },
    { gps_fix: true, ais_active: true, recording: null },
    { header: 'Autonome', headerColour: 'text-slate-400', panel: 'Autonome', error: 'x', sensors: 'GPS / AIS', sensorsColour: 'text-emerald-400', dot: 'bg-emerald-400', gps: 'Fix acquis', recording: 'inactif' },
  ],
  [
    { link: 'offline', pending_ops: 3, last_error: 'Connexion refusée', last_sync: null },
    { gps_fix: true, ais_active: false, recording: '/home/op/.config/fr.zerlon.brelmor/recordings/20261216-050000.nmea' },
    { header: 'Hors-ligne (3 en attente)', headerColour: 'text-rose-400', panel: 'Hors-ligne', error: 'Connexion refusée', sensors: 'GPS / AIS ✘', sensorsColour: 'text-amber-400', dot: 'bg-amber-400', gps: 'Fix acquis', recording: '20261216-050000.nmea' },
  ],
  [
    { link: 'online', pending_ops: 0, last_error: 'ancienne erreur', last_sync: '2026-12-16T05:00:00Z' },
    { gps_fix: false, ais_active: false, recording: 'C:\\rec\\a.nmea' },
    { header: 'En ligne', headerColour: 'text-emerald-400', panel: 'En ligne', error: '', sensors: 'GPS ✘ / AIS ✘', sensorsColour: 'text-rose-400', dot: 'bg-amber-400', gps: 'Pas de fix', recording: 'a.nmea' },
  ],
  [
    { link: 'connecting', pending_ops: 0, last_error: null, last_sync: null },
    { gps_fix: false, ais_active: true, recording: null },
    { header: 'Connexion…', headerColour: 'text-amber-400', panel: 'Connexion…', error: '', sensors: 'GPS ✘ / AIS', sensorsColour: 'text-amber-400', dot: 'bg-amber-400', gps: 'Pas de fix', recording: 'inactif' },
  ],
];

test('link and sensor indicators follow the sync status', limits, async () => {
  const s = await openPageWithApi(browser, { tracks: baseTracks() });
  try {
    for (const [sync, sensors, want] of statuses) {
      Object.assign(s.api.state.sync, sync);
      Object.assign(s.api.state.sensors, sensors);
      const got = await s.page.evaluate(async () => {
        await refreshSyncStatus();
        const el = (id) => document.getElementById(id);
        const colour = (id) => [...el(id).classList].find((c) => /^text-(emerald|amber|rose|slate)-400$/.test(c));
        return {
          header: el('status-server-link').textContent,
          headerColour: colour('status-server-link'),
          panel: el('set-link-label').textContent,
          error: el('set-link-error').textContent,
          sensors: el('status-sensors').textContent,
          sensorsColour: colour('status-sensors'),
          dot: [...el('status-sensors-dot').classList].find((c) => /^bg-(emerald|amber)-400$/.test(c)),
          gps: el('set-gps-fix-label').textContent,
          recording: el('set-recording-label').textContent,
        };
      });
      assert.deepEqual(got, want, sync.link);
    }
    // The own ship in the settings panel.
    const own = await s.page.evaluate(() => [document.getElementById('set-own-pos-label').textContent, document.getElementById('set-own-speed-label').textContent]);
    assert.deepEqual(own, ['12.5000°S, 45.2500°E', '0.0 kts | 270°']);
    // The 2 s timer reads the status again.
    const statusReads = () => s.server.requests.filter((r) => r.path === '/api/sync/status').length;
    const before = statusReads();
    await waitForRequest(s.server, () => statusReads() > before, 5000);
    // Reconnect asks the local API, then reads the status again.
    await s.page.click('#nav-btn-settings');
    await s.page.click('#module-settings button:has-text("Reconnecter maintenant")');
    const reconnect = await waitForRequest(s.server, (r) => r.path === '/api/sync/reconnect' && r.method === 'POST');
    const at = s.server.requests.indexOf(reconnect);
    await waitForRequest(s.server, (r) => r.path === '/api/sync/status' && s.server.requests.indexOf(r) > at, 5000);
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    await s.close();
  }
});

test('own-ship marker and popup; the update banner', limits, async () => {
  const s = await openPageWithApi(browser, { tracks: baseTracks() });
  try {
    const own = await s.page.evaluate(() => {
      const m = mapMarkers.OWNSHIP;
      m.togglePopup();
      const text = m.getPopup().getElement().textContent;
      m.togglePopup();
      return { lngLat: m.getLngLat().toArray(), text, rotation: m.getElement().querySelector('.ship-icon').style.transform };
    });
    assert.deepEqual(own.lngLat, [45.25, -12.5]);
    assert.equal(own.rotation, 'rotate(270deg)');
    for (const part of ['⚓ Vedette Iroise (IROISE)', 'Statut : Position propre (Ownship)', 'Position : 12.5000S, 45.2500E', 'Vitesse : -- | Cap : 270°']) {
      assert.ok(own.text.includes(part), `${part} in ${own.text}`);
    }

    // No banner while the station is current; one when it is outdated.
    assert.equal(await s.page.$('#app-update-banner'), null);
    Object.assign(s.api.state.appUpdate, { latest: null, outdated: true });
    await s.page.evaluate(() => refreshUpdateBanner());
    assert.equal(await s.page.$('#app-update-banner'), null, 'no banner without a version');
    Object.assign(s.api.state.appUpdate, { latest: '1.8.0', outdated: true });
    await s.page.evaluate(() => refreshUpdateBanner());
    assert.equal(await s.page.textContent('#app-update-banner span'), 'Mise à jour disponible : v1.8.0 (installée : v1.7.2).');
    assert.equal(await s.page.getAttribute('#app-update-banner', 'role'), 'alert');
    await s.page.click('#app-update-banner button:has-text("Télécharger")');
    await waitForRequest(s.server, (r) => r.path === '/api/app-update/open' && r.method === 'POST');
    assert.ok(await s.page.$('#app-update-banner'), 'the banner stays after a download');
    await s.page.click('#app-update-banner button[aria-label="Masquer"]');
    await s.page.evaluate(() => refreshUpdateBanner());
    assert.equal(await s.page.$('#app-update-banner'), null, 'closed for the life of the page');
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    await s.close();
  }
});

test('failed background reads are logged and leave the display as it was', limits, async () => {
  const s = await openPageWithApi(browser, { tracks: baseTracks() });
  try {
    await s.page.evaluate(() => refreshSyncStatus());
    const snapshot = () =>
      s.page.evaluate(() => ({
        cards: [...document.querySelectorAll('#tracks-list .track-card')].map((c) => c.dataset.track),
        tracks: Object.keys(tracks),
        link: document.getElementById('status-server-link').textContent,
        vessel: document.getElementById('header-vessel-name').textContent,
        stations: infraMarkers.length,
      }));
    const before = await snapshot();
    for (const path of ['/api/tracks', '/api/sync/status', '/api/config', '/api/infrastructures']) s.api.state.broken.add(path);
    s.api.state.tracks.clear();
    s.api.state.sync.link = 'online';
    await s.page.evaluate(() => Promise.all([refreshTracks(), refreshSyncStatus(), loadConfig(), fetchInfrastructures()]));
    assert.deepEqual(await snapshot(), before);
    for (const text of ['Fetch tracks error', 'Sync status error', 'Config fetch failed', 'infrastructures error']) {
      assert.ok(s.seen.console.some((line) => line.startsWith('error: ' + text)), text);
    }
    // A station list that is no list changes nothing either.
    s.api.state.broken.delete('/api/infrastructures');
    s.api.state.stations = { not: 'a list' };
    await s.page.evaluate(() => fetchInfrastructures());
    assert.equal(await s.page.evaluate(() => infraMarkers.length), before.stations);
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    await s.close();
  }
});

test('start-up: the settings first, then the stations, tracks and status, and the polling timers', limits, async () => {
  const s = await openPageWithApi(browser, { tracks: baseTracks() });
  try {
    const startup = ['/api/config', '/api/serial-ports', '/api/infrastructures', '/api/tracks', '/api/sync/status'];
    const paths = s.server.requests.map((r) => r.path).filter((p) => startup.includes(p));
    assert.equal(paths[0], '/api/config', 'the settings are read before anything else of the start-up');
    for (const p of startup) assert.ok(paths.includes(p), p);
    // The header shows the identity read at start-up.
    assert.equal(await s.page.textContent('#header-vessel-name'), 'Vedette Iroise');
    // The tracks are read again by the 2 s timer.
    const reads = () => s.server.requests.filter((r) => r.path === '/api/tracks').length;
    const before = reads();
    await waitForRequest(s.server, () => reads() > before, 5000);

    // A card click flies to its track and opens its popup; a second closes it.
    await s.page.click('.track-card[data-track="TRK-ORIGIN"]');
    await s.page.waitForFunction(() => !map.isMoving() && mapMarkers['TRK-ORIGIN'].getPopup().isOpen());
    const view = await s.page.evaluate(() => ({ zoom: map.getZoom(), center: map.getCenter().toArray() }));
    assert.equal(view.zoom, 12.5);
    assert.deepEqual(view.center.map((v) => +v.toFixed(4)), [-4, 48]);
    await s.page.click('.track-card[data-track="TRK-ORIGIN"]');
    assert.equal(await s.page.evaluate(() => mapMarkers['TRK-ORIGIN'].getPopup().isOpen()), false);
    // "Ma position" flies to the own ship.
    await s.page.click('button[title="Centrer sur mon navire"]');
    await s.page.waitForFunction(() => !map.isMoving());
    assert.deepEqual((await s.page.evaluate(() => map.getCenter().toArray())).map((v) => +v.toFixed(4)), [45.25, -12.5]);
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    await s.close();
  }
});

// The link labels of the page by the link state of the status route.
const LINK_TEXTS = { online: 'En ligne', connecting: 'Connexion…', offline: 'Hors-ligne', disabled: 'Autonome' };

test('served by the program: its status and reconnect routes drive the indicators', limits, async () => {
  const passThrough = ['/api/sync/status', '/api/sync/reconnect'];
  const s = await openPageWithApi(browser, { tracks: baseTracks(), passThrough }, { program: true });
  try {
    // A fresh station with no sensor data and no link yet.
    const status = await (await fetch(s.server.origin + '/api/sync/status', { headers: s.server.headers })).json();
    const state = LINK_TEXTS[status.sync.link];
    await s.page.evaluate(() => refreshSyncStatus());
    const got = await s.page.evaluate(() => ({
      link: document.getElementById('status-server-link').textContent,
      sensors: document.getElementById('status-sensors').textContent,
      gps: document.getElementById('set-gps-fix-label').textContent,
      recording: document.getElementById('set-recording-label').textContent,
    }));
    assert.deepEqual(got, {
      link: state,
      sensors: (status.sensors.gps_fix ? 'GPS' : 'GPS ✘') + ' / ' + (status.sensors.ais_active ? 'AIS' : 'AIS ✘'),
      gps: status.sensors.gps_fix ? 'Fix acquis' : 'Pas de fix',
      recording: status.sensors.recording ? status.sensors.recording.split('/').at(-1) : 'inactif',
    });
    await s.page.click('#nav-btn-settings');
    await s.page.click('#module-settings button:has-text("Reconnecter maintenant")');
    await waitForRequest(s.server, (r) => r.path === '/api/sync/reconnect' && r.method === 'POST');
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    await s.close();
  }
});

