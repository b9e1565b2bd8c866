// A mission's navigation sheet ("fiche navigation"), as the server computes
// it: the legs with magnetic course, distance, one time per planned speed
// and bearings on landmarks, then fuel, tide, ephemeris, landmarks, notes,
// the preparation and, for a finished mission, its account. The table and
// the footer also serve the editor's live preview. Every text taken from the
// mission or the sheet is escaped.

// An angle to the whole degree on three digits: 5.4 → "005°".
function sheetAngle(value) {
  if (value === null || value === undefined || !Number.isFinite(Number(value))) return '';
  return String(Math.round(Number(value))).padStart(3, '0') + '°';
}

// Declination: −3 → "3,0°W", 0 → "0,0°E".
function sheetDeclination(value) {
  const n = Number(value) || 0;
  return missionFixed(Math.abs(n), 1) + '°' + (n < 0 ? 'W' : 'E');
}

function missionSpeeds(m) {
  return Array.isArray(m.speeds_kn) ? m.speeds_kn : [];
}

function sheetTableHtml(m, sheet) {
  const speeds = missionSpeeds(m);
  const rows = Array.isArray(sheet && sheet.rows) ? sheet.rows : [];
  let html = '<div class="sheet-head font-mono">TOUTES HEURES ' + escHtml(m.time_zone) + ' — W = ' +
    escHtml(sheetDeclination(m.declination_deg)) + '</div>';
  html += '<table class="sheet-table w-full text-left border-collapse"><thead><tr>' +
    '<th>WPT</th><th>Position</th><th>Cap °M</th><th>Dist. NM</th>' +
    speeds.map((s) => '<th>' + escHtml(missionFixed(s, 0)) + ' nd</th>').join('') +
    '<th>Relèvements</th><th>Observations</th></tr></thead><tbody>';
  for (const r of rows) {
    const times = Array.isArray(r.times) ? r.times : [];
    const bearings = Array.isArray(r.bearings) ? r.bearings : [];
    html += '<tr class="sheet-row">' +
      '<td><b>' + escHtml(r.name) + '</b></td>' +
      '<td>' + escHtml(missionDm(r.latitude, true)) + '<br>' + escHtml(missionDm(r.longitude, false)) + '</td>' +
      '<td>' + escHtml(sheetAngle(r.course_mag_deg)) + '</td>' +
      '<td>' + escHtml(missionFixed(r.distance_nm, 2)) + '</td>' +
      speeds.map((_, i) => '<td class="sheet-time">' + escHtml(times[i] ?? '') + '</td>').join('') +
      '<td>' + bearings.map((b) => escHtml(b.name) + ' ' + escHtml(sheetAngle(b.bearing_mag_deg))).join('<br>') + '</td>' +
      '<td>' + escHtml(r.observations) + '</td></tr>';
  }
  const totals = Array.isArray(sheet && sheet.total_times) ? sheet.total_times : [];
  html += '<tr class="sheet-total font-semibold"><td colspan="3">TOTAL</td><td>' +
    escHtml(missionFixed(sheet && sheet.total_distance_nm, 2)) + '</td>' +
    speeds.map((_, i) => '<td>' + escHtml(totals[i] ?? '') + '</td>').join('') + '<td></td><td></td></tr>';
  return html + '</tbody></table>';
}

function multiline(text) {
  return escHtml(text).replace(/\r?\n/g, '<br>');
}

function sheetFooterHtml(m, sheet) {
  const s = sheet || {};
  const parts = [];
  if (s.fuel_outbound_l === null || s.fuel_outbound_l === undefined) {
    parts.push("Essence : consommation de l'unité non renseignée.");
  } else {
    parts.push(escHtml('Essence à ' + missionFixed(m.cruise_speed_kn, 0) + ' nd, ' + missionFixed(m.fuel_lph, 1) +
      ' L/h, marge ' + missionFixed(m.fuel_margin_pct, 0) + ' % : aller ' + missionFixed(s.fuel_outbound_l, 1) +
      ' L — aller-retour ' + missionFixed(s.fuel_round_trip_l, 1) + ' L'));
  }
  const tide = m.tide || {};
  const entries = Array.isArray(tide.entries) ? tide.entries : [];
  if (tide.port || tide.coefficient || entries.length) {
    let line = 'Marée ' + (tide.port || '');
    if (tide.coefficient) line += ' — coef. ' + tide.coefficient;
    line += ' : ' + entries.map((e) => (e.time || '') + ' ' + missionFixed(e.height_m, 2) + ' m').join(' · ');
    parts.push(escHtml(line));
  }
  const eph = s.ephemeris;
  if (eph && typeof eph === 'object') {
    const t = (v) => (v ? v : '—');
    parts.push(escHtml('Aube ' + t(eph.dawn) + ' · Lever soleil ' + t(eph.sunrise) + ' · Coucher soleil ' + t(eph.sunset) +
      ' · Crépuscule ' + t(eph.dusk)) + '<br>' +
      escHtml('Lever lune ' + t(eph.moonrise) + ' · Coucher lune ' + t(eph.moonset) + ' · ' + (eph.moon_phase || '') + ' (' +
        (eph.moon_illumination_pct ?? '') + ' %)'));
  }
  const landmarks = Array.isArray(s.landmarks) ? s.landmarks : [];
  if (landmarks.length) {
    parts.push('<table class="sheet-table w-full text-left"><thead><tr><th>Feux et amers</th><th>Position</th>' +
      '<th>Caractéristique</th></tr></thead><tbody>' +
      landmarks.map((l) => '<tr><td>' + escHtml(l.name) + '</td><td>' + escHtml(missionDm(l.latitude, true) + ' ' +
        missionDm(l.longitude, false)) + '</td><td>' + escHtml(l.light ? l.light : 'amer de jour') + '</td></tr>').join('') +
      '</tbody></table>');
  }
  if (m.notes) parts.push(multiline(m.notes));
  return '<div class="sheet-foot space-y-1 mt-2">' + parts.map((p) => '<div>' + p + '</div>').join('') + '</div>';
}

