// The page follows its own writes and every login, in Chromium against the
// program logged in to the test COP server, nothing intercepted in the
// browser. A list read that began before one of the page's writes of that
// list was answered brings the list as it was before the write: the page
// sets it aside instead of undoing the write on screen. A change of account
// through the settings brings the new account's rights as soon as the link
// is on line, into the panels already open, and into the track form even
// when its track comes back only after the account. Two reads of a list
// that cross never take the page back to the older answer. The track form
// keeps the track it was opened for: saved while the list lacks that track,
// it loses nothing that it does not show.
//
// The tests share one page, in the order they are written: the first one
// changes the account from a plain unit to the supervisor, the second one
// changes it back and forth and leaves the supervisor, whose rights the
// next one uses. The page's clock stands still but where a test moves it on,
// so that every timer that fires is one the test brought on; races are
// ordered by holding a request at the test COP server and releasing it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, limits } from './lib/browser.mjs';
import { FAKE_ACCOUNT, startFakeCop } from './lib/fake-cop.mjs';
import { makeTrack } from './lib/absent-routes.mjs';
import { openProgramPage, waitForAccount, waitForDialogs, OWN, SIMULATED_AIS } from './lib/page-session.mjs';
import { sharedProgramPage } from './lib/shared-page.mjs';
import { waitFor } from './lib/wait.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await station.close();
  await browser?.close();
});

const stamp = '2026-01-01T00:00:00Z';
const CHEF = { username: 'chef', password: 'mot de passe du chef', token: 'jeton-chef' };
const CHEF_PROFILE = { id: 'SUP-1', username: 'chef', display_name: 'Chef de quart', role: 'supervisor', callsign: 'CHEF', created_at: stamp, last_active: stamp };
const UNIT_PROFILE = { id: FAKE_ACCOUNT.id, username: FAKE_ACCOUNT.username, display_name: 'Opérateur', role: 'unit', callsign: 'ALPHA', created_at: stamp, last_active: stamp };
// Two tracks of the server 3 NM apart, far from the simulated ships: each
// is the other's only merge choice. Every login brings them.
const PAIR = [
  makeTrack({ id: 'TRK-A', latitude: 47, longitude: -3, source_id: 'CLI-SRV001' }),
  makeTrack({ id: 'TRK-B', latitude: 47.05, longitude: -3, source_id: 'CLI-SRV001' }),
];

// The picture the server gives at each login: the given tracks.
const syncState = (tracks) =>
  JSON.stringify({
    type: 'sync_state',
    payload: { tracks, clients: [], recent_messages: [], zones: [], server_time: new Date().toISOString() },
  });

// The ids of the tracks the program holds.
const programTracks = async (s) => (await s.server.call('GET', '/api/tracks')).body.map((t) => t.id);

// Stops the page's clock a second ahead of its time. A loaded machine can
// let that second pass before the pause is asked; the time is then read
// again.
async function stopClock(page) {
  for (let tries = 1; ; tries++) {
    const now = await page.evaluate(() => Date.now());
    try {
      await page.clock.pauseAt(now + 1000);
      return;
    } catch (e) {
      if (tries >= 10 || !/to the past/.test(String(e))) throw e;
    }
  }
}

// The station logged in as a plain unit, the supervisor's account known to
// the server; its page with its clock stopped. Each test starts with no
// window open over the map.
const station = sharedProgramPage(async () => {
  const cop = await startFakeCop();
  let s;
  try {
    await cop.setUser(UNIT_PROFILE);
    await cop.addAccount(CHEF, CHEF_PROFILE);
    await cop.control('/sync-state', {}, syncState(PAIR));
    s = await openProgramPage(browser, { cop, clock: true, expect: [OWN, ...SIMULATED_AIS, 'TRK-A', 'TRK-B'] });
    await s.page.waitForFunction(() => currentRole() === 'unit' && shownLinkState === 'online', null, { timeout: 30_000 });
    await stopClock(s.page);
  } catch (e) {
    await s?.close();
    await cop.close();
    throw e;
  }
  return {
    ...s,
    cop,
    close: async () => {
      await s.close();
      await cop.close();
    },
  };
}, {
  reset: (s) =>
    s.page.evaluate(() => {
      closeOverlay('missions-overlay');
      toggleTrackModal(false);
      closeDrawModal();
    }),
});

