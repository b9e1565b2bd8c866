// The page's settings panel and quick configuration window, the track merge
// choice, the link and sensor indicators, the own-ship marker and the update
// banner, driven in Chromium against the program's own local API, both
// sources on the built-in simulator.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { isDeepStrictEqual } from 'node:util';
import { launchBrowser, limits } from './lib/browser.mjs';
import { makeTrack } from './lib/absent-routes.mjs';
import { announced, testSettings } from './lib/client-server.mjs';
import { waitFor } from './lib/wait.mjs';
import { sharedProgramPage } from './lib/shared-page.mjs';
import { openProgramPage, shownStatus, waitForRequest, waitForDialogs, OWN } from './lib/page-session.mjs';
import { copSettings, logIn, startFakeCop } from './lib/fake-cop.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});

// The settings file as the program wrote it.
const settingsOnDisk = (server) => JSON.parse(readFileSync(server.settingsFile, 'utf8'));

// A directory where the settings file was: the program can no longer
// replace it, so a save fails. `restore` takes it away again.
function blockSettingsFile(server) {
  rmSync(server.settingsFile, { force: true });
  mkdirSync(server.settingsFile);
  writeFileSync(path.join(server.settingsFile, 'occupied'), 'x');
  return () => rmSync(server.settingsFile, { recursive: true, force: true });
}

function haversineNm(lat1, lon1, lat2, lon2) {
  const rad = Math.PI / 180;
  const h = Math.sin(((lat2 - lat1) * rad) / 2) ** 2 + Math.cos(lat1 * rad) * Math.cos(lat2 * rad) * Math.sin(((lon2 - lon1) * rad) / 2) ** 2;
  return (6371000 * 2 * Math.atan2(Math.sqrt(h), Math.sqrt(1 - h))) / 1852;
}

// An origin for the merge choices, far enough from the simulated ships
// (off Brest) that none of them is a candidate.
const ORIGIN = [47, -3];

// The distance text of a merge choice for a track `nm` minutes of latitude
// north of the origin.
const mergeNm = (nm) => haversineNm(ORIGIN[0], ORIGIN[1], ORIGIN[0] + nm / 60, ORIGIN[1]).toFixed(2);

// Tracks north of the origin, at the given distances (NM).
function trackAt(id, nm, extra = {}) {
  return makeTrack({ id, label: 'Piste ' + id, latitude: ORIGIN[0] + nm / 60, longitude: ORIGIN[1], ...extra });
}

function baseTracks() {
  return [makeTrack({ id: 'TRK-ORIGIN', label: 'Origine', latitude: ORIGIN[0], longitude: ORIGIN[1] })];
}

// Tracks around the origin, for the merge choices of TRK-ORIGIN.
function mergeCandidates() {
  return [
    trackAt('TRK-FAR', 30),
    trackAt('TRK-EDGE', 24.9),
    trackAt('TRK-NEAR', 1.5, { mmsi: 227123456 }),
    trackAt('TRK-MID', 10),
    trackAt('AIS-1', 0.5, { track_type: 'ais', mmsi: 227000111, label: 'PECHEUR' }),
  ];
}

const openWith = (options = {}) => openProgramPage(browser, { tracks: baseTracks(), ...options });

// The tests of the station as the tests' settings start it share one page,
// in the order of this file: each puts back what a later one reads or
// changes what none of the later ones reads (the merge comes after the
// start-up test has used its track, the settings saved by the quick
// configuration window come late, the program's stop last). Each begins on
// the track list with no track form open, as the page opens.
const stationPage = sharedProgramPage(() => openWith({ tracks: baseTracks().concat(mergeCandidates()), clock: true }), {
  reset: (s) => s.page.evaluate(() => {
    toggleTrackModal(false);
    switchView('tracks');
  }),
});

after(async () => {
  await stationPage.close();
  await browser?.close();
});

