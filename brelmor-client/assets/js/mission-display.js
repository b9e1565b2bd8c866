// The missions in progress on the main map (their zones, and the route when
// only one is in progress), the panel "Mission en cours" with crew and
// briefing, and the form that closes a mission with its real times, report
// and fuel used. Other screens show one mission's zone and route here too.
//
// What the operator asked to see ("Carte", "Voir sur la carte", centring,
// pointing on the map) stays drawn through the periodic reads until he
// clears it or switches the display; a read that fails keeps the map as it
// is; only one read of the missions runs at a time.

const MISSION_DISPLAY_KEY = 'brelmor-mission-display';
const MISSION_DISPLAY_REFRESH_MS = 60000;
const MISSION_ZONE_SOURCE = 'mission-zone';

let activeMissions = [];
let missionDisplayTimer = null;
// The mission another screen put on the map, drawn over the missions in
// progress until cleared.
let pinnedMission = null;
let missionReadRunning = null;
let missionReadAgain = false;
let missionCompleting = false;
// What the map and the panel last received: the periodic redraw of
// unchanged missions touches neither.
let missionZonesShown = null;
let missionPanelShown = null;

function missionDisplayOn() {
  try {
    return localStorage.getItem(MISSION_DISPLAY_KEY) === '1';
  } catch (_) {
    return false;
  }
}

function missionZoneFeatures(missions) {
  const features = [];
  for (const m of missions) {
    if (!m || m.status === 'done' || !m.zone) continue;
    const f = zoneToGeoJSONFeature(m.zone);
    if (f) features.push(f);
  }
  return features;
}

function setMissionZones(missions) {
  const data = { type: 'FeatureCollection', features: missionZoneFeatures(missions) };
  const key = JSON.stringify(data);
  const source = map.getSource(MISSION_ZONE_SOURCE);
  if (source) {
    if (key !== missionZonesShown) source.setData(data);
    missionZonesShown = key;
    return;
  }
  missionZonesShown = key;
  map.addSource(MISSION_ZONE_SOURCE, { type: 'geojson', data });
  map.addLayer({
    id: 'mission-zone-fill',
    type: 'fill',
    source: MISSION_ZONE_SOURCE,
    paint: { 'fill-color': MISSION_ZONE_COLOR, 'fill-opacity': 0.08 },
  });
  map.addLayer({
    id: 'mission-zone-line',
    type: 'line',
    source: MISSION_ZONE_SOURCE,
    paint: { 'line-color': MISSION_ZONE_COLOR, 'line-width': 2, 'line-dasharray': [3, 2] },
  });
}

// Zones of the missions in progress, with the pinned mission's in place of
// its stored one; the pinned route, else the route of a single mission.
function drawMissionMap() {
  const shown = pinnedMission
    ? [...activeMissions.filter((m) => m.id !== pinnedMission.id), pinnedMission]
    : activeMissions;
  setMissionZones(shown);
  if (pinnedMission) showMissionRoute(pinnedMission.waypoints);
  else if (activeMissions.length === 1) showMissionRoute(activeMissions[0].waypoints);
  else clearMissionRoute();
}

function showMissionOverlay(m) {
  pinnedMission = m || null;
  drawMissionMap();
}

function clearMissionOverlay() {
  pinnedMission = null;
  if (map.getLayer('mission-zone-fill')) map.removeLayer('mission-zone-fill');
  if (map.getLayer('mission-zone-line')) map.removeLayer('mission-zone-line');
  if (map.getSource(MISSION_ZONE_SOURCE)) map.removeSource(MISSION_ZONE_SOURCE);
  missionZonesShown = null;
  clearMissionRoute();
}

function unpinMission(id) {
  if (pinnedMission && pinnedMission.id === id) pinnedMission = null;
}

// The reads of the missions on the map, in their own order: the journal's
// reads are of another list.
const activeMissionReads = listReads(missionWrites);

// The missions read, or null when the read failed, began before a write of
// the missions was answered, or was overtaken by a newer read.
async function readMissionList() {
  const read = activeMissionReads.begin();
  let list;
  try {
    list = await missionFetch('/api/v1/missions');
  } catch (e) {
    console.error('Missions fetch error', e);
    return null;
  }
  if (!Array.isArray(list)) {
    console.error('Missions fetch error', 'réponse inattendue');
    return null;
  }
  return read.fresh() ? list : null;
}