// What the open panels show of the user's rights, read in one step.
const rightsShown = (page) =>
  page.evaluate(() => ({
    journal: [...document.querySelectorAll('#missions-bar > *')].map((e) => e.id || e.textContent),
    channels: [...document.querySelectorAll('#chat-channel-select option')].map((o) => o.value),
    merge: document.getElementById('trk-merge-section').classList.contains('hidden')
      ? null
      : [...document.querySelectorAll('#trk-merge-target option')].map((o) => o.value),
    account: document.getElementById('account-name').textContent,
  }));

// The account's name and password typed in the settings panel.
async function typeLogin(page, { username, password }) {
  await page.click('#nav-btn-settings');
  await page.fill('#set-username', username);
  await page.fill('#set-password', password);
}

// Saves the settings panel, whatever lies over it. The new login waits at
// the server until the program has taken the settings and the page has read
// the account it had meanwhile (none); the caller releases "login".
async function saveWithLoginHeld(s) {
  const { page, cop } = s;
  await cop.script('/api/v1/auth/login', { method: 'POST', action: 'hold', hold: 'login' });
  const saved = s.dialogs.length;
  await page.dispatchEvent('button[onclick="saveSettingsFromModule()"]', 'click');
  await cop.waitHeld('login');
  await waitForDialogs(s, saved + 1);
  assert.match(s.dialogs.at(-1).message, /Réglages enregistrés/);
  // The page reads the account once the save is answered; the link drops
  // the former login a moment later, on its own turn, so that read may
  // still bring the former account: read again until none is held.
  await waitFor('the page reads no account while the new login is held', () =>
    page.evaluate(async () => {
      if (currentProfile !== null) await fetchAccount();
      return currentProfile === null;
    }));
}

test('a change of account through the settings form: the journal left open, the channels and the merge show the supervisor’s rights within 5 s of the link on line', limits, async () => {
  const s = await station.take();
  const { page, cop, server } = s;
  // The new account typed in the settings panel; then the journal opened
  // over it, and the form of a track with another one within 25 NM.
  await typeLogin(page, CHEF);
  await page.click('button[onclick="openMissions()"]');
  await page.waitForSelector('#missions-table');
  await page.evaluate(() => openTrackModalForEdit('TRK-A'));
  let shown = await rightsShown(page);
  assert.deepEqual(shown.journal, ['mf-status'], 'a unit only consults');
  assert.ok(!shown.channels.includes('GENERAL'));
  assert.equal(shown.merge, null, 'no merge for a unit');

  // The save button lies under the journal: its click is given to it.
  await saveWithLoginHeld(s);
  await cop.release('login');
  await waitForAccount(server, (u) => u.username === CHEF.username);
  await waitFor('the link on line', async () => (await server.call('GET', '/api/sync/status')).body.sync.link === 'online');
  // The new login's picture, which the program rebuilt, is whole again
  // before the page reads it.
  await waitFor('the new picture', async () => {
    const ids = await programTracks(s);
    return ids.includes('TRK-A') && ids.includes('TRK-B');
  });

  // The page never saw the link off line (its clock stood still). Its next
  // status read, 2 s on, reads the account and the tracks; the clock moves
  // no further.
  await page.clock.fastForward(2000);
  // The journal and the track form are each redrawn for the account; the
  // form's merge choices may come a moment after the journal's bar.
  await page.waitForFunction(
    () =>
      currentRole() === 'supervisor' &&
      !!document.querySelector('#missions-bar [data-on-click="openMissionEditor()"]') &&
      !document.getElementById('trk-merge-section').classList.contains('hidden') &&
      document.querySelectorAll('#trk-merge-target option').length > 0,
    null,
    { timeout: 30_000 },
  );
  shown = await rightsShown(page);
  assert.deepEqual(shown.journal, ['mf-unit', 'mf-status', 'Amers et feux', '+ Nouvelle mission']);
  assert.equal(shown.channels[0], 'GENERAL', 'the supervisor’s channels');
  assert.deepEqual(shown.merge, ['TRK-B'], 'the merge offered to a manager');
  assert.equal(shown.account, 'CHEF');
  assert.deepEqual(s.seen.pageErrors, []);
});

