// The station's own unit on the map, the link and sensor indicators of the
// header and of the settings panel, the request to reconnect, and the page's
// start-up sequence with its polling timers.

const LINK_LABELS = {
  online: { label: 'En ligne', colour: 'text-emerald-400' },
  connecting: { label: 'Connexion…', colour: 'text-amber-400' },
  offline: { label: 'Hors-ligne', colour: 'text-rose-400' },
  disabled: { label: 'Autonome', colour: 'text-slate-400' },
};
const INDICATOR_COLOURS = ['text-emerald-400', 'text-amber-400', 'text-rose-400', 'text-slate-400'];
const DOT_COLOURS = ['bg-emerald-400', 'bg-amber-400', 'bg-slate-500', 'animate-pulse'];

function setIndicator(id, text, colour) {
  const el = document.getElementById(id);
  if (!el) return;
  el.textContent = text;
  el.classList.remove(...INDICATOR_COLOURS, 'text-slate-200');
  el.classList.add(colour);
}

// "(N en attente)" after the link state; on a narrow header only the number
// shows, the words staying in the text and the block's title.
function pendingNote(count) {
  const words = document.createElement('span');
  words.className = 'hidden xl:inline';
  words.textContent = ' en attente';
  return [' (' + count, words, ')'];
}

function hasOwnPosition() {
  return canPlace(ownship && ownship.position, 'OWNSHIP');
}

function centerOnOwnship() {
  if (!hasOwnPosition()) return;
  revealMapOnMobile();
  map.flyTo({ center: [ownship.position.longitude, ownship.position.latitude], zoom: 12.5 });
}

function ownshipPopupHtml() {
  const p = ownship.position;
  const name = escHtml(config.vessel_name || 'Mon Bâtiment');
  const callsign = escHtml(config.callsign || 'OWN');
  const speed = p.speed_knots ? Number(p.speed_knots).toFixed(1) + ' kts' : '--';
  const course = p.course_deg ? Number(p.course_deg).toFixed(0) + '°' : '--';
  return (
    '<div class="ownship-popup text-xs text-slate-900 space-y-0.5">' +
    '<div>⚓ <b style="color:#15803D">' + name + '</b> (' + callsign + ')</div>' +
    '<div><b>Statut :</b> Position propre (Ownship)</div>' +
    '<div><b>Position :</b> ' + formatLatLon(p.latitude, p.longitude, 4) + '</div>' +
    '<div><b>Vitesse :</b> ' + speed + ' | <b>Cap :</b> ' + course + '</div>' +
    '</div>'
  );
}

// Places the own-ship marker; its heading is refreshed with its position so
// that the disc always points the way the ship goes.
function updateOwnshipMarker() {
  if (!hasOwnPosition()) return;
  const p = ownship.position;
  let marker = mapMarkers.OWNSHIP;
  if (!marker) {
    const el = document.createElement('div');
    el.className = 'ship-marker ownship-marker';
    el.innerHTML =
      '<div class="ship-icon" style="position:relative;width:22px;height:22px;border-radius:50%;background:#22C55E;' +
      'border:2.5px solid #fff;box-shadow:0 0 12px rgba(34,197,94,0.8);box-sizing:border-box">' +
      '<span style="position:absolute;left:50%;top:-7px;transform:translateX(-50%);width:0;height:0;' +
      'border-left:4px solid transparent;border-right:4px solid transparent;border-bottom:6px solid #fff"></span></div>';
    marker = new maplibregl.Marker({ element: el })
      .setLngLat([p.longitude, p.latitude])
      .setPopup(new maplibregl.Popup({ offset: 15 }).setHTML(ownshipPopupHtml()))
      .addTo(map);
    mapMarkers.OWNSHIP = marker;
  } else {
    marker.setLngLat([p.longitude, p.latitude]);
    marker.getPopup().setHTML(ownshipPopupHtml());
  }
  marker.getElement().querySelector('.ship-icon').style.transform = 'rotate(' + (Number(p.course_deg) || 0) + 'deg)';
}

function recordingName(path) {
  if (!path) return 'inactif';
  const parts = String(path).split(/[/\\]/);
  return parts[parts.length - 1];
}

// The link state the indicator last showed.
let shownLinkState = null;

// The page's requests that make the program log in again (a settings save,
// a reconnect). The new login may be on line before the 2 s status read
// ever sees the link down: after such a request the account is read at the
// first status, read after its answer, that says on line.
const loginRequests = listWrites();
let accountAfterLogin = false;

function requestLogin(send) {
  accountAfterLogin = true;
  return loginRequests.write(send);
}