async function readActiveMissionsOnce() {
  const list = await readMissionList();
  if (list) {
    activeMissions = list.filter((m) => m && m.status !== 'done');
    // Before the map has loaded there is nothing to draw on: the next read draws.
    if (mapLoadFired) drawMissionMap();
  }
  // A failed read leaves the panel with the missions it last showed.
  if (missionDisplayOn()) renderActiveMissionPanel();
}

// Reads and draws the missions in progress. A call while a read runs shares
// that read (the periodic callers); `fresh` asks for one more read after it,
// for a caller that has just changed a mission.
function refreshActiveMissions(fresh = false) {
  if (missionReadRunning) {
    if (fresh === true) missionReadAgain = true;
    return missionReadRunning;
  }
  missionReadRunning = (async () => {
    try {
      do {
        missionReadAgain = false;
        await readActiveMissionsOnce();
      } while (missionReadAgain);
    } finally {
      missionReadRunning = null;
    }
  })();
  return missionReadRunning;
}

function syncMissionMapOverlay() {
  return refreshActiveMissions(true);
}

function toggleMissionDisplay() {
  try {
    localStorage.setItem(MISSION_DISPLAY_KEY, missionDisplayOn() ? '0' : '1');
  } catch (_) {
    // Without storage the switch cannot change.
  }
  // The switch also lets go of what another screen put on the map.
  pinnedMission = null;
  if (mapLoadFired) drawMissionMap();
  return applyMissionDisplay();
}

function applyMissionDisplay() {
  if (missionDisplayTimer) clearInterval(missionDisplayTimer);
  const on = missionDisplayOn();
  const btn = document.getElementById('mission-display-btn');
  if (btn) {
    btn.classList.toggle('text-cyan-300', on);
    btn.classList.toggle('border-cyan-400', on);
  }
  if (on) {
    // The panel shows at once, whatever the read brings: the missions
    // already known, else the notice that there is none.
    renderActiveMissionPanel();
  } else {
    const panel = document.getElementById('mission-active-panel');
    if (panel) panel.remove();
  }
  const read = refreshActiveMissions();
  missionDisplayTimer = setInterval(() => refreshActiveMissions(), MISSION_DISPLAY_REFRESH_MS);
  return read;
}

function startMissionDisplay() {
  whenMapLoaded(applyMissionDisplay);
}

function crewLine(crew) {
  return crew.map((c) => escHtml(c.name) + (c.role ? ' (' + escHtml(c.role) + ')' : '')).join(', ');
}

function renderActiveMissionPanel() {
  let panel = document.getElementById('mission-active-panel');
  if (!panel) {
    missionPanelShown = null;
    panel = document.createElement('div');
    panel.id = 'mission-active-panel';
    panel.className = 'fixed bottom-3 left-3 max-w-xs w-full p-2 rounded bg-panel/95 border border-cyan-400 text-xs space-y-2 ' +
      'max-h-[60vh] overflow-y-auto';
    panel.style.zIndex = '1500';
    document.body.appendChild(panel);
  }
  let html = '<div class="flex items-center justify-between"><span class="font-display font-semibold">Mission en cours</span>' +
    '<button type="button" title="Masquer la mission" data-on-click="toggleMissionDisplay()">✕</button></div>';
  if (!activeMissions.length) {
    html += '<div class="text-slate-400">Aucune mission envoyée.</div>';
  }
  for (const m of activeMissions) {
    const id = escHtml(m.id);
    const crew = Array.isArray(m.crew) ? m.crew : [];
    html += '<div class="active-mission border-t border-hairline pt-1 space-y-1" data-mission="' + id + '">' +
      '<div><b>' + escHtml(m.title) + '</b> · ' + escHtml(unitName(m.unit_id)) + '</div>' +
      (crew.length ? '<div>Équipage : ' + crewLine(crew) + '</div>' : '') +
      '<div class="text-slate-300">' + briefingSummaryHtml(m.briefing) + '</div>' +
      '<div class="flex gap-2">' +
      '<button type="button" class="btn-outline px-2 py-0.5 rounded" data-mission="' + id +
      '" data-on-click="focusActiveMission(this.dataset.mission)">Centrer</button>' +
      '<button type="button" class="btn-outline px-2 py-0.5 rounded" data-mission="' + id +
      '" data-on-click="openMissionComplete(this.dataset.mission)">Terminer la mission</button></div></div>';
  }
  if (html === missionPanelShown) return;
  missionPanelShown = html;
  panel.innerHTML = html;
}