test('a change of account while the program rebuilds its picture: the account read while the edited track is missing, the track back after it, the open form shows the new account’s merge and classification', limits, async () => {
  const s = await station.take();
  const { page, cop, server } = s;
  // The former account's form, before anything changes: the merge and the
  // open classification go with the supervisor only.
  const rights = (manager) => ({ merge: manager ? ['TRK-B'] : null, classificationLocked: !manager });
  const formRights = () =>
    page.evaluate(() => ({
      merge: document.getElementById('trk-merge-section').classList.contains('hidden')
        ? null
        : [...document.querySelectorAll('#trk-merge-target option')].map((o) => o.value),
      classificationLocked: document.getElementById('trk-classification').disabled,
    }));

  // [the account logged in to, its call sign, whether it manages tactics]
  const cases = [
    [{ username: FAKE_ACCOUNT.username, password: FAKE_ACCOUNT.password }, UNIT_PROFILE.callsign, false],
    [CHEF, CHEF_PROFILE.callsign, true],
  ];
  try {
    for (const [login, callsign, manager] of cases) {
      const what = login.username;
      await page.evaluate(() => toggleTrackModal(false));
      await typeLogin(page, login);
      await page.evaluate(() => openTrackModalForEdit('TRK-A'));
      assert.deepEqual(await formRights(), rights(!manager), `${what}: the former account's form`);

      // The new login's picture comes without the edited track.
      await cop.control('/sync-state', {}, syncState([PAIR[1]]));
      await saveWithLoginHeld(s);
      // The page's read of the new account waits at the server, on the unit
      // profiles it reads after the account itself.
      await cop.script('/api/v1/profiles', { method: 'GET', action: 'hold', hold: 'profiles' });
      await cop.release('login');
      await waitForAccount(server, (u) => u.username === login.username);
      await waitFor(`${what}: the new picture`, async () => {
        const ids = await programTracks(s);
        return ids.includes('TRK-B') && !ids.includes('TRK-A');
      });
      await waitFor('the link on line', async () => (await server.call('GET', '/api/sync/status')).body.sync.link === 'online');

      // The next status read (2 s on) reads the account; the track list read
      // beside it finds the edited track gone.
      await page.clock.fastForward(2000);
      await cop.waitHeld('profiles');
      await page.waitForFunction(() => !tracks['TRK-A'] && !!tracks['TRK-B'], null, { timeout: 30_000 });
      await cop.release('profiles');
      await page.waitForFunction((name) => document.getElementById('account-name').textContent === name, callsign, {
        timeout: 30_000,
      });
      // What needs no track follows at once.
      assert.equal((await formRights()).classificationLocked, !manager, `${what}: the classification with the account`);

      // The server sends the track again; the next list read brings it back.
      await cop.push('track_update', { ...PAIR[0], updated_at: new Date().toISOString() });
      await waitFor(`${what}: the track back`, async () => (await programTracks(s)).includes('TRK-A'));
      await page.clock.fastForward(2000);
      await page.waitForFunction(() => !!tracks['TRK-A'], null, { timeout: 30_000 });
      assert.deepEqual(await formRights(), rights(manager), `${what}: the form follows the new account`);
      assert.equal(await page.evaluate(() => document.getElementById('trk-id').value), 'TRK-A');
    }
  } finally {
    await cop.control('/sync-state', {}, syncState(PAIR));
  }
  assert.deepEqual(s.seen.pageErrors, []);
});

// The zones the page shows: held, drawn on the map and listed.
const zonesShown = (page) =>
  page.evaluate(() => ({
    held: Object.keys(tacticalZones).sort(),
    map: map.getSource('tactical-zones-source')._data.features.map((f) => f.id).sort(),
    listed: [...document.querySelectorAll('#draw-zones-list .zone-item')].map((e) => e.dataset.zone).sort(),
  }));