// `afterLogin`: whether the status was read after the last request to log
// in again was answered.
function applySyncStatus(status, afterLogin = true) {
  const sync = (status && status.sync) || {};
  const sensors = (status && status.sensors) || {};
  const state = LINK_LABELS[sync.link] || { label: '--', colour: 'text-slate-400' };
  // The account and the rights it brings come with the link: read it as the
  // link comes up, or is up after a new login, rather than at the
  // account's next timer tick.
  const loggedInAgain = accountAfterLogin && afterLogin;
  if (sync.link === 'online' && (shownLinkState !== 'online' || loggedInAgain)) {
    accountAfterLogin = false;
    runPageHook('fetchAccount');
  }
  shownLinkState = sync.link;
  const pending = sync.pending_ops || 0;
  setIndicator('status-server-link', state.label, state.colour);
  const link = document.getElementById('status-server-link');
  if (pending) link.append(...pendingNote(pending));
  document.getElementById('status-server-block').title = 'Serveur COP : ' + link.textContent;
  setIndicator('set-link-label', state.label, state.colour);
  setText('set-pending-label', String(pending));
  setText(
    'set-last-sync-label',
    sync.last_sync ? new Date(sync.last_sync).toLocaleTimeString('fr-FR') : '--',
  );
  setText('set-link-error', sync.link === 'online' ? '' : sync.last_error || '');

  const gps = !!sensors.gps_fix;
  const ais = !!sensors.ais_active;
  const both = gps && ais;
  const sensorColour = both ? 'text-emerald-400' : gps || ais ? 'text-amber-400' : 'text-rose-400';
  setIndicator('status-sensors', (gps ? 'GPS' : 'GPS ✘') + ' / ' + (ais ? 'AIS' : 'AIS ✘'), sensorColour);
  const dot = document.getElementById('status-sensors-dot');
  if (dot) {
    dot.classList.remove(...DOT_COLOURS);
    dot.classList.add(...(both ? ['bg-emerald-400', 'animate-pulse'] : ['bg-amber-400']));
  }
  setIndicator('set-gps-fix-label', gps ? 'Fix acquis' : 'Pas de fix', gps ? 'text-emerald-400' : 'text-rose-400');
  setText('set-recording-label', recordingName(sensors.recording));

  const p = ownship.position || {};
  if (Number.isFinite(p.latitude) && Number.isFinite(p.longitude)) {
    setText(
      'set-own-pos-label',
      Math.abs(p.latitude).toFixed(4) + '°' + (p.latitude >= 0 ? 'N' : 'S') + ', ' +
        Math.abs(p.longitude).toFixed(4) + '°' + (p.longitude >= 0 ? 'E' : 'W'),
    );
  }
  const speed = p.speed_knots !== null && p.speed_knots !== undefined ? Number(p.speed_knots).toFixed(1) + ' kts' : '--';
  const course = p.course_deg !== null && p.course_deg !== undefined ? Number(p.course_deg).toFixed(0) + '°' : '--';
  setText('set-own-speed-label', speed + ' | ' + course);
}

// An answer that comes after that of a newer read is dropped, so the
// indicators never go back in time.
const syncStatusReads = listReads();

async function refreshSyncStatus() {
  const read = syncStatusReads.begin();
  const login = loginRequests.readBegins();
  let status;
  try {
    const res = await fetch('/api/sync/status');
    status = await res.json();
    if (!status || typeof status !== 'object') throw new Error('réponse inattendue');
  } catch (e) {
    console.error('Sync status error', e);
    return;
  }
  if (!read.fresh()) return;
  applySyncStatus(status, login.current());
}

async function forceReconnect() {
  try {
    await requestLogin(() => fetch('/api/sync/reconnect', { method: 'POST' }));
  } catch (e) {
    console.error('Reconnect error', e);
    return;
  }
  setTimeout(refreshSyncStatus, 500);
}

// Calls a start-up hook of a module that may not be part of the page yet.
function runPageHook(name) {
  const fn = globalThis[name];
  if (typeof fn !== 'function') return;
  try {
    const result = fn();
    if (result && typeof result.catch === 'function') result.catch((e) => console.error(name + ' error', e));
  } catch (e) {
    console.error(name + ' error', e);
  }
}

let pageStarted = false;

async function startPage() {
  if (pageStarted) return;
  pageStarted = true;
  await loadConfig();
  fetchInfrastructures();
  runPageHook('fetchAerodromes');
  updateOwnshipMarker();
  centerOnOwnship();
  refreshTracks();
  runPageHook('fetchMessages');
  runPageHook('fetchFleet');
  runPageHook('fetchAccount');
  runPageHook('initWeatherMapHooks');
  runPageHook('initTacticalZonesLayers');
  refreshSyncStatus();
  setInterval(() => {
    refreshTracks();
    refreshSyncStatus();
  }, 2000);
  setInterval(() => {
    runPageHook('fetchMessages');
    runPageHook('fetchFleet');
  }, 5000);
  setInterval(() => runPageHook('fetchAccount'), 30000);
}

whenMapLoaded(startPage);

registerActions({ centerOnOwnship, forceReconnect, refreshSyncStatus });
