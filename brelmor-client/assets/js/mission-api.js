// The base of the mission screens (journal, editor, navigation sheet,
// preparation, display of the missions in progress, landmark catalogue): the
// one JSON call they all make through the relay, the status labels, the
// landmark catalogue, unit names, the readers of what the operator types
// (numbers with a decimal comma, speeds, coordinates), the coordinate and
// date formats, and the full-screen overlay every mission screen opens in.
//
// The formats and readers touch neither the page nor the network, so that
// they can be checked outside the browser.

const MISSION_STATUSES = [
  { value: 'draft', label: 'Brouillon', badge: 'border-slate-400 text-slate-300' },
  { value: 'sent', label: 'Envoyée', badge: 'border-amber-400 text-amber-300' },
  { value: 'done', label: 'Terminée', badge: 'border-emerald-400 text-emerald-300' },
];

let landmarkCatalog = [];

// The writes of the missions and of the landmark catalogue: a read of
// either list begun before one of its writes was answered is set aside.
const missionWrites = listWrites();
const landmarkWrites = listWrites();
const landmarkReads = listReads(landmarkWrites);

// ---------------------------------------------------------------------------
// Calls

// One call to the server's mission services. 204 gives null; an error status
// raises the server's `error` text, or "Erreur serveur {status}". A write the
// relay kept for later raises the relay's notice (its error has `relayQueued`).
async function missionFetch(path, options = {}) {
  // The relay adds the session's credentials; the page sends only the type.
  const send = () => fetch(path, { ...options, headers: zoneRequestHeaders() });
  const list = listWrittenBy(path, options.method);
  const res = list ? await list.write(send) : await send();
  if (res.status === 204) return null;
  let body = null;
  try {
    body = await res.json();
  } catch (_) {
    body = null;
  }
  if (!res.ok) {
    const message = body && typeof body.error === 'string' && body.error ? body.error : 'Erreur serveur ' + res.status;
    const err = new Error(message);
    err.status = res.status;
    throw err;
  }
  return body;
}

// The list a call changes: the missions or the landmarks, for any method
// but GET; the preview and the briefing compute and store nothing.
function listWrittenBy(path, method) {
  if (!method || String(method).toUpperCase() === 'GET') return null;
  const m = /^\/api\/v1\/(missions|landmarks)(?:\/([^/?]*))?/.exec(path);
  if (!m || (m[1] === 'missions' && (m[2] === 'preview' || m[2] === 'briefing'))) return null;
  return m[1] === 'missions' ? missionWrites : landmarkWrites;
}

function missionSend(path, method, payload) {
  return missionFetch(path, { method, body: JSON.stringify(payload) });
}

function missionPath(id, suffix = '') {
  return '/api/v1/missions/' + encodeURIComponent(id) + suffix;
}

// Whether an error is the relay's notice that it kept the write for later.
function isQueuedWrite(err) {
  return !!(err && err.relayQueued);
}

// Answers to earlier requests of one kind lose against a later request of
// the same kind: each request takes a ticket, and only the newest ticket's
// answer is used.
function latestOnly() {
  let issued = 0;
  return {
    take() {
      issued += 1;
      const ticket = issued;
      return { current: () => ticket === issued };
    },
  };
}

// The stored mission (and whatever else `reads` asks for at the same time)
// for a screen about to open; a failure is shown in an alert and gives null.
async function readMissionForScreen(id, ...reads) {
  let answers;
  try {
    answers = await Promise.all([missionFetch(missionPath(id)), ...reads]);
  } catch (e) {
    alert(e.message);
    return null;
  }
  if (!answers[0] || typeof answers[0] !== 'object') {
    alert('Mission illisible.');
    return null;
  }
  return answers;
}

// Reads the catalogue; false when the answer was set aside because a write
// of the catalogue or a newer read overtook the read (the catalogue held
// stays).
async function loadLandmarkCatalog() {
  const read = landmarkReads.begin();
  let list;
  try {
    list = await missionFetch('/api/v1/landmarks');
  } catch (e) {
    list = [];
  }
  if (!read.fresh()) return false;
  landmarkCatalog = Array.isArray(list) ? list : [];
  return true;
}