function focusActiveMission(id) {
  const m = activeMissions.find((x) => x && x.id === id);
  if (!m) return;
  showMissionOverlay(m);
  const valid = validWaypoints(m.waypoints);
  if (valid.length) {
    showMissionRoute(m.waypoints, true);
  } else if (m.zone) {
    const f = zoneToGeoJSONFeature(m.zone);
    if (f) fitMapToPositions(f.geometry.coordinates[0]);
  }
}

// ---------------------------------------------------------------------------
// Completion

async function openMissionComplete(id) {
  const read = await readMissionForScreen(id);
  if (!read) return;
  const [m] = read;
  missionCompleting = false;
  const body = openOverlay('mission-complete-overlay', 'Terminer la mission — ' + (m.title || ''), 'max-w-xl');
  body.innerHTML =
    '<label class="block"><span class="block text-slate-400">Début réel</span><input id="mc-start" type="datetime-local" ' +
    'value="' + escHtml(toLocalInput(m.sent_at || m.scheduled_at)) + '" class="field-input w-full rounded px-2 py-1"></label>' +
    '<label class="block"><span class="block text-slate-400">Fin réelle</span><input id="mc-end" type="datetime-local" ' +
    'value="' + escHtml(toLocalInput('')) + '" class="field-input w-full rounded px-2 py-1"></label>' +
    '<label class="block"><span class="block text-slate-400">Carburant consommé (L)</span><input id="mc-fuel" type="text" ' +
    'inputmode="decimal" class="field-input w-full rounded px-2 py-1"></label>' +
    '<label class="block"><span class="block text-slate-400">Compte rendu</span><textarea id="mc-report" rows="5" maxlength="4000" ' +
    'class="field-input w-full rounded px-2 py-1"></textarea></label>' +
    '<p class="text-slate-400">La route parcourue et les contacts rencontrés (zone ou 3 NM autour de la trace) sont ajoutés au ' +
    'journal par le serveur.</p>' +
    '<div class="flex items-center gap-2"><button id="mc-submit" type="button" class="btn-primary px-3 py-1 rounded" data-mission="' +
    escHtml(m.id) + '" data-on-click="submitMissionComplete(this.dataset.mission)">Terminer la mission</button>' +
    '<span id="mc-msg" class="text-rose-400"></span></div>';
}

// The account as the form holds it, or the French reason it cannot be sent:
// both times are needed and the end may not come before the start.
function readMissionComplete(startValue, endValue, fuelText, report) {
  const started = fromLocalInput(startValue);
  const ended = fromLocalInput(endValue);
  if (!started) return { error: 'Début réel requis.' };
  if (!ended) return { error: 'Fin réelle requise.' };
  if (Date.parse(ended) < Date.parse(started)) return { error: 'La fin réelle précède le début réel.' };
  const fuel = missionOptionalNumber(fuelText);
  if (fuel !== null && !(Number.isFinite(fuel) && fuel >= 0)) return { error: 'Carburant consommé illisible.' };
  return { body: { started_at: started, ended_at: ended, report: String(report ?? ''), fuel_used_l: fuel } };
}

async function submitMissionComplete(id) {
  if (missionCompleting) return;
  const value = (x) => (document.getElementById(x) || {}).value;
  const msg = document.getElementById('mc-msg');
  const button = document.getElementById('mc-submit');
  const read = readMissionComplete(value('mc-start'), value('mc-end'), value('mc-fuel'), value('mc-report'));
  if (read.error) {
    if (msg) msg.textContent = read.error;
    return;
  }
  missionCompleting = true;
  if (button) button.disabled = true;
  try {
    await missionSend(missionPath(id, '/complete'), 'POST', read.body);
  } catch (e) {
    if (msg) msg.textContent = e.message;
    // A completion the relay kept goes once: the form stays as a notice.
    if (!isQueuedWrite(e)) {
      missionCompleting = false;
      if (button) button.disabled = false;
    }
    return;
  }
  missionCompleting = false;
  closeOverlay('mission-complete-overlay');
  await syncMissionMapOverlay();
  refreshMissionList();
  openMissionSheet(id);
}

registerActions({ toggleMissionDisplay, focusActiveMission, openMissionComplete, submitMissionComplete });