const serverZones = async (s) => (await s.server.call('GET', '/api/v1/zones')).body;

test('a zone-list read answered with the list from before a write: a new zone never leaves the map or the list, a deleted one never comes back', limits, async () => {
  const s = await station.take();
  const { page, cop } = s;
  await page.click('#btn-draw-zones');
  await page.click('#draw-tab-list-btn');
  const zone = await page.evaluate(() =>
    newZone({ name: 'Zone tenue', zone_type: 'search', shape: 'circle', center_lat: 48.3, center_lon: -4.5, radius_nm: 1 }),
  );
  const all = (ids) => ({ held: ids, map: ids, listed: ids });

  // [what, the page's write, the zones the page shows after it]
  const cases = [
    ['creation', () => page.evaluate((z) => saveZone(z), zone), [zone.id]],
    ['deletion', () => page.evaluate((id) => deleteZone(id), zone.id), []],
  ];
  for (const [what, write, want] of cases) {
    // A read of the list goes out and is held; the server answers it, once
    // released, with the list as it was then.
    const before = await serverZones(s);
    await cop.script('/api/v1/zones', { method: 'GET', action: 'hold', hold: 'zones', body: before });
    const reading = page.evaluate(() => loadServerZones());
    await cop.waitHeld('zones');
    // The write is sent and answered meanwhile.
    await write();
    assert.deepEqual((await serverZones(s)).map((z) => z.id), want, `${what} at the server`);
    assert.deepEqual(await zonesShown(page), all(want), `${what} shown at once`);
    await cop.release('zones');
    assert.equal(await reading, true, `${what}: the held read was answered`);
    assert.deepEqual(await zonesShown(page), all(want), `${what}: the list from before the write is set aside`);
    // The next read (the one the 5 s timer makes) shows the server's list.
    assert.equal(await page.evaluate(() => loadServerZones()), true);
    assert.deepEqual(await zonesShown(page), all(want), `${what}: the next read`);
  }
  assert.deepEqual(s.seen.pageErrors, []);
});

// Lists read from the server through the program, each read twice at once:
// the first read is held at the server and answered, once the second has
// been answered and drawn, with an older list. The page keeps the newer.
// [what, the path read at the server, the older answer, the store key and
// value of the server's newer list, the page's read, what the page holds]
const zoneItem = (id) => ({ id, name: id, zone_type: 'search', shape: 'circle', center_lat: 48.3, center_lon: -4.5, radius_nm: 1 });
const missionItem = (id) => ({ id, unit_id: FAKE_ACCOUNT.id, title: id, status: 'sent', scheduled_at: stamp, speeds_kn: [6], waypoints: [] });
const landmarkItem = (id) => ({ id, name: id, latitude: 48.3, longitude: -4.5, light: '' });
const channelItem = (id) => ({ id, name: id, member_ids: [], created_by: CHEF_PROFILE.id, created_at: stamp });
const readOrderCases = [
  ['the zones', '/api/v1/zones', [zoneItem('Z-ANCIENNE')], ['relay/zones/Z-RECENTE', zoneItem('Z-RECENTE')],
    () => loadServerZones(), () => Object.keys(tacticalZones)],
  ['the mission journal', '/api/v1/missions', [missionItem('M-ANCIENNE')], ['relay/missions/M-RECENTE', missionItem('M-RECENTE')],
    () => refreshMissionList(), () => missionList.map((m) => m.id)],
  ['the missions on the map', '/api/v1/missions', [missionItem('M-ANCIENNE')], ['relay/missions/M-RECENTE', missionItem('M-RECENTE')],
    () => readActiveMissionsOnce(), () => activeMissions.map((m) => m.id)],
  ['the landmarks', '/api/v1/landmarks', [landmarkItem('L-ANCIEN')], ['relay/landmarks/L-RECENT', landmarkItem('L-RECENT')],
    () => loadLandmarkCatalog(), () => landmarkCatalog.map((l) => l.id)],
  // The program answers the account with the channels it reads then.
  ['the account', '/api/v1/chat/channels', [channelItem('CANAL-ANCIEN')], ['chat_channels', [channelItem('CANAL-RECENT')]],
    () => fetchAccount(), () => chatChannels.map((c) => c.id)],
];

