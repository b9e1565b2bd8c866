// The turning points of the mission editor (position, imposed course and
// distance of the arriving leg, landmarks taken, observations), pointing
// them on the map, and the hand-entered tide.

const MISSION_MAX_TIDE_ENTRIES = 8;

function newWaypoint(list, lat, lon) {
  return { name: list.length ? String(list.length) : 'DEP', latitude: lat, longitude: lon, landmark_ids: [], observations: '' };
}

function landmarkChoiceHtml(i, selected) {
  if (!landmarkCatalog.length) return '<span class="text-slate-500">Catalogue vide</span>';
  const ids = Array.isArray(selected) ? selected : [];
  return '<select multiple data-wp="' + i + '" data-wpf="landmark_ids" class="field-input rounded px-1 py-0.5 w-full">' +
    landmarkCatalog.map((l) => '<option value="' + escHtml(l.id) + '"' + (ids.includes(l.id) ? ' selected' : '') + '>' +
      escHtml(l.name) + '</option>').join('') + '</select>';
}

function wpInput(i, field, value, extra = '') {
  return '<input type="text" data-wp="' + i + '" data-wpf="' + field + '" value="' + escHtml(value) + '" ' + extra +
    ' class="field-input rounded px-1 py-0.5 w-full">';
}

function waypointRowHtml(w, i) {
  const first = i === 0;
  const override = (v) => (v === undefined || v === null ? '' : missionFixedInput(v));
  return '<tr class="mission-wp-row border-t border-hairline">' +
    '<td>' + wpInput(i, 'name', w.name, 'maxlength="20"') + '</td>' +
    '<td>' + wpInput(i, 'latitude', missionDm(w.latitude, true)) + '</td>' +
    '<td>' + wpInput(i, 'longitude', missionDm(w.longitude, false)) + '</td>' +
    '<td>' + (first ? '' : wpInput(i, 'course_override', override(w.course_override), 'placeholder="calcul"')) + '</td>' +
    '<td>' + (first ? '' : wpInput(i, 'distance_override', override(w.distance_override), 'placeholder="calcul"')) + '</td>' +
    '<td>' + landmarkChoiceHtml(i, w.landmark_ids) + '</td>' +
    '<td>' + wpInput(i, 'observations', w.observations, 'maxlength="500"') + '</td>' +
    '<td class="whitespace-nowrap">' +
    '<button type="button" class="px-1" data-i="' + i + '" data-on-click="moveWaypoint(this.dataset.i, -1)">↑</button>' +
    '<button type="button" class="px-1" data-i="' + i + '" data-on-click="moveWaypoint(this.dataset.i, 1)">↓</button>' +
    '<button type="button" class="px-1 text-rose-400" data-i="' + i + '" data-on-click="removeWaypoint(this.dataset.i)">✕</button>' +
    '</td></tr>';
}

function renderMissionWaypoints() {
  const block = document.getElementById('mission-waypoints');
  if (!block || !missionDraft) return;
  if (!Array.isArray(missionDraft.waypoints)) missionDraft.waypoints = [];
  const wps = missionDraft.waypoints;
  missionCoordErrors.clear();
  let html = '<div class="flex flex-wrap items-center gap-2"><span class="font-semibold">Points tournants (cap et distance ' +
    'imposés : branche qui arrive sur le point)</span>' +
    '<button type="button" class="btn-outline px-2 py-0.5 rounded" data-on-click="addWaypointRow()">+ Point</button>' +
    '<button type="button" class="btn-outline px-2 py-0.5 rounded" data-on-click="pickWaypointsOnMap()">Pointer sur la carte</button></div>';
  if (!wps.length) {
    html += '<div class="text-slate-400">Aucun point : ajoutez-en ou pointez-les sur la carte.</div>';
  } else {
    html += '<table class="w-full text-left"><thead><tr class="text-slate-400"><th>WPT</th><th>Latitude</th><th>Longitude</th>' +
      '<th>Cap °M</th><th>Dist. NM</th><th>Amers relevés</th><th>Observations</th><th></th></tr></thead><tbody>' +
      wps.map(waypointRowHtml).join('') + '</tbody></table>';
  }
  block.innerHTML = html;
}

function updateWaypointField(i, field, el) {
  const w = missionDraft && missionDraft.waypoints && missionDraft.waypoints[i];
  if (!w) return;
  if (field === 'latitude' || field === 'longitude') {
    const isLat = field === 'latitude';
    const key = 'wp-' + i + '-' + field;
    const r = readCoord(el.value, isLat, (isLat ? 'Latitude' : 'Longitude') + ' du point ' + (w.name || i + 1));
    if (r.error) {
      w[field] = NaN;
      missionCoordErrors.set(key, r.error);
      setMissionMessage(r.error, false);
    } else {
      w[field] = r.value;
      const had = missionCoordErrors.delete(key);
      if (had) {
        const next = missionCoordErrors.values().next();
        setMissionMessage(next.done ? '' : next.value, false);
      }
    }
  } else if (field === 'course_override' || field === 'distance_override') {
    if (String(el.value).trim() === '') delete w[field];
    else w[field] = missionNumber(el.value);
  } else if (field === 'landmark_ids') {
    w.landmark_ids = [...el.selectedOptions].map((o) => o.value);
  } else if (field === 'name' || field === 'observations') {
    w[field] = el.value;
  } else {
    return;
  }
  showMissionRoute(missionDraft.waypoints);
}

