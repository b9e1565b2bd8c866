// The mission editor: opens a stored mission or a blank one, binds its
// header fields, saves it, and shows the navigation sheet the server
// computes for the draft, 400 ms after the last change. The waypoints and
// the tide (mission-waypoints.js) and the zone, crew and briefing
// (mission-prep.js) are parts of the same form.

const MISSION_PREVIEW_DELAY_MS = 400;

let missionDraft = null;
let missionPreviewTimer = null;
const missionPreviews = latestOnly();
// While a save is on its way, and after a creation the relay kept for later,
// "Enregistrer" sends nothing more: one click, one mission.
let missionSaving = false;
let missionDraftQueued = false;
// Coordinates the operator typed and that were refused, by field.
const missionCoordErrors = new Map();

function blankMission() {
  return {
    title: '',
    unit_id: '',
    scheduled_at: new Date().toISOString(),
    time_zone: 'A',
    declination_deg: 0,
    speeds_kn: [6, 9, 10, 12, 15],
    cruise_speed_kn: 10,
    fuel_lph: null,
    fuel_margin_pct: 30,
    waypoints: [],
    tide: { port: '', coefficient: '', entries: [] },
    notes: '',
    status: 'draft',
    zone: null,
    crew: [],
    briefing: null,
  };
}

function missionEditable(m) {
  return !m.id || missionCanManage();
}

async function openMissionEditor(id) {
  await loadLandmarkCatalog();
  let draft = blankMission();
  if (id) {
    const read = await readMissionForScreen(id);
    if (!read) return;
    [draft] = read;
  }
  missionDraft = draft;
  missionSaving = false;
  missionDraftQueued = false;
  missionCoordErrors.clear();
  renderMissionEditor();
}

function editorTitle(m) {
  return m.id ? 'Mission — ' + (m.title || '') + ' (' + missionStatusLabel(m.status) + ')' : 'Nouvelle mission';
}

function headerField(label, field, value, extra = '') {
  return '<label class="block"><span class="block text-slate-400">' + label + '</span>' +
    '<input type="text" data-field="' + field + '" value="' + escHtml(value) + '" ' + extra +
    ' class="field-input w-full rounded px-2 py-1"></label>';
}

function missionHeaderHtml(m) {
  let html = '<div class="grid grid-cols-2 md:grid-cols-4 gap-2">';
  html += headerField('Titre', 'title', m.title, 'maxlength="80"');
  if (missionCanManage() && !m.id) {
    html += '<label class="block"><span class="block text-slate-400">Unité titulaire</span>' +
      '<select data-field="unit_id" class="field-input w-full rounded px-2 py-1"><option value="">— choisir —</option>' +
      unitOptionsHtml(m.unit_id) + '</select></label>';
  }
  html += '<label class="block"><span class="block text-slate-400">Date et heure (navigateur)</span>' +
    '<input type="datetime-local" data-field="scheduled_at" value="' + escHtml(toLocalInput(m.scheduled_at)) +
    '" class="field-input w-full rounded px-2 py-1"></label>';
  html += headerField('Fuseau (toutes heures)', 'time_zone', m.time_zone, 'maxlength="1"');
  html += headerField('Déclinaison (3°W = -3)', 'declination_deg', missionFixedInput(m.declination_deg));
  html += headerField('Vitesses (nd, séparées par des espaces)', 'speeds_kn',
    (Array.isArray(m.speeds_kn) ? m.speeds_kn : []).map(missionFixedInput).join(' '));
  html += headerField("Vitesse retenue pour l'essence (nd)", 'cruise_speed_kn', missionFixedInput(m.cruise_speed_kn));
  html += headerField('Consommation (L/h)', 'fuel_lph', missionFixedInput(m.fuel_lph), 'placeholder="dernière valeur de l\'unité"');
  html += headerField("Marge d'essence (%)", 'fuel_margin_pct', missionFixedInput(m.fuel_margin_pct));
  return html + '</div>';
}

// A stored number as the operator would type it back (decimal comma).
function missionFixedInput(value) {
  if (value === null || value === undefined) return '';
  const n = Number(value);
  return Number.isFinite(n) ? String(n).replace('.', ',') : '';
}