// ---------------------------------------------------------------------------
// Roles and units

function missionProfiles() {
  return typeof userProfiles !== 'undefined' && Array.isArray(userProfiles) ? userProfiles : [];
}

function unitProfiles() {
  return missionProfiles().filter((p) => p && String(p.role || '').toLowerCase() === 'unit');
}

function unitName(unitId) {
  const p = missionProfiles().find((x) => x && x.id === unitId);
  if (!p) return unitId;
  return p.callsign || p.display_name || p.username || unitId;
}

function missionCanManage() {
  return pageRoleTest('canManageTactics');
}

function missionIsSupervisor() {
  return pageRoleTest('isCurrentSupervisor');
}

function missionStatusInfo(status) {
  return MISSION_STATUSES.find((s) => s.value === status) || null;
}

function missionStatusLabel(status) {
  const info = missionStatusInfo(status);
  return info ? info.label : String(status ?? '');
}

function missionStatusBadge(status) {
  const info = missionStatusInfo(status);
  const colour = info ? info.badge : 'border-hairline';
  return '<span class="mission-status text-[10px] px-1.5 py-0.5 rounded border ' + colour + '">' +
    escHtml(info ? info.label : status) + '</span>';
}

// ---------------------------------------------------------------------------
// Readers of typed values

const MISSION_NUMBER_RE = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

// A number as typed on the mission screens: the first comma is the decimal
// separator; empty gives 0, anything unreadable NaN.
function missionNumber(text) {
  const s = String(text ?? '').trim().replace(',', '.');
  if (s === '') return 0;
  return MISSION_NUMBER_RE.test(s) ? Number(s) : NaN;
}

// The same, where an empty field means "not given".
function missionOptionalNumber(text) {
  return String(text ?? '').trim() === '' ? null : missionNumber(text);
}

// "6 9 10", "6;9/10", "6,5 12": blanks, ";" and "/" separate the speeds, a
// comma is a decimal separator.
function parseSpeeds(text) {
  return String(text ?? '')
    .split(/[\s;/]+/)
    .filter((piece) => piece !== '')
    .map(missionNumber);
}

