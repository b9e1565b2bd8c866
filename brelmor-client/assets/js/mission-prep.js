// The preparation block of the mission editor: the mission zone (copied from
// a tactical zone, built around the route or drawn on the map), the crew,
// and the weather, sea and AIS briefing the server takes over the zone.

const MISSION_MAX_CREW = 12;
const MISSION_ROUTE_MARGIN_NM = 1;
const MISSION_ZONE_COLOR = '#22D3EE';
const missionBriefings = latestOnly();

function pageTacticalZones() {
  return typeof tacticalZones !== 'undefined' && tacticalZones && typeof tacticalZones === 'object' ? tacticalZones : {};
}

function missionZoneName(m) {
  return 'Zone ' + (m.title || 'mission');
}

// The rectangle around the valid waypoints with one nautical mile of margin:
// the longitude margin grows as 1/cos of the highest latitude, held at 0.1
// so that it stays finite near the poles.
function routeMarginBounds(waypoints) {
  const valid = validWaypoints(waypoints);
  if (!valid.length) return null;
  const dLat = MISSION_ROUTE_MARGIN_NM / 60;
  const phiMax = Math.max(...valid.map((w) => Math.abs(w.latitude)));
  const dLon = dLat / Math.max(Math.cos((phiMax * Math.PI) / 180), 0.1);
  const lats = valid.map((w) => w.latitude);
  const lons = valid.map((w) => w.longitude);
  return {
    minLat: Math.min(...lats) - dLat,
    minLon: Math.min(...lons) - dLon,
    maxLat: Math.max(...lats) + dLat,
    maxLon: Math.max(...lons) + dLon,
  };
}

function setMissionZone(zone) {
  const m = missionDraft;
  if (!m) return;
  m.zone = zone;
  m.briefing = null;
  renderMissionPrep();
  showMissionOverlay(m);
}

function useTacticalZone(id) {
  const z = pageTacticalZones()[id];
  if (!z) return;
  setMissionZone({ ...JSON.parse(JSON.stringify(z)), zone_type: 'mission' });
}

function zoneAroundRoute() {
  const m = missionDraft;
  if (!m) return;
  const b = routeMarginBounds(m.waypoints);
  if (!b) {
    setMissionMessage('Ajoutez des points tournants avant de tracer la zone.', false);
    return;
  }
  setMissionZone(newZone({
    name: missionZoneName(m),
    zone_type: 'mission',
    shape: 'rectangle',
    color: MISSION_ZONE_COLOR,
    ...rectangleFields(b.minLat, b.minLon, b.maxLat, b.maxLon),
  }));
}

function drawMissionZone() {
  const m = missionDraft;
  if (!m) return;
  const vertices = [];
  setOverlayHidden('mission-editor-overlay', true);
  startMissionPick(
    'Cliquez les sommets de la zone (3 au moins)',
    (lat, lon) => {
      vertices.push([lon, lat]);
      const shown = vertices.length >= 3
        ? { ...m, zone: { id: 'mission-zone-draft', name: missionZoneName(m), shape: 'polygon', color: MISSION_ZONE_COLOR, points: vertices } }
        : { ...m, zone: null };
      showMissionOverlay(shown);
    },
    () => {
      setOverlayHidden('mission-editor-overlay', false);
      if (missionDraft !== m) return;
      if (vertices.length < 3) {
        showMissionOverlay(m);
        setMissionMessage('Zone non retenue : 3 sommets au moins.', false);
        return;
      }
      setMissionZone(newZone({
        name: missionZoneName(m),
        zone_type: 'mission',
        shape: 'polygon',
        color: MISSION_ZONE_COLOR,
        points: vertices,
      }));
    },
  );
}

function clearMissionZone() {
  setMissionZone(null);
}

function addCrewMember() {
  const m = missionDraft;
  if (!m) return;
  if (!Array.isArray(m.crew)) m.crew = [];
  if (m.crew.length >= MISSION_MAX_CREW) return;
  m.crew.push({ name: '', role: '' });
  renderMissionPrep();
}

function removeCrewMember(i) {
  const m = missionDraft;
  const a = Number(i);
  if (!m || !Array.isArray(m.crew) || !m.crew[a]) return;
  m.crew.splice(a, 1);
  renderMissionPrep();
}

function updateCrewField(i, field, value) {
  const member = missionDraft && Array.isArray(missionDraft.crew) && missionDraft.crew[i];
  if (!member || (field !== 'name' && field !== 'role')) return;
  member[field] = String(value);
}

async function refreshMissionBriefing() {
  const m = missionDraft;
  if (!m || !m.zone) return;
  const area = document.getElementById('mission-briefing');
  if (area) area.textContent = 'Relevé en cours…';
  const zone = m.zone;
  const ticket = missionBriefings.take();
  try {
    const briefing = await missionSend('/api/v1/missions/briefing', 'POST', { zone });
    // An answer for a zone that has since changed, or overtaken by a newer
    // request, is not this mission's briefing.
    if (!ticket.current() || missionDraft !== m || m.zone !== zone) return;
    m.briefing = briefing;
  } catch (e) {
    if (!ticket.current() || missionDraft !== m) return;
    setMissionMessage(e.message, false);
  }
  renderMissionPrep();
}