test('two reads of a list cross: the older answer, come last, never replaces the newer one (zones, missions, landmarks, the account)', limits, async () => {
  const s = await station.take();
  const { page, cop } = s;
  // Chromium's HTTP cache lets a read of an address wait until an earlier
  // read of the same address is answered (its cache lock, for 15 s): off
  // for this page, so that the reads cross as they would in the program's
  // window.
  const devtools = await page.context().newCDPSession(page);
  await devtools.send('Network.enable');
  await devtools.send('Network.setCacheDisabled', { cacheDisabled: true });
  // The journal's reads need it open.
  await page.evaluate(() => openMissions());
  // What the page holds of each list after the newer answer, and after the
  // older one.
  const got = {};
  const want = {};
  try {
    for (const [what, path, older, [key, newer], read, held] of readOrderCases) {
      await cop.script(path, { method: 'GET', action: 'hold', hold: 'older', body: older });
      const first = page.evaluate(read);
      await cop.waitHeld('older');
      await cop.store(key, newer);
      await page.evaluate(read);
      const shown = await page.evaluate(held);
      await cop.release('older');
      await first;
      got[what] = [shown, await page.evaluate(held)];
      const [newest] = Array.isArray(newer) ? newer : [newer];
      want[what] = shown.includes(newest.id) ? [shown, shown] : ['the newer list', 'the newer list'];
    }
  } finally {
    await cop.store('chat_channels', []);
    await page.evaluate(() => fetchAccount());
  }
  assert.deepEqual(got, want);
  assert.deepEqual(s.seen.pageErrors, []);
});

// Two tracks that the server sends, of another author: an AIS one and a
// manual one, with everything that the track form does not show.
const OTHER_AUTHOR = {
  created_by: 'BRAVO',
  modified_by: 'BRAVO',
  source_id: 'CLI-OTHER',
  callsign: 'FHBR',
  vessel_type: 'fishing',
  photos: [{ id: 'PH-BRAVO', taken_by: 'BRAVO', taken_at: stamp }],
  trail: [{ latitude: 46.85, longitude: -3.15, timestamp: stamp }],
};
const AIS_OTHER = makeTrack({ id: 'AIS-227111222', track_type: 'ais', mmsi: 227111222, label: 'KER BRAVO', latitude: 46.9, longitude: -3.1, ...OTHER_AUTHOR });
const MANUAL_OTHER = makeTrack({ id: 'TRK-BRAVO', label: 'Contact Bravo', latitude: 46.8, longitude: -3.2, ...OTHER_AUTHOR });
// What the form does not show, as a track carries it.
const unshown = (t) =>
  Object.fromEntries(['track_type', 'created_by', 'modified_by', 'source_id', 'callsign', 'vessel_type', 'photos', 'trail'].map((k) => [k, t[k]]));

// The track upsert frames the server received for a track id, newest last.
async function upsertsReceived(cop, id) {
  const out = [];
  for (const e of await cop.log()) {
    if (e.kind !== 'ws_in') continue;
    let frame;
    try {
      frame = JSON.parse(e.body);
    } catch {
      continue;
    }
    const ops = frame.type === 'offline_batch' ? frame.payload?.ops ?? [] : [frame];
    for (const op of ops) if (op?.type === 'track_upsert' && op.payload?.id === id) out.push(op.payload);
  }
  return out;
}