function renderMissionEditor() {
  const m = missionDraft;
  if (!m) return;
  const editable = missionEditable(m);
  const body = openOverlay('mission-editor-overlay', editorTitle(m), 'max-w-6xl');
  let html = '<fieldset id="mission-form" class="space-y-3"' + (editable ? '' : ' disabled') + '>';
  html += missionHeaderHtml(m);
  html += '<div id="mission-prep" class="p-2 rounded border border-hairline"></div>';
  html += '<div id="mission-waypoints" class="space-y-1"></div>';
  html += '<div id="mission-tide-block" class="space-y-1"></div>';
  html += '<label class="block"><span class="block text-slate-400">Notes</span><textarea data-field="notes" rows="2" ' +
    'maxlength="2000" class="field-input w-full rounded px-2 py-1">' + escHtml(m.notes) + '</textarea></label>';
  html += '</fieldset>';
  html += '<div class="flex flex-wrap items-center gap-2">';
  if (editable) {
    html += '<button id="mission-save-btn" type="button" class="btn-primary px-3 py-1 rounded" data-on-click="saveMission()">Enregistrer</button>';
  }
  if (m.id) {
    html += '<button type="button" class="btn-outline px-3 py-1 rounded" data-mission="' + escHtml(m.id) +
      '" data-on-click="openMissionSheet(this.dataset.mission)">Fiche à imprimer</button>';
  }
  html += '<button type="button" class="btn-outline px-3 py-1 rounded" data-on-click="showDraftMissionOnMap()">Voir sur la carte</button>';
  html += '<span id="mission-msg" class="text-xs"></span></div>';
  html += '<div id="mission-preview" class="overflow-x-auto"></div>';
  body.innerHTML = html;
  body.addEventListener('input', onMissionEditorInput);
  renderMissionPrep();
  renderMissionWaypoints();
  renderMissionTide();
  updateSaveButton();
  scheduleMissionPreview();
}

function setMissionMessage(text, ok) {
  const el = document.getElementById('mission-msg');
  if (!el) return;
  el.textContent = text || '';
  el.classList.remove('text-emerald-400', 'text-rose-400', 'text-amber-300');
  el.classList.add(ok === 'queued' ? 'text-amber-300' : ok ? 'text-emerald-400' : 'text-rose-400');
}

function updateSaveButton() {
  const btn = document.getElementById('mission-save-btn');
  if (!btn) return;
  btn.disabled = missionSaving || missionDraftQueued;
  btn.textContent = missionDraftQueued ? "En attente d'envoi" : 'Enregistrer';
}

// Header fields, through their readers.
function applyHeaderField(field, value) {
  const m = missionDraft;
  switch (field) {
    case 'declination_deg':
    case 'cruise_speed_kn':
    case 'fuel_margin_pct':
      m[field] = missionNumber(value);
      break;
    case 'fuel_lph':
      m.fuel_lph = missionOptionalNumber(value);
      break;
    case 'speeds_kn':
      m.speeds_kn = parseSpeeds(value);
      break;
    case 'scheduled_at':
      if (value) m.scheduled_at = fromLocalInput(value) || m.scheduled_at;
      break;
    case 'time_zone':
      m.time_zone = String(value).trim().toUpperCase();
      break;
    case 'tide.port':
    case 'tide.coefficient':
      if (!m.tide || typeof m.tide !== 'object') m.tide = { port: '', coefficient: '', entries: [] };
      m.tide[field.slice(5)] = String(value);
      break;
    default:
      m[field] = String(value);
  }
}

function onMissionEditorInput(event) {
  const el = event.target;
  if (!missionDraft || !el || !el.dataset) return;
  const d = el.dataset;
  if (d.crew !== undefined) {
    updateCrewField(Number(d.crew), d.crewf, el.value);
    return;
  }
  if (d.wp !== undefined) {
    updateWaypointField(Number(d.wp), d.wpf, el);
  } else if (d.tide !== undefined) {
    updateTideField(Number(d.tide), d.tidef, el.value);
  } else if (d.field) {
    applyHeaderField(d.field, el.value);
  } else {
    return;
  }
  scheduleMissionPreview();
}

