// Late answers lose: a preview, briefing or journal answer that arrives after
// the answer to a newer request of the same kind is dropped, and a failed
// read of the missions keeps what is drawn. A creation the relay kept for
// later is sent once. The page's own scripts run here with a fetch whose
// answers the test releases in any order.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageScripts, pageBinding, plain } from './lib/page-script.mjs';
import { missionBase, missionStubs } from './lib/mission-page.mjs';
import vm from 'node:vm';

// A fetch whose calls wait until the test answers them.
function heldFetch() {
  const calls = [];
  const fetch = (url, init = {}) =>
    new Promise((resolve, reject) => {
      calls.push({
        url, method: init.method || 'GET', body: init.body ? JSON.parse(init.body) : undefined,
        answer(status, body) {
          this.done = true;
          resolve({ status, ok: status >= 200 && status < 300, json: async () => body });
        },
        fail(e) {
          this.done = true;
          reject(e);
        },
      });
    });
  return { calls, fetch };
}

// Elements by id, made on first use.
function fakeDocument() {
  const els = {};
  return {
    els,
    createElement: () => ({}),
    head: { appendChild() {} },
    getElementById: (id) => (els[id] ??= { id, innerHTML: '', textContent: '', setAttribute() {}, classList: { add() {}, remove() {}, toggle() {} } }),
  };
}