// Waits for the account read that follows the page's last save of the
// settings: who is logged in, and so what he may do, can change with them.
function accountReadAfterSave(server) {
  const saved = server.requests.findLastIndex((r) => r.method === 'POST' && r.path === '/api/config');
  return waitForRequest(server, (r) => r.path === '/api/account' && server.requests.indexOf(r) > saved);
}

test('settings panel: shows the settings, a failed save is shown, a save rewrites the file and restarts the acquisition', limits, async () => {
  const s = await openWith();
  try {
    await s.page.click('#nav-btn-settings');
    const ports = (await s.server.call('GET', '/api/serial-ports')).body;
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
      suggestions: [...new Set([...ports.serial_ports, ...ports.presets])],
    });
    assert.equal(await s.page.textContent('#set-recording-label'), 'inactif');

    // The settings file cannot be replaced: the refusal is reported, the
    // typed fields stay and the station keeps its identity.
    const restore = blockSettingsFile(s.server);
    await s.page.fill('#set-callsign', '  charlie ');
    await s.page.fill('#set-client-id', 'CLI-0a1b2d');
    await s.page.fill('#set-username', ' ');
    await s.page.fill('#set-password', ' pass word ');
    await s.page.check('#set-record-nmea');
    await s.page.click('#module-settings button:has-text("Enregistrer les réglages")');
    await waitForDialogs(s, 1);
    assert.deepEqual(s.dialogs.map((d) => d.message), ["✘ Échec de l'enregistrement des réglages : Erreur d'écriture"]);
    assert.equal(await s.page.inputValue('#set-callsign'), '  charlie ');
    assert.equal((await s.server.call('GET', '/api/config')).body.client_id, 'CLI-0a1b2c');
    restore();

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
    await accountReadAfterSave(s.server);
    const file = settingsOnDisk(s.server);
    assert.deepEqual([file.callsign, file.client_id, file.record_nmea, file.username], ['CHARLIE', 'CLI-0a1b2d', true, undefined]);

    // The acquisition restarted under the new identity: the own ship has
    // its new id and goes on moving; the recording names its file.
    const NEW_OWN = 'OWN-CLI-0a1b2d';
    await s.page.waitForFunction((id) => tracks[id], NEW_OWN, { timeout: 10_000 });
    const ids = (await s.server.call('GET', '/api/tracks')).body.map((t) => t.id);
    assert.ok(ids.includes(NEW_OWN) && !ids.includes(OWN), ids.join(' '));
    const at = await s.page.evaluate((id) => tracks[id].position.timestamp, NEW_OWN);
    await s.page.waitForFunction(
      ([id, at]) => refreshTracks().then(() => tracks[id].position.timestamp !== at && ownship.position.latitude === tracks[id].position.latitude),
      [NEW_OWN, at],
      { polling: 250, timeout: 10_000 },
    );
    const recording = (await s.server.call('GET', '/api/sync/status')).body.sensors.recording;
    assert.ok(recording, 'the acquisition records');
    await s.page.evaluate(() => refreshSyncStatus());
    assert.equal(await s.page.textContent('#set-recording-label'), recording.split('/').at(-1));

    // An empty password field sends null (the stored one stays).
    await s.page.click('#module-settings button:has-text("Enregistrer les réglages")');
    const last = await waitForRequest(s.server, (r) => r.method === 'POST' && r.path === '/api/config' && JSON.parse(r.body).password === null);
    assert.equal(JSON.parse(last.body).password, null);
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

// The states of a link to a COP server need such a server, which the tests
// do not run: these status answers are given to the page by interception.
test('link and sensor indicators follow the sync status', limits, async () => {
  const s = await stationPage.take();
  try {
    for (const [sync, sensors, want] of statuses) {
      s.absent.state.syncStatus = {
        sync: { last_error: null, last_sync: null, pending_ops: 0, server_version: null, ...sync },
        sensors: { last_ais: null, last_gps: null, ...sensors },
      };
      await s.page.evaluate(() => refreshSyncStatus());
      const got = await shownStatus(s.page);
      assert.deepEqual(got, want, sync.link);
    }
    s.absent.state.syncStatus = null;
    // The own ship in the settings panel, as the simulator moves it.
    // The position moves on its own timer and the labels follow at the next
    // refresh: read them once a refresh has caught up with the position.
    const readOwn = () => s.page.evaluate(() => {
      const p = ownship.position;
      return {
        shown: [document.getElementById('set-own-pos-label').textContent, document.getElementById('set-own-speed-label').textContent],
        want: [
          `${Math.abs(p.latitude).toFixed(4)}°${p.latitude >= 0 ? 'N' : 'S'}, ${Math.abs(p.longitude).toFixed(4)}°${p.longitude >= 0 ? 'E' : 'W'}`,
          `${(p.speed_knots ?? 0).toFixed(1)} kts | ${Math.round(p.course_deg)}°`,
        ],
      };
    });
    let own;
    await waitFor(() => `the own ship shown ${JSON.stringify(own)}`, async () => {
      own = await readOwn();
      return JSON.stringify(own.shown) === JSON.stringify(own.want);
    });
    assert.match(own.shown[0], /^48\.\d{4}°N, 4\.\d{4}°W$/);
    // The 2 s timer reads the status again (the page's clock jumps to it).
    const statusReads = () => s.server.requests.filter((r) => r.path === '/api/sync/status').length;
    const before = statusReads();
    await s.page.clock.fastForward(2000);
    await waitForRequest(s.server, () => statusReads() > before, 5000);
    // Reconnect asks the local API, then reads the status again.
    await s.page.click('#nav-btn-settings');
    await s.page.click('#module-settings button:has-text("Reconnecter maintenant")');
    const reconnect = await waitForRequest(s.server, (r) => r.path === '/api/sync/reconnect' && r.method === 'POST');
    const at = s.server.requests.indexOf(reconnect);
    await waitForRequest(s.server, (r) => r.path === '/api/sync/status' && s.server.requests.indexOf(r) > at, 5000);
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    s.absent.state.syncStatus = null;
  }
});

test('own-ship marker and popup', limits, async () => {
  const s = await stationPage.take();
  const own = await s.page.evaluate(() => {
    const m = mapMarkers.OWNSHIP;
    m.togglePopup();
    const text = m.getPopup().getElement().textContent;
    m.togglePopup();
    const p = tracks['OWN-CLI-0a1b2c'].position;
    return {
      lngLat: m.getLngLat().toArray(),
      text,
      rotation: m.getElement().querySelector('.ship-icon').style.transform,
      position: [p.longitude, p.latitude],
      course: p.course_deg,
      place: `${Math.abs(p.latitude).toFixed(4)}${p.latitude >= 0 ? 'N' : 'S'}, ${Math.abs(p.longitude).toFixed(4)}${p.longitude >= 0 ? 'E' : 'W'}`,
    };
  });
  assert.deepEqual(own.lngLat, own.position);
  assert.equal(own.rotation, `rotate(${own.course}deg)`);
  for (const part of ['⚓ Vedette Iroise (IROISE)', 'Statut : Position propre (Ownship)', `Position : ${own.place}`, `Cap : ${Math.round(own.course)}°`]) {
    assert.ok(own.text.includes(part), `${part} in ${own.text}`);
  }
  // Off-line no server has announced a version: no update banner.
  await s.page.evaluate(() => refreshUpdateBanner());
  assert.equal(await s.page.$('#app-update-banner'), null);
  assert.deepEqual(s.seen.pageErrors, []);
});

test('the update banner follows the version the COP server announces', limits, async () => {
  const cop = await startFakeCop({ serverVersion: '1.7.2' });
  let s;
  try {
    s = await openWith({ settings: copSettings(cop), beforeOpen: logIn });
    // No banner while the station is current; one when it is outdated.
    await announced(s.server, '1.7.2');
    await s.page.evaluate(() => refreshUpdateBanner());
    assert.equal(await s.page.$('#app-update-banner'), null);
    // The server announces a newer version at its next welcome.
    await cop.control('/server-version', {}, '1.8.0');
    await cop.control('/close-ws');
    await s.server.call('POST', '/api/sync/reconnect');
    await announced(s.server, '1.8.0');
    // Another check meanwhile (the 60 s timer's, or a call) adds none.
    await s.page.evaluate(() => Promise.all([refreshUpdateBanner(), refreshUpdateBanner()]));
    assert.equal(await s.page.$$eval('#app-update-banner', (all) => all.length), 1, 'one banner');
    assert.equal(await s.page.textContent('#app-update-banner span'), 'Mise à jour disponible : v1.8.0 (installée : v1.7.2).');
    assert.equal(await s.page.getAttribute('#app-update-banner', 'role'), 'alert');
    await s.page.click('#app-update-banner button:has-text("Télécharger")');
    await waitForRequest(s.server, (r) => r.path === '/api/app-update/open' && r.method === 'POST');
    // The program handed the server's download page to the desktop's opener.
    await waitFor('the download page handed to the opener', () => s.server.opened().length > 0);
    assert.deepEqual(s.server.opened(), [`${cop.url}/telecharger`]);
    assert.ok(await s.page.$('#app-update-banner'), 'the banner stays after a download');
    await s.page.click('#app-update-banner button[aria-label="Masquer"]');
    await s.page.evaluate(() => refreshUpdateBanner());
    assert.equal(await s.page.$('#app-update-banner'), null, 'closed for the life of the page');
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    await s?.close();
    await cop.close();
  }
});

test('start-up: the settings first, then the stations, tracks and status, and the polling timers', limits, async () => {
  const s = await stationPage.take();
  const startup = ['/api/config', '/api/serial-ports', '/api/infrastructures', '/api/tracks', '/api/sync/status'];
  // What the page asked from its load on.
  const paths = s.whole.server.requests.map((r) => r.path).filter((p) => startup.includes(p));
  assert.equal(paths[0], '/api/config', 'the settings are read before anything else of the start-up');
  for (const p of startup) assert.ok(paths.includes(p), p);
  // The header shows the identity read at start-up.
  assert.equal(await s.page.textContent('#header-vessel-name'), 'Vedette Iroise');
  // The tracks are read again by the 2 s timer (the page's clock jumps to it).
  const reads = () => s.server.requests.filter((r) => r.path === '/api/tracks').length;
  const before = reads();
  await s.page.clock.fastForward(2000);
  await waitForRequest(s.server, () => reads() > before, 5000);

  // A card click flies to its track and opens its popup; a second closes it.
  // The flights take seconds of the page's clock: it jumps past their end.
  await s.page.click('.track-card[data-track="TRK-ORIGIN"]');
  await s.page.clock.fastForward(10_000);
  await s.page.waitForFunction(() => !map.isMoving() && mapMarkers['TRK-ORIGIN'].getPopup().isOpen());
  const view = await s.page.evaluate(() => ({ zoom: map.getZoom(), center: map.getCenter().toArray() }));
  assert.equal(view.zoom, 12.5);
  assert.deepEqual(view.center.map((v) => +v.toFixed(4)), [ORIGIN[1], ORIGIN[0]]);
  await s.page.click('.track-card[data-track="TRK-ORIGIN"]');
  assert.equal(await s.page.evaluate(() => mapMarkers['TRK-ORIGIN'].getPopup().isOpen()), false);
  // "Ma position" flies to the own ship (which the simulator keeps moving,
  // by some metres a second).
  await s.page.click('button[title="Centrer sur mon navire"]');
  await s.page.clock.fastForward(10_000);
  await s.page.waitForFunction(() => !map.isMoving());
  const [center, own] = await s.page.evaluate(() => [map.getCenter().toArray(), [ownship.position.longitude, ownship.position.latitude]]);
  // Within a hundredth of a degree, not rounded to the same hundredth: a
  // flight slowed by a busy machine lets the ship cross a rounding border.
  center.forEach((v, i) => assert.ok(Math.abs(v - own[i]) < 0.01, `${center} against ${own}`));
  assert.deepEqual(s.seen.pageErrors, []);
});

// [settings, sensor text, its colour, GPS label, link label]: the sensor
// indicators follow what the simulator feeds; the link is disabled in offline
// mode and otherwise offline, since this build has no COP link.
const sensorCases = [
  [{ gps_source: 'simulation', ais_source: 'simulation', offline_mode: true }, 'GPS / AIS', 'text-emerald-400', 'Fix acquis', 'Autonome'],
  [{ gps_source: 'simulation', ais_source: 'none', offline_mode: false }, 'GPS / AIS ✘', 'text-amber-400', 'Fix acquis', 'Hors-ligne'],
  [{ gps_source: 'none', ais_source: 'simulation', offline_mode: true }, 'GPS ✘ / AIS', 'text-amber-400', 'Pas de fix', 'Autonome'],
];

test('served by the program: the link and sensor indicators follow the program; its status and reconnect routes', limits, async () => {
  for (const [settings, sensors, colour, gps, link] of sensorCases) {
    // Settings the station of the shared page already has are shown there;
    // the others need a program started with them.
    const asStarted = Object.entries(settings).every(([k, v]) => testSettings[k] === v);
    const expect = settings.ais_source === 'simulation' ? ['AIS-227006140'] : [OWN];
    const s = asStarted ? await stationPage.take() : await openProgramPage(browser, { settings, tracks: baseTracks(), expect });
    try {
      // The page's own timer reads the status every 2 s.
      await s.page.waitForFunction(
        ([wantSensors, wantLink]) =>
          document.getElementById('status-sensors').textContent === wantSensors &&
          document.getElementById('status-server-link').textContent.startsWith(wantLink),
        [sensors, link],
        { timeout: 10_000 },
      ).catch(async (e) => {
        const shown = await s.page.evaluate(() => [document.getElementById('status-sensors').textContent, document.getElementById('status-server-link').textContent]);
        throw new Error(`${e.message}: shown ${JSON.stringify(shown)}`);
      });
      const status = (await s.server.call('GET', '/api/sync/status')).body;
      // The posted track waits in the outbox: no COP link takes it.
      assert.ok(status.sync.pending_ops > 0, JSON.stringify(status));
      const pending = ` (${status.sync.pending_ops} en attente)`;
      // Offline mode shows no error; without it, why there is no link (these
      // settings carry no credentials).
      const error = settings.offline_mode ? '' : 'Identifiants Brelmor absents de la configuration (username / password)';
      assert.equal(status.sync.last_error, settings.offline_mode ? null : error);
      // Out of offline mode the program tries the link again and again, each
      // try shown "Connexion…" for the moment it takes: a read of the status
      // may meet one, and the next shows the link off line again.
      const want = { link: link + pending, error, colour, gps, recording: 'inactif' };
      let got;
      await waitFor(
        () => `${sensors}: shown ${JSON.stringify(got)}, expected ${JSON.stringify(want)}`,
        async () => {
          const shown = await shownStatus(s.page);
          got = { link: shown.header, error: shown.error, colour: shown.sensorsColour, gps: shown.gps, recording: shown.recording };
          return isDeepStrictEqual(got, want);
        },
      );
      await s.page.click('#nav-btn-settings');
      await s.page.click('#module-settings button:has-text("Reconnecter maintenant")');
      await waitForRequest(s.server, (r) => r.path === '/api/sync/reconnect' && r.method === 'POST');
      assert.deepEqual(s.seen.pageErrors, []);
    } finally {
      if (!asStarted) await s.close();
    }
  }
});

// After the start-up test, which uses the track merged away here, and after
// the served status, whose count of operations waiting the merge changes.
test('merge: candidates within 25 NM, nearest first, and the merge call', limits, async () => {
  const s = await stationPage.take();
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
  const held = (await s.server.call('GET', '/api/tracks')).body.map((t) => t.id);
  assert.ok(!held.includes('TRK-ORIGIN') && held.includes('TRK-NEAR'), 'the local API merged them');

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
});

test('quick configuration window: a failed save is shown, a good one closes it', limits, async () => {
  const s = await stationPage.take();
  await s.page.click('button[title="Paramètres"]');
  assert.equal(await s.page.isVisible('#modal-config'), true);
  const restore = blockSettingsFile(s.server);
  await s.page.fill('#cfg-callsign', ' delta ');
  await s.page.click('#config-form button[type=submit]');
  await s.page.waitForFunction(() => document.getElementById('cfg-status-msg').textContent !== '');
  assert.equal(await s.page.textContent('#cfg-status-msg'), "✘ Erreur lors de la sauvegarde : Erreur d'écriture");
  assert.equal(await s.page.isVisible('#modal-config'), true);

  restore();
  await s.page.click('#config-form button[type=submit]');
  await s.page.waitForFunction(() => document.getElementById('cfg-status-msg').textContent.startsWith('✔'));
  assert.equal(await s.page.textContent('#cfg-status-msg'), '✔ Enregistré dans brelmor-client.json !');
  await accountReadAfterSave(s.server);
  // The window closes a second after the message.
  await s.page.clock.fastForward(1000);
  await s.page.waitForSelector('#modal-config', { state: 'hidden' });
  const file = settingsOnDisk(s.server);
  assert.equal(file.callsign, 'DELTA');
  assert.equal(file.username, 'operateur', 'the window sends the user name back as read');

  // The four required fields: an empty one stops the submission.
  const before = s.server.requests.filter((r) => r.path === '/api/config' && r.method === 'POST').length;
  await s.page.click('button[title="Paramètres"]');
  await s.page.fill('#cfg-client-id', '');
  // The browser refuses the submission with an "invalid" event on the field,
  // and no submit follows it.
  await s.page.$eval('#cfg-client-id', (el) => {
    window.cfgRefused = new Promise((ok) => el.addEventListener('invalid', () => ok(), { once: true }));
  });
  await s.page.click('#config-form button[type=submit]');
  await s.page.evaluate(() => window.cfgRefused);
  assert.equal(s.server.requests.filter((r) => r.path === '/api/config' && r.method === 'POST').length, before);
  assert.deepEqual(s.seen.pageErrors, []);
});

test('failed background reads are logged and leave the display as it was', limits, async () => {
  const s = await stationPage.take();
  await s.page.evaluate(() => refreshSyncStatus());
  const snapshot = () =>
    s.page.evaluate(() => ({
      cards: [...document.querySelectorAll('#tracks-list .track-card')].map((c) => c.dataset.track),
      tracks: Object.keys(tracks),
      link: document.getElementById('status-server-link').textContent,
      vessel: document.getElementById('header-vessel-name').textContent,
      stations: infraMarkers.length,
    }));
  // A station list that is no list changes nothing (the program never
  // answers so: the answer is given by interception).
  const stations = await s.page.evaluate(() => infraMarkers.length);
  assert.equal(stations, 56);
  await s.page.route('**/api/infrastructures', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: '{"not":"a list"}' }));
  await s.page.evaluate(() => fetchInfrastructures());
  assert.equal(await s.page.evaluate(() => infraMarkers.length), stations);
  await s.page.unroute('**/api/infrastructures');

  // The program stops: every read fails, the page keeps what it shows.
  const before = await snapshot();
  await s.server.close();
  await s.page.evaluate(() => Promise.all([refreshTracks(), refreshSyncStatus(), loadConfig(), fetchInfrastructures()]));
  assert.deepEqual(await snapshot(), before);
  for (const text of ['Fetch tracks error', 'Sync status error', 'Config fetch failed', 'infrastructures error']) {
    assert.ok(s.seen.console.some((line) => line.startsWith('error: ' + text)), text);
  }
  assert.deepEqual(s.seen.pageErrors, []);
});