function afterWaypointListChange() {
  renderMissionWaypoints();
  showMissionRoute(missionDraft.waypoints);
  scheduleMissionPreview();
}

function addWaypointRow() {
  if (!missionDraft) return;
  const wps = missionDraft.waypoints;
  const last = validWaypoints(wps).pop();
  const centre = map.getCenter();
  const lat = last ? last.latitude : centre.lat;
  const lon = last ? last.longitude : centre.lng;
  wps.push(newWaypoint(wps, lat, lon));
  afterWaypointListChange();
}

function moveWaypoint(i, delta) {
  const wps = missionDraft && missionDraft.waypoints;
  const a = Number(i);
  const b = a + Number(delta);
  if (!wps || !wps[a] || b < 0 || b >= wps.length) return;
  [wps[a], wps[b]] = [wps[b], wps[a]];
  afterWaypointListChange();
}

function removeWaypoint(i) {
  const wps = missionDraft && missionDraft.waypoints;
  const a = Number(i);
  if (!wps || !wps[a]) return;
  wps.splice(a, 1);
  afterWaypointListChange();
}

function pickWaypointsOnMap() {
  const m = missionDraft;
  if (!m) return;
  setOverlayHidden('mission-editor-overlay', true);
  showMissionOverlay(m);
  startMissionPick(
    'Cliquez sur la carte pour ajouter les points tournants',
    (lat, lon) => {
      m.waypoints.push(newWaypoint(m.waypoints, lat, lon));
      showMissionOverlay(m);
    },
    () => {
      setOverlayHidden('mission-editor-overlay', false);
      if (missionDraft === m) afterWaypointListChange();
    },
  );
}

// ---------------------------------------------------------------------------
// Tide

function missionTide() {
  const m = missionDraft;
  if (!m.tide || typeof m.tide !== 'object') m.tide = { port: '', coefficient: '', entries: [] };
  if (!Array.isArray(m.tide.entries)) m.tide.entries = [];
  return m.tide;
}

function renderMissionTide() {
  const block = document.getElementById('mission-tide-block');
  if (!block || !missionDraft) return;
  const tide = missionTide();
  let html = '<div class="flex items-center gap-2"><span class="font-semibold">Marée (saisie)</span>' +
    '<button type="button" class="btn-outline px-2 py-0.5 rounded" data-on-click="addTideEntry()">+ Hauteur</button></div>' +
    '<div class="grid grid-cols-2 gap-2">' +
    headerField('Port de référence', 'tide.port', tide.port, 'maxlength="40"') +
    headerField('Coefficient', 'tide.coefficient', tide.coefficient, 'maxlength="40"') + '</div><div id="mission-tide" class="space-y-1">';
  tide.entries.forEach((e, i) => {
    html += '<div class="flex gap-2 items-center">' +
      '<input type="text" data-tide="' + i + '" data-tidef="time" value="' + escHtml(e.time) +
      '" placeholder="PM 06H12" maxlength="40" class="field-input rounded px-1 py-0.5">' +
      '<input type="text" data-tide="' + i + '" data-tidef="height_m" value="' + escHtml(missionFixedInput(e.height_m)) +
      '" placeholder="m" class="field-input rounded px-1 py-0.5 w-20">' +
      '<button type="button" class="px-1 text-rose-400" data-i="' + i + '" data-on-click="removeTideEntry(this.dataset.i)">✕</button></div>';
  });
  block.innerHTML = html + '</div>';
}

function updateTideField(i, field, value) {
  const e = missionTide().entries[i];
  if (!e) return;
  if (field === 'height_m') e.height_m = missionNumber(value);
  else if (field === 'time') e.time = String(value);
}

function addTideEntry() {
  if (!missionDraft) return;
  const tide = missionTide();
  if (tide.entries.length >= MISSION_MAX_TIDE_ENTRIES) return;
  tide.entries.push({ time: '', height_m: 0 });
  renderMissionTide();
}

function removeTideEntry(i) {
  if (!missionDraft) return;
  const tide = missionTide();
  const a = Number(i);
  if (!tide.entries[a]) return;
  tide.entries.splice(a, 1);
  renderMissionTide();
  scheduleMissionPreview();
}

registerActions({ addWaypointRow, moveWaypoint, removeWaypoint, pickWaypointsOnMap, addTideEntry, removeTideEntry });