function prepNumber(value, decimals) {
  const n = typeof value === 'number' ? value : NaN;
  return Number.isFinite(n) ? missionFixed(n, decimals) : '—';
}

function briefingSummaryHtml(b) {
  if (!b) return 'Aucun relevé.';
  const raw = (v) => escHtml(v === null || v === undefined ? '—' : v);
  let html = 'Relevé du ' + escHtml(missionDateLabel(b.captured_at)) + ' : vent ' + prepNumber(b.wind_direction_deg, 0) + '° ' +
    prepNumber(b.wind_speed_kts, 0) + ' nd (rafales ' + prepNumber(b.wind_gusts_kts, 0) + '), Beaufort ' + raw(b.beaufort) + ' ' +
    escHtml(b.beaufort_label) + ' · mer ' + prepNumber(b.wave_height_m, 1) + ' m, Douglas ' + raw(b.douglas_degree) + ' ' +
    escHtml(b.sea_state_label) + ' · houle ' + prepNumber(b.swell_height_m, 1) + ' m ' + prepNumber(b.swell_direction_deg, 0) +
    '° ' + prepNumber(b.swell_period_s, 0) + ' s · courant ' + prepNumber(b.current_speed_kts, 1) + ' nd ' +
    prepNumber(b.current_direction_deg, 0) + '° · <b>' + raw(b.ais_vessels) + ' bâtiment(s) AIS</b> sur zone';
  if (b.source) html += ' · ' + escHtml(b.source);
  return html;
}

function renderMissionPrep() {
  const block = document.getElementById('mission-prep');
  const m = missionDraft;
  if (!block || !m) return;
  const zones = Object.values(pageTacticalZones()).filter((z) => z && z.id);
  let html = '<div class="grid md:grid-cols-2 gap-3"><div class="space-y-1"><div class="font-semibold">Zone de mission</div>' +
    '<select id="mission-zone-select" class="field-input w-full rounded px-2 py-1" data-on-change="useTacticalZone(this.value)">' +
    (m.zone ? '<option value="" selected>' + escHtml(m.zone.name) + ' (retenue)</option>' : '<option value="" selected>— aucune —</option>') +
    zones.map((z) => '<option value="' + escHtml(z.id) + '">' + escHtml(z.name) + '</option>').join('') + '</select>' +
    '<div class="flex gap-2">' +
    '<button type="button" class="btn-outline px-2 py-0.5 rounded" data-on-click="zoneAroundRoute()">Autour de la route</button>' +
    '<button type="button" class="btn-outline px-2 py-0.5 rounded" data-on-click="drawMissionZone()">Dessiner</button>' +
    (m.zone ? '<button type="button" class="btn-outline px-2 py-0.5 rounded" data-on-click="clearMissionZone()">✕ Retirer</button>' : '') +
    '</div></div><div class="space-y-1"><div class="flex items-center gap-2"><span class="font-semibold">Équipage</span>' +
    '<button type="button" class="btn-outline px-2 py-0.5 rounded" data-on-click="addCrewMember()">+ Membre</button></div>';
  const crew = Array.isArray(m.crew) ? m.crew : [];
  if (!crew.length) {
    html += '<div class="text-slate-400">Aucun membre saisi.</div>';
  } else {
    html += crew.map((c, i) => '<div class="flex gap-1">' +
      '<input type="text" data-crew="' + i + '" data-crewf="name" placeholder="Nom" maxlength="40" value="' + escHtml(c.name) +
      '" class="field-input rounded px-1 py-0.5 flex-1">' +
      '<input type="text" data-crew="' + i + '" data-crewf="role" placeholder="Fonction" maxlength="40" value="' + escHtml(c.role) +
      '" class="field-input rounded px-1 py-0.5 flex-1">' +
      '<button type="button" class="px-1 text-rose-400" data-i="' + i + '" data-on-click="removeCrewMember(this.dataset.i)">✕</button></div>').join('');
  }
  html += '</div></div><div class="space-y-1 mt-2"><div class="flex items-center gap-2">' +
    '<span class="font-semibold">Météo, état de mer et AIS sur zone</span>' +
    '<button id="mission-briefing-btn" type="button" class="btn-outline px-2 py-0.5 rounded" data-on-click="refreshMissionBriefing()"' +
    (m.zone ? '' : ' disabled') + '>' + (m.briefing ? 'Actualiser le relevé' : 'Relever météo et AIS') + '</button></div>' +
    '<div id="mission-briefing" class="text-slate-300">' + briefingSummaryHtml(m.briefing) + '</div></div>';
  block.innerHTML = html;
}

registerActions({
  useTacticalZone,
  zoneAroundRoute,
  drawMissionZone,
  clearMissionZone,
  addCrewMember,
  removeCrewMember,
  refreshMissionBriefing,
});