// Sources and layers by id; every data given to a source is recorded.
function fakeMap(drawn) {
  const sources = {};
  const layers = new Set();
  const source = (data) => {
    drawn.push(data);
    return { setData: (d) => drawn.push(d) };
  };
  return {
    on() {},
    getCenter: () => ({ lat: 48.3, lng: -4.5 }),
    getSource: (id) => sources[id],
    addSource: (id, spec) => (sources[id] = source(spec.data)),
    removeSource: (id) => delete sources[id],
    getLayer: (id) => layers.has(id),
    addLayer: (l) => layers.add(l.id),
    removeLayer: (id) => layers.delete(id),
  };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

function load() {
  const held = heldFetch();
  const document = fakeDocument();
  const drawn = [];
  const ctx = loadPageScripts(
    ['zone-geometry.js', ...missionBase, 'mission-route.js', 'missions.js', 'mission-editor.js', 'mission-waypoints.js',
      'mission-sheet.js', 'mission-prep.js', 'mission-display.js', 'landmarks.js'],
    {
      ...missionStubs,
      fetch: held.fetch,
      document,
      zoneRequestHeaders: () => ({ 'Content-Type': 'application/json' }),
      pageRoleTest: () => true,
      alert() {},
      setTimeout: () => 0,
      clearTimeout() {},
      localStorage: { getItem: () => '0', setItem() {} },
      URLSearchParams,
      map: fakeMap(drawn),
    },
  );
  vm.runInContext('var mapLoadFired = true;', ctx);
  return { ctx, held, document, drawn };
}

test('a preview answer that arrives after a newer one is ignored', async () => {
  const { ctx, held, document } = load();
  vm.runInContext("missionDraft = { title: '', speeds_kn: [6, 9], time_zone: 'A', waypoints: [{ name: 'DEP', latitude: 48, longitude: -4.5 }] }", ctx);
  const first = ctx.refreshMissionPreview();
  vm.runInContext("missionDraft.speeds_kn = [6, 9, 12]", ctx);
  const second = ctx.refreshMissionPreview();
  assert.equal(held.calls.length, 2);
  assert.equal(held.calls[0].body.title, 'Aperçu', 'an empty title is sent as Aperçu');
  assert.deepEqual(held.calls[1].body.speeds_kn, [6, 9, 12]);
  const sheet = (n) => ({ rows: [], total_distance_nm: n, total_times: [] });
  held.calls[1].answer(200, sheet(2));
  await second;
  const shown = document.els['mission-preview'].innerHTML;
  assert.match(shown, /12 nd/);
  held.calls[0].answer(200, sheet(1));
  await first;
  assert.equal(document.els['mission-preview'].innerHTML, shown, 'the older answer changed nothing');
  // An older failure does not replace a newer sheet either.
  const third = ctx.refreshMissionPreview();
  const fourth = ctx.refreshMissionPreview();
  held.calls[3].answer(200, sheet(3));
  await fourth;
  const latest = document.els['mission-preview'].innerHTML;
  held.calls[2].answer(503, { error: 'Liaison COP hors ligne : aperçu impossible.' });
  await third;
  assert.equal(document.els['mission-preview'].innerHTML, latest);
});

test('a briefing answer that arrives after a newer one, or for a former zone, is ignored', async () => {
  const { ctx, held } = load();
  vm.runInContext("missionDraft = { title: 'T', waypoints: [], crew: [], zone: { id: 'Z1', name: 'A', shape: 'polygon', points: [] }, briefing: null }", ctx);
  const first = ctx.refreshMissionBriefing();
  const second = ctx.refreshMissionBriefing();
  held.calls[1].answer(200, { source: 'second' });
  await second;
  held.calls[0].answer(200, { source: 'first' });
  await first;
  assert.equal(pageBinding(ctx, 'missionDraft.briefing.source'), 'second');
  // The zone changes while a briefing is being taken: its answer is dropped.
  const third = ctx.refreshMissionBriefing();
  ctx.clearMissionZone();
  held.calls[2].answer(200, { source: 'third' });
  await third;
  assert.equal(pageBinding(ctx, 'missionDraft.briefing'), null);
  assert.equal(pageBinding(ctx, 'missionDraft.zone'), null);
});

test('the journal shows the answer to its newest read', async () => {
  const { ctx, held, document } = load();
  document.els['missions-table'] = { innerHTML: '' };
  const first = ctx.refreshMissionList();
  const second = ctx.refreshMissionList();
  held.calls[1].answer(200, [{ id: 'M2', title: 'Nouvelle', waypoints: [] }]);
  await second;
  held.calls[0].answer(200, [{ id: 'M1', title: 'Ancienne', waypoints: [] }]);
  await first;
  assert.deepEqual(plain(pageBinding(ctx, 'missionList.map((m) => m.id)')), ['M2']);
  assert.match(document.els['missions-table'].innerHTML, /Nouvelle/);
  // A failed read keeps the list and shows the error.
  const third = ctx.refreshMissionList();
  held.calls[2].answer(503, { error: 'Liaison COP hors ligne et aucune copie locale.' });
  await third;
  assert.deepEqual(plain(pageBinding(ctx, 'missionList.map((m) => m.id)')), ['M2']);
  assert.match(document.els['missions-table'].innerHTML, /Liaison COP hors ligne et aucune copie locale\./);
});

test('reads of the missions never overlap and a failed one keeps the map', async () => {
  const { ctx, held, drawn } = load();
  const zone = (id) => ({ id, name: id, shape: 'rectangle', min_lat: 48, min_lon: -5, max_lat: 48.1, max_lon: -4.9 });
  const a = ctx.refreshActiveMissions();
  const b = ctx.refreshActiveMissions();
  assert.equal(held.calls.length, 1, 'the periodic caller shares the running read');
  held.calls[0].answer(200, [
    { id: 'M1', status: 'sent', zone: zone('Z1'), waypoints: [] },
    { id: 'M2', status: 'draft', zone: zone('Z2'), waypoints: [] },
    { id: 'M3', status: 'done', zone: zone('Z3'), waypoints: [] },
  ]);
  await Promise.all([a, b]);
  assert.deepEqual(plain(pageBinding(ctx, 'activeMissions.map((m) => m.id)')), ['M1', 'M2']);
  const zonesDrawn = drawn.filter((d) => d.features.some((f) => f.geometry.type === 'Polygon'));
  assert.deepEqual(plain(zonesDrawn.at(-1).features.map((f) => f.id)), ['Z1', 'Z2']);
  const count = drawn.length;
  // A caller that changed a mission gets one more read after the running one.
  const c = ctx.refreshActiveMissions();
  const d = ctx.syncMissionMapOverlay();
  held.calls[1].answer(503, { error: 'Liaison COP hors ligne.' });
  await settle();
  assert.equal(held.calls.length, 3, 'one more read, after the first ended');
  held.calls[2].fail(new TypeError('Failed to fetch'));
  await Promise.all([c, d]);
  assert.equal(drawn.length, count, 'failed reads draw nothing');
  assert.deepEqual(plain(pageBinding(ctx, 'activeMissions.map((m) => m.id)')), ['M1', 'M2']);
  // What another screen put on the map stays through a successful read.
  ctx.showMissionOverlay({ id: 'M3', status: 'done', zone: zone('Z3'), waypoints: [{ name: 'DEP', latitude: 48, longitude: -5 }, { name: '1', latitude: 48.1, longitude: -4.9 }] });
  const e = ctx.refreshActiveMissions();
  held.calls[3].answer(200, [{ id: 'M1', status: 'sent', zone: zone('Z1'), waypoints: [] }, { id: 'M2', status: 'sent', zone: zone('Z2'), waypoints: [] }]);
  await e;
  const last = drawn.slice(-2);
  assert.deepEqual(plain(last[0].features.map((f) => f.id)), ['Z1', 'Z2'], 'a done mission shows no zone');
  assert.equal(last[1].features.filter((f) => f.geometry.type === 'LineString').length, 1, 'its route stays');
});

// The page never undoes its own write: a read of a list begun before a
// write of that list was answered is set aside, and the read that follows
// the write shows the list. Cases: [list, its read, a write of it (with
// what follows it), the ids the page shows].
test('a read of the missions or landmarks begun before a write of them was answered is set aside', async () => {
  const { ctx, held, document } = load();
  vm.runInContext('confirm = () => true', ctx);
  document.els['missions-table'] = { innerHTML: '' };
  const ids = (name) => () => plain(pageBinding(ctx, name + '.map((m) => m.id)'));
  const mission = (id) => ({ id, title: id, status: 'sent', waypoints: [] });
  const cases = [
    ['journal', () => ctx.refreshMissionList(), () => ctx.deleteMission('M1'), ids('missionList'), [mission('M1'), mission('M2')], [mission('M2')]],
    ['display', () => ctx.refreshActiveMissions(), () => ctx.setMissionStatus('M3', 'sent'), ids('activeMissions'), [mission('M2')], [mission('M2'), mission('M3')]],
    [
      'catalogue', () => ctx.loadLandmarkCatalog(),
      () => ctx.missionFetch('/api/v1/landmarks/L1', { method: 'DELETE' }).then(() => ctx.loadLandmarkCatalog()),
      ids('landmarkCatalog'), [{ id: 'L1' }, { id: 'L2' }], [{ id: 'L2' }],
    ],
  ];
  for (const [what, read, write, shown, before, after] of cases) {
    const shownFirst = shown();
    const reading = read();
    const readCall = held.calls.at(-1);
    const writing = write();
    const writeCall = held.calls.at(-1);
    assert.notEqual(writeCall.method, 'GET', what);
    writeCall.answer(204);
    await settle();
    readCall.answer(200, before);
    await settle();
    assert.deepEqual(shown(), shownFirst, `${what}: the list as it was before the write is set aside`);
    // The reads that follow the write, answered with the list after it.
    for (let round = 0; round < 5; round++) {
      const open = held.calls.filter((c) => !c.done);
      if (open.length === 0) break;
      for (const c of open) c.answer(200, after);
      await settle();
    }
    await Promise.all([reading, writing]);
    assert.deepEqual(shown(), after.map((x) => x.id), `${what}: the read after the write`);
  }
});

// The error the relay wrapper raises for a write it kept for later.
function kept() {
  const e = new Error('Liaison COP hors ligne : saisie conservée sur le poste, envoyée au retour de la liaison.');
  e.relayQueued = true;
  return e;
}

test('a new mission kept by the relay is sent once, whatever the clicks', async () => {
  const { ctx, held, document } = load();
  vm.runInContext("missionDraft = blankMission(); missionDraft.title = 'Ronde'", ctx);
  const first = ctx.saveMission();
  const second = ctx.saveMission();
  assert.equal(held.calls.length, 1, 'a click while the first is on its way sends nothing');
  held.calls[0].fail(kept());
  await Promise.all([first, second]);
  assert.equal(document.els['mission-msg'].textContent, kept().message);
  await ctx.saveMission();
  assert.equal(held.calls.filter((c) => c.method === 'POST' && c.url === '/api/v1/missions').length, 1);
  assert.equal(pageBinding(ctx, 'missionDraft.id'), undefined, 'the draft keeps no id');
  // A refusal, unlike a kept write, leaves "Enregistrer" usable.
  vm.runInContext("missionDraft = blankMission(); missionDraftQueued = false", ctx);
  const third = ctx.saveMission();
  held.calls.at(-1).answer(400, { error: 'Titre requis.' });
  await third;
  assert.equal(document.els['mission-msg'].textContent, 'Titre requis.');
  ctx.saveMission();
  assert.equal(held.calls.filter((c) => c.method === 'POST' && c.url === '/api/v1/missions').length, 3);
});

test('a new landmark kept by the relay is sent once, and an empty light sends no member', async () => {
  const { ctx, held, document } = load();
  const fill = (values) => Object.entries(values).forEach(([id, value]) => (document.getElementById(id).value = value));
  vm.runInContext('landmarkDraft = newLandmarkDraft()', ctx);
  fill({ 'lm-name': ' Phare du Minou ', 'lm-lat': '48 20,6 N', 'lm-lon': '4°37,2 W', 'lm-light': '' });
  const first = ctx.saveLandmark();
  const second = ctx.saveLandmark();
  assert.equal(held.calls.length, 1, document.els['lm-msg']?.textContent);
  assert.deepEqual(held.calls[0].body, { name: 'Phare du Minou', latitude: 48 + 20.6 / 60, longitude: -(4 + 37.2 / 60) });
  held.calls[0].fail(kept());
  await Promise.all([first, second]);
  // The form is on a new draft: the same click again sends nothing.
  fill({ 'lm-name': '', 'lm-lat': '48°18,00 N', 'lm-lon': '4°30,00 W', 'lm-light': '' });
  await ctx.saveLandmark();
  assert.equal(held.calls.length, 1);
  assert.equal(document.els['lm-msg'].textContent, 'Nom et position valides requis.');
});