function sheetPrepHtml(m) {
  const parts = [];
  if (m.zone) parts.push('<div><b>Zone :</b> ' + escHtml(m.zone.name) + '</div>');
  const crew = Array.isArray(m.crew) ? m.crew : [];
  if (crew.length) {
    parts.push('<table class="sheet-table text-left"><thead><tr><th>Équipage</th><th>Fonction</th></tr></thead><tbody>' +
      crew.map((c) => '<tr><td>' + escHtml(c.name) + '</td><td>' + escHtml(c.role) + '</td></tr>').join('') + '</tbody></table>');
  }
  if (m.briefing) parts.push('<div>' + briefingSummaryHtml(m.briefing) + '</div>');
  return parts.length ? '<div class="sheet-prep space-y-1">' + parts.join('') + '</div>' : '';
}

// "(3 h 05)" for a debrief from 08:00 to 11:05.
function debriefDuration(d) {
  const minutes = Math.round((new Date(d.ended_at).getTime() - new Date(d.started_at).getTime()) / 60000);
  if (!Number.isFinite(minutes)) return '';
  const sign = minutes < 0 ? '-' : '';
  const a = Math.abs(minutes);
  return sign + Math.floor(a / 60) + ' h ' + String(a % 60).padStart(2, '0');
}

function sheetDebriefHtml(m) {
  const d = m.debrief;
  if (!d) return '';
  let line = ' du ' + missionDateLabel(d.started_at) + ' au ' + missionDateLabel(d.ended_at) + ' (' + debriefDuration(d) +
    ') · ' + missionFixed(d.distance_nm, 1) + ' NM parcourus';
  if (d.fuel_used_l !== null && d.fuel_used_l !== undefined) line += ' · carburant ' + missionFixed(d.fuel_used_l, 0) + ' L';
  let html = '<div class="sheet-debrief space-y-1 mt-2"><div><b>Compte rendu :</b>' + escHtml(line) + '</div>';
  if (d.report) html += '<div>' + multiline(d.report) + '</div>';
  const contacts = Array.isArray(d.contacts) ? d.contacts : [];
  if (!contacts.length) {
    html += '<div>Aucun contact rencontré.</div>';
  } else {
    html += '<table class="sheet-table w-full text-left"><thead><tr><th>Premier passage</th><th>Contact</th><th>Type</th>' +
      '<th>Classification</th></tr></thead><tbody>' +
      contacts.map((c) => '<tr><td>' + escHtml(missionDateLabel(c.first_seen)) + '</td><td>' + escHtml(c.label || c.track_id) +
        '</td><td>' + escHtml(c.track_type) + '</td><td>' + escHtml(c.classification) + '</td></tr>').join('') +
      '</tbody></table>';
  }
  return html + '</div>';
}

function missionSheetHtml(m, sheet) {
  return '<div class="mission-sheet mission-print space-y-2">' +
    '<div class="sheet-title flex flex-wrap justify-between gap-2"><span class="font-semibold">FICHE NAVIGATION — ' +
    escHtml(m.title) + '</span><span>' + escHtml(unitName(m.unit_id)) + ' · ' + escHtml(missionDateLabel(m.scheduled_at)) +
    '</span></div>' + sheetPrepHtml(m) + sheetTableHtml(m, sheet) + sheetFooterHtml(m, sheet) + sheetDebriefHtml(m) + '</div>';
}

let missionSheetShown = null;

async function openMissionSheet(id) {
  const read = await readMissionForScreen(id, missionFetch(missionPath(id, '/sheet')));
  if (!read) return;
  const [m, sheet] = read;
  missionSheetShown = m;
  const body = openOverlay('mission-sheet-overlay', 'Fiche navigation', 'max-w-5xl');
  body.innerHTML = '<div class="no-print flex gap-2">' +
    '<button type="button" class="btn-primary px-3 py-1 rounded" data-on-click="printMissionSheet()">Imprimer / PDF</button>' +
    '<button type="button" class="btn-outline px-3 py-1 rounded" data-on-click="showSheetMissionOnMap()">Voir sur la carte</button>' +
    '</div>' + missionSheetHtml(m, sheet || {});
}

// Printing shows the sheet alone on the page.
function printMissionSheet() {
  document.body.classList.add('printing-mission-sheet');
  try {
    window.print();
  } finally {
    document.body.classList.remove('printing-mission-sheet');
  }
}

function showSheetMissionOnMap() {
  const m = missionSheetShown;
  if (!m) return;
  showMissionOverlay(m);
  showMissionRoute(m.waypoints, true);
  revealMapOnMobile();
}

(function addPrintStyle() {
  const style = document.createElement('style');
  style.textContent =
    '@media print { body.printing-mission-sheet > *:not(#mission-sheet-overlay) { display: none !important; }' +
    ' body.printing-mission-sheet { overflow: visible !important; height: auto !important; background: #fff !important; }' +
    ' #mission-sheet-overlay { position: static !important; background: none !important; }' +
    ' #mission-sheet-overlay .mission-panel { max-height: none !important; border: none !important; background: #fff !important; color: #000 !important; }' +
    ' #mission-sheet-overlay .no-print, #mission-sheet-overlay button { display: none !important; } }' +
    '.sheet-table th, .sheet-table td { border: 1px solid rgba(148,163,184,0.4); padding: 2px 4px; vertical-align: top; }';
  document.head.appendChild(style);
})();

registerActions({ openMissionSheet, printMissionSheet, showSheetMissionOnMap });