// What keeps a draft from being sent as it stands, in French; null when it
// can go. Unreadable numbers would reach the server as null.
function missionDraftProblem(m) {
  for (const msg of missionCoordErrors.values()) return msg;
  const wps = Array.isArray(m.waypoints) ? m.waypoints : [];
  for (let i = 0; i < wps.length; i++) {
    if (!isValidWaypoint(wps[i])) return 'Point ' + (wps[i].name || i + 1) + ' : position invalide.';
    for (const [key, label] of [['course_override', 'cap imposé'], ['distance_override', 'distance imposée']]) {
      if (wps[i][key] !== undefined && !Number.isFinite(wps[i][key])) {
        return 'Point ' + (wps[i].name || i + 1) + ' : ' + label + ' illisible.';
      }
    }
  }
  const numbers = [
    ['declination_deg', 'Déclinaison'],
    ['cruise_speed_kn', "Vitesse retenue pour l'essence"],
    ['fuel_margin_pct', "Marge d'essence"],
  ];
  for (const [key, label] of numbers) if (!Number.isFinite(m[key])) return label + ' illisible.';
  if (m.fuel_lph !== null && m.fuel_lph !== undefined && !Number.isFinite(m.fuel_lph)) return 'Consommation illisible.';
  if ((m.speeds_kn || []).some((s) => !Number.isFinite(s))) return 'Vitesses illisibles.';
  const entries = (m.tide && m.tide.entries) || [];
  if (entries.some((e) => !Number.isFinite(e.height_m))) return 'Hauteur de marée illisible.';
  return null;
}

async function saveMission() {
  const m = missionDraft;
  if (!m || missionSaving || missionDraftQueued) return;
  const problem = missionDraftProblem(m);
  if (problem) {
    setMissionMessage(problem, false);
    return;
  }
  const isNew = !m.id;
  missionSaving = true;
  updateSaveButton();
  let saved;
  try {
    saved = isNew ? await missionSend('/api/v1/missions', 'POST', m) : await missionSend(missionPath(m.id), 'PUT', m);
  } catch (e) {
    missionSaving = false;
    if (missionDraft !== m) return;
    if (isQueuedWrite(e) && isNew) missionDraftQueued = true;
    updateSaveButton();
    setMissionMessage(e.message, isQueuedWrite(e) ? 'queued' : false);
    refreshMissionList();
    return;
  }
  missionSaving = false;
  if (missionDraft !== m) return;
  if (saved && typeof saved === 'object') missionDraft = saved;
  if (isNew) renderMissionEditor();
  else updateSaveButton();
  setMissionMessage('Mission enregistrée.', true);
  refreshMissionList();
}

function scheduleMissionPreview() {
  if (missionPreviewTimer) clearTimeout(missionPreviewTimer);
  missionPreviewTimer = setTimeout(() => {
    missionPreviewTimer = null;
    refreshMissionPreview();
  }, MISSION_PREVIEW_DELAY_MS);
}

async function refreshMissionPreview() {
  const area = document.getElementById('mission-preview');
  const m = missionDraft;
  if (!area || !m) return;
  const ticket = missionPreviews.take();
  if (!Array.isArray(m.waypoints) || !m.waypoints.length) {
    area.innerHTML = '<div class="text-slate-400">Ajoutez des points tournants pour calculer la fiche.</div>';
    return;
  }
  const body = { ...m, title: m.title || 'Aperçu' };
  // The copy is sent as it stands now: later typing makes a newer preview.
  const snapshot = JSON.parse(JSON.stringify(body));
  let sheet;
  try {
    sheet = await missionSend('/api/v1/missions/preview', 'POST', snapshot);
  } catch (e) {
    if (!ticket.current()) return;
    const el = document.getElementById('mission-preview');
    if (el) el.innerHTML = '<div class="text-rose-400">' + escHtml(e.message) + '</div>';
    return;
  }
  if (!ticket.current()) return;
  const el = document.getElementById('mission-preview');
  if (!el || !sheet) return;
  el.innerHTML = sheetTableHtml(snapshot, sheet) + sheetFooterHtml(snapshot, sheet);
}

function showDraftMissionOnMap() {
  const m = missionDraft;
  if (!m) return;
  showMissionOverlay(m);
  showMissionRoute(m.waypoints, true);
  closeOverlay('mission-editor-overlay');
  revealMapOnMobile();
}

registerActions({ openMissionEditor, saveMission, showDraftMissionOnMap });