test('the track form keeps the track it opened on: saved while the list lacks it after a change of account, nothing it does not show is lost or taken over; the deletion follows the new account', limits, async () => {
  const s = await station.take();
  const { page, cop, server } = s;
  const formState = () =>
    page.evaluate(() => ({
      deletable: !document.getElementById('btn-delete-track').classList.contains('hidden'),
      classificationLocked: document.getElementById('trk-classification').disabled,
    }));
  // A supervisor may delete a manual track of another author, a plain unit
  // may not; nobody deletes an AIS track.
  const rights = (t, manager) => ({ deletable: manager && t.track_type !== 'ais', classificationLocked: !manager });
  const accounts = {
    [CHEF.username]: [CHEF, CHEF_PROFILE.callsign, true],
    [FAKE_ACCOUNT.username]: [{ username: FAKE_ACCOUNT.username, password: FAKE_ACCOUNT.password }, UNIT_PROFILE.callsign, false],
  };
  // [the track, the account logged in to, whether the program holds the
  // track again (the server sent it anew) before the page reads its list]
  const cases = [
    [AIS_OTHER, FAKE_ACCOUNT.username, false],
    [MANUAL_OTHER, CHEF.username, false],
    [MANUAL_OTHER, FAKE_ACCOUNT.username, true],
    [AIS_OTHER, CHEF.username, true],
  ];
  const sendTrack = async (t) => {
    await cop.push('track_update', { ...t, updated_at: new Date().toISOString() });
    await waitFor(`${t.id} at the program`, async () =>
      (await server.call('GET', '/api/tracks')).body.some((x) => x.id === t.id && x.created_by === t.created_by));
  };
  // Each case logs in to the other account than the one before it: the
  // first to the other one than the page's.
  const start = (await page.evaluate(() => currentRole())) === 'supervisor' ? 0 : 1;
  const ordered = cases.map((_, i) => cases[(start + i) % cases.length]);
  try {
    for (const [n, [track, to, back]] of ordered.entries()) {
      const [login, callsign, manager] = accounts[to];
      const what = `${track.id} to ${to}${back ? ', back at the program' : ''}`;
      await page.evaluate(() => toggleTrackModal(false));
      await sendTrack(track);
      await page.clock.fastForward(2000);
      await page.waitForFunction((id) => tracks[id]?.created_by === 'BRAVO', track.id, { timeout: 30_000 });
      await typeLogin(page, login);
      await page.evaluate((id) => openTrackModalForEdit(id), track.id);
      assert.deepEqual(await formState(), rights(track, !manager), `${what}: the former account's form`);

      // The new login's picture comes without the edited track; the page's
      // read of the new account waits at the server until the page's list
      // has lost the track.
      await cop.control('/sync-state', {}, syncState(PAIR));
      await saveWithLoginHeld(s);
      await cop.script('/api/v1/profiles', { method: 'GET', action: 'hold', hold: 'profiles' });
      await cop.release('login');
      await waitForAccount(server, (u) => u.username === login.username);
      await waitFor(`${what}: the new picture`, async () => !(await programTracks(s)).includes(track.id));
      await waitFor('the link on line', async () => (await server.call('GET', '/api/sync/status')).body.sync.link === 'online');
      await page.clock.fastForward(2000);
      await cop.waitHeld('profiles');
      await page.waitForFunction((id) => !tracks[id], track.id, { timeout: 30_000 });
      await cop.release('profiles');
      await page.waitForFunction((name) => document.getElementById('account-name').textContent === name, callsign, {
        timeout: 30_000,
      });
      assert.deepEqual(await formState(), rights(track, manager), `${what}: the form follows the new account`);

      // The server may send the track anew: the page reads its list only
      // at its next refresh, which the stopped clock holds back.
      if (back) await sendTrack(track);
      const remark = `Remarque ${n}`;
      await page.fill('#trk-remarks', remark);
      const posting = page.waitForRequest((r) => r.method() === 'POST' && new URL(r.url()).pathname === '/api/tracks');
      await page.dispatchEvent('#btn-save-track', 'click');
      const posted = JSON.parse((await posting).postData());
      assert.equal(posted.remarks, remark);
      assert.deepEqual(unshown(posted), unshown(track), `${what}: what the page sends`);

      const received = await waitFor(`${what}: the track at the server`, async () =>
        (await upsertsReceived(cop, track.id)).find((t) => t.remarks === remark));
      const want = unshown(track);
      // A track that the program no longer holds is recorded anew by it,
      // under the name of the account logged in.
      if (!back) delete want.created_by;
      const got = unshown(received);
      if (!back) delete got.created_by;
      assert.deepEqual(got, want, `${what}: what the server receives`);
    }
  } finally {
    await cop.control('/sync-state', {}, syncState(PAIR));
  }
  assert.deepEqual(s.seen.pageErrors, []);
});