const COORD_RE = /^(-)?(\d+(?:\.\d+)?)(?:[°\s]+(\d+(?:\.\d+)?)'?|°)?\s*([NSEW])?$/;

// A coordinate typed as signed decimal degrees or as degrees and decimal
// minutes, with an optional hemisphere letter: "-4.4925", "4°29,55 W",
// "4 29.55W", "48°13,60 N". The answer is { value } or { error } with a
// French text naming `field`: a refused entry never becomes another point.
function readCoord(text, isLat, field) {
  const name = field || (isLat ? 'Latitude' : 'Longitude');
  const raw = String(text ?? '').trim();
  if (raw === '') return { error: name + ' : valeur manquante.' };
  const m = COORD_RE.exec(raw.toUpperCase().replace(/,/g, '.'));
  if (!m) return { error: name + ' illisible : « ' + raw + ' ».' };
  const [, minus, deg, min, letter] = m;
  if (letter && (isLat ? 'NS' : 'EW').indexOf(letter) < 0) {
    return { error: name + ' : la lettre ' + letter + ' ne convient pas (' + (isLat ? 'N ou S' : 'E ou W') + ' attendue).' };
  }
  if (min !== undefined && deg.includes('.')) {
    return { error: name + ' illisible : degrés décimaux suivis de minutes (« ' + raw + ' »).' };
  }
  const minutes = min === undefined ? 0 : Number(min);
  if (minutes >= 60) return { error: name + ' : minutes de 60 ou plus (« ' + raw + ' »).' };
  const magnitude = Number(deg) + minutes / 60;
  const limit = isLat ? 90 : 180;
  if (magnitude > limit) return { error: name + ' hors limites : ' + (isLat ? '±90' : '±180') + '° au plus (« ' + raw + ' »).' };
  const negative = minus === '-' || letter === 'S' || letter === 'W';
  return { value: negative ? -magnitude : magnitude };
}

// The value of a typed coordinate, NaN when it is refused.
function parseCoord(text, isLat) {
  const r = readCoord(text, isLat);
  return r.error ? NaN : r.value;
}

// ---------------------------------------------------------------------------
// Formats

// Degrees and decimal minutes, unsigned with the hemisphere letter:
// 48.2266667 → "48°13,60 N", -4.4920 → "4°29,52 W".
function missionDm(value, isLat) {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '';
  const hemi = isLat ? (value >= 0 ? 'N' : 'S') : value >= 0 ? 'E' : 'W';
  const a = Math.abs(value);
  let d = Math.floor(a);
  let m = Math.round((a - d) * 6000) / 100;
  if (m >= 60) {
    d += 1;
    m = 0;
  }
  return d + '°' + m.toFixed(2).replace('.', ',') + ' ' + hemi;
}

// A number with `decimals` decimals and a decimal comma; empty when absent.
function missionFixed(value, decimals) {
  if (value === null || value === undefined || value === '') return '';
  const n = Number(value);
  if (!Number.isFinite(n)) return '';
  return n.toFixed(decimals).replace('.', ',');
}

// One formatter for every date label: making one per call costs more than
// the rest of a journal row.
let missionDateFormat = null;

// "17/11/2026 22:26" in the station's time zone; empty for no date.
function missionDateLabel(iso) {
  if (!iso) return '';
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return '';
  if (!missionDateFormat) missionDateFormat = new Intl.DateTimeFormat('fr-FR', { dateStyle: 'short', timeStyle: 'short' });
  return missionDateFormat.format(d);
}

function pad2(n) {
  return String(n).padStart(2, '0');
}

// The value of a date-and-time input (local time); now when empty.
function toLocalInput(iso) {
  let d = iso ? new Date(iso) : new Date();
  if (Number.isNaN(d.getTime())) d = new Date();
  return d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate()) + 'T' + pad2(d.getHours()) + ':' +
    pad2(d.getMinutes());
}

// A date-and-time input's value back to ISO 8601 UTC; null when empty or
// unreadable.
function fromLocalInput(value) {
  if (!value) return null;
  const d = new Date(value);
  return Number.isNaN(d.getTime()) ? null : d.toISOString();
}

// ---------------------------------------------------------------------------
// Overlays

function openOverlay(id, title, widthClass = 'max-w-3xl') {
  const old = document.getElementById(id);
  if (old) old.remove();
  const layer = document.createElement('div');
  layer.id = id;
  layer.className = 'mission-overlay fixed inset-0 flex items-start justify-center p-3 overflow-y-auto';
  layer.style.zIndex = '3000';
  layer.style.background = 'rgba(0,0,0,0.7)';
  layer.innerHTML =
    '<div class="mission-panel relative w-full ' + escHtml(widthClass) +
    ' bg-panel border border-hairline rounded p-4 space-y-3 text-xs overflow-y-auto" style="max-height:94vh">' +
    '<div class="flex items-start justify-between gap-3">' +
    '<h3 class="font-display font-semibold text-base">' + escHtml(title) + '</h3>' +
    '<button type="button" aria-label="Fermer" class="text-slate-400 hover:text-white" data-overlay="' + escHtml(id) +
    '" data-on-click="closeOverlay(this.dataset.overlay)">✕</button></div>' +
    '<div class="mission-overlay-body space-y-3"></div></div>';
  document.body.appendChild(layer);
  return layer.querySelector('.mission-overlay-body');
}

function closeOverlay(id) {
  const el = document.getElementById(id);
  if (el) el.remove();
}

function setOverlayHidden(id, hidden) {
  const el = document.getElementById(id);
  if (el) el.style.display = hidden ? 'none' : '';
}

registerActions({ closeOverlay });
