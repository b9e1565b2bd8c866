// The map of the page and what surrounds it: base maps and the nautical
// overlay (raster tiles through the station's tile proxy), the layers panel,
// the coastal station markers, the category filters, the route of a track,
// the switching between views, the right-click that starts a new track, and
// the helpers every module uses: escHtml, inferStanag1166 and canPlace.

// Escapes a value for mark-up; null and undefined give the empty text.
function escHtml(s) {
  if (s === null || s === undefined) return '';
  return String(s)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

// Redraws the children of `list` from `next`, items { id, html } in list
// order: when the same ids come in the same order as `previous` (the items
// last drawn), only the items whose mark-up changed are replaced, so that a
// refresh of a long list touches few elements. Returns the items drawn.
function renderKeyedItems(list, next, previous) {
  const sameOrder =
    list.children.length === next.length &&
    previous.length === next.length &&
    next.every((item, i) => item.id === previous[i].id);
  const changed = sameOrder ? next.filter((item, i) => item.html !== previous[i].html).length : next.length;
  // Many items changed: the list is parsed once, as a whole.
  if (!sameOrder || changed > next.length / 2) {
    list.innerHTML = next.map((item) => item.html).join('');
  } else if (changed > 0) {
    next.forEach((item, i) => {
      if (item.html !== previous[i].html) list.children[i].outerHTML = item.html;
    });
  }
  return next;
}

// Whether a position can stand on the map: finite, within ±90° of latitude
// and ±180° of longitude. The map refuses anything else by throwing, which
// would stop the whole refresh; a track that cannot be placed is left out
// and told once on the console, the others are still drawn.
const unplaceableSeen = new Set();
function canPlace(pos, what) {
  const ok =
    !!pos &&
    Number.isFinite(pos.latitude) &&
    Number.isFinite(pos.longitude) &&
    Math.abs(pos.latitude) <= 90 &&
    Math.abs(pos.longitude) <= 180;
  if (!ok && what && pos && (pos.latitude !== undefined || pos.longitude !== undefined) && !unplaceableSeen.has(what)) {
    unplaceableSeen.add(what);
    console.warn('Position hors du globe ignorée', what, pos.latitude, pos.longitude);
  }
  return ok;
}

// The STANAG 1166 type of a track, from its own type, its vessel type and
// its label, in that order of trust.
function inferStanag1166(t) {
  if (!t) return 'TU';
  if (t.stanag1166) return t.stanag1166;
  const vt = String(t.vessel_type || '').toLowerCase();
  const l = String(t.label || '').toUpperCase();
  if (vt.includes('fishing') || l.startsWith('F/V') || l.includes('PECHE') || l.includes('CHALUT')) return 'TU';
  if (vt.includes('sailing')) return 'YAC';
  if (vt.includes('pleasure') || vt.includes('yacht')) return 'MYAC';
  if (vt.includes('bulk') || vt.includes('tanker')) return 'TMB';
  if (['cargo', 'passenger', 'ferry', 'merchant'].some((w) => vt.includes(w))) return 'TM';
  return t.track_type === 'ais' ? 'TM' : 'TU';
}

const BASE_MAP_IDS = ['osm', 'dark', 'sat', 'ign-plan', 'ign-ortho'];

const INFRA_STYLES = {
  cross_mrcc: { icon: '📡', label: 'CROSS / MRCC', filter: 'filter-cross' },
  semaphore: { icon: '🗼', label: 'SÉMAPHORE', filter: 'filter-semaphores' },
  naval_base: { icon: '⚓', label: 'BASE NAVALE', filter: 'filter-naval-bases' },
};

function infraStyle(category) {
  return INFRA_STYLES[category] || INFRA_STYLES.semaphore;
}

function rasterSource(layer, attribution) {
  return { type: 'raster', tiles: ['/api/v1/tiles/' + layer + '/{z}/{x}/{y}'], tileSize: 256, attribution };
}

function buildMapStyle() {
  return {
    version: 8,
    glyphs: '/static/glyphs/{fontstack}/{range}.pbf',
    sources: {
      osm: rasterSource('osm', '&copy; OpenStreetMap'),
      dark: rasterSource('dark', '&copy; CARTO'),
      sat: rasterSource('sat', 'Tiles &copy; Esri'),
      'ign-plan': rasterSource('ign-plan', '&copy; IGN Géoplateforme'),
      'ign-ortho': rasterSource('ign-ortho', '&copy; IGN Géoplateforme'),
      openseamap: rasterSource('seamark', '&copy; OpenSeaMap'),
    },
    layers: [
      { id: 'osm-layer', type: 'raster', source: 'osm', minzoom: 0, maxzoom: 19 },
      { id: 'dark-layer', type: 'raster', source: 'dark', layout: { visibility: 'none' } },
      { id: 'sat-layer', type: 'raster', source: 'sat', layout: { visibility: 'none' } },
      { id: 'ign-plan-layer', type: 'raster', source: 'ign-plan', minzoom: 0, maxzoom: 19, layout: { visibility: 'none' } },
      { id: 'ign-ortho-layer', type: 'raster', source: 'ign-ortho', minzoom: 0, maxzoom: 19, layout: { visibility: 'none' } },
      { id: 'openseamap-layer', type: 'raster', source: 'openseamap', minzoom: 0, maxzoom: 18 },
    ],
  };
}

if (typeof pmtiles !== 'undefined' && pmtiles.Protocol) {
  const pmtilesProtocol = new pmtiles.Protocol();
  maplibregl.addProtocol('pmtiles', pmtilesProtocol.tile);
}

const map = new maplibregl.Map({
  container: 'map',
  style: buildMapStyle(),
  center: [-4.492, 48.385],
  zoom: 10.5,
  attributionControl: true,
});
map.addControl(new maplibregl.NavigationControl(), 'top-left');

// The map may finish loading between two of the page's scripts, before a
// later module has listened for it: whenMapLoaded runs its function at the
// load event, or at once when that event has passed.
let mapLoadFired = false;
const mapLoadWaiters = [];

function markMapLoaded() {
  if (mapLoadFired) return;
  mapLoadFired = true;
  for (const fn of mapLoadWaiters.splice(0)) fn();
}

map.once('load', markMapLoaded);

// A tile the station cannot supply (an empty answer) fails to decode; once
// the last tile has failed nothing asks the map to draw again, and its load
// event would never come. A repaint after each failure lets it come.
map.on('error', (e) => {
  console.error('map error', e && e.error ? e.error.message : e);
  if (!mapLoadFired) map.triggerRepaint();
});

// A tile answered "not found" fails without any event, so not even the
// repaint above comes: a map whose style and sources have all settled counts
// as loaded without its event, so that the start-up always runs.
const mapLoadWatch = setInterval(() => {
  if (!mapLoadFired && !map.loaded()) return;
  clearInterval(mapLoadWatch);
  markMapLoaded();
}, 250);

function whenMapLoaded(fn) {
  if (mapLoadFired) fn();
  else mapLoadWaiters.push(fn);
}

function setLayerVisible(id, visible) {
  if (!map.getLayer(id)) return;
  map.setLayoutProperty(id, 'visibility', visible ? 'visible' : 'none');
}

function setBaseMap(id) {
  for (const base of BASE_MAP_IDS) setLayerVisible(base + '-layer', base === id);
  const select = document.getElementById('map-style-select');
  if (select && select.value !== id) select.value = id;
}

function toggleSeaMap() {
  setLayerVisible('openseamap-layer', document.getElementById('layer-openseamap').checked);
}

function toggleTrails() {
  showTrails = document.getElementById('layer-trails').checked;
  if (!showTrails) clearRoute();
}

function clearRoute() {
  if (map.getLayer('route-line')) map.removeLayer('route-line');
  if (map.getSource('route')) map.removeSource('route');
}

async function traceTrackRoute(id) {
  let history;
  try {
    const res = await fetch('/api/tracks/' + encodeURIComponent(id) + '/history');
    history = await res.json();
  } catch (e) {
    console.error('history error', e);
    return;
  }
  if (!Array.isArray(history) || history.length < 2) {
    alert('Historique insuffisant pour cette piste.');
    return;
  }
  const coordinates = history.filter((p) => canPlace(p)).map((p) => [p.longitude, p.latitude]);
  if (coordinates.length < 2) {
    alert('Historique insuffisant pour cette piste.');
    return;
  }
  clearRoute();
  map.addSource('route', {
    type: 'geojson',
    data: { type: 'Feature', properties: {}, geometry: { type: 'LineString', coordinates } },
  });
  map.addLayer({
    id: 'route-line',
    type: 'line',
    source: 'route',
    paint: { 'line-color': '#FACC15', 'line-width': 4, 'line-dasharray': [2, 1] },
  });
  const bounds = coordinates.reduce((b, c) => b.extend(c), new maplibregl.LngLatBounds(coordinates[0], coordinates[0]));
  map.fitBounds(bounds, { padding: 60 });
}

function isChecked(id) {
  const el = document.getElementById(id);
  return !el || el.checked;
}

// Whether a track's marker is shown under the category filters.
function isTrackVisible(t) {
  const type = inferStanag1166(t);
  if (type === 'TU' || t.track_type === 'manual') return isChecked('filter-fishing');
  if (type === 'TM' || type === 'TMB') return isChecked('filter-merchant');
  return true;
}

function setMarkerShown(marker, shown) {
  marker.getElement().style.display = shown ? '' : 'none';
}

function updateFilters() {
  for (const entry of infraMarkers) setMarkerShown(entry.marker, isChecked(infraStyle(entry.category).filter));
  for (const id of Object.keys(mapMarkers)) {
    if (id === 'OWNSHIP' || !tracks[id]) continue;
    setMarkerShown(mapMarkers[id], isTrackVisible(tracks[id]));
  }
}

function infraPopupHtml(s) {
  const style = infraStyle(s.category);
  let html = '<div class="text-xs text-slate-900 space-y-0.5">' +
    '<div class="font-bold">' + escHtml(s.name) + '</div>' +
    '<div class="font-mono text-[10px] uppercase">' + escHtml(style.label) + '</div>';
  if (s.vhf_channel) html += '<div>VHF : ' + escHtml(s.vhf_channel) + '</div>';
  if (s.telephone) html += '<div>Tél : ' + escHtml(s.telephone) + '</div>';
  if (s.details) html += '<div class="italic">' + escHtml(s.details) + '</div>';
  return html + '</div>';
}

// Reads a JSON list from the local API; a failed read is written to the
// console under `label` and gives null, so that the display keeps its state.
async function readJsonList(path, label) {
  try {
    const res = await fetch(path);
    const list = await res.json();
    if (!Array.isArray(list)) throw new Error('réponse inattendue');
    return list;
  } catch (e) {
    console.error(label, e);
    return null;
  }
}

async function fetchInfrastructures() {
  const stations = await readJsonList('/api/infrastructures', 'infrastructures error');
  if (!stations) return;
  for (const entry of infraMarkers) entry.marker.remove();
  infraMarkers = [];
  for (const s of stations) {
    const el = document.createElement('div');
    el.className = 'infra-marker';
    el.textContent = infraStyle(s.category).icon;
    el.style.cssText = 'font-size:20px;cursor:pointer;text-shadow:0 0 3px #000;';
    const popup = new maplibregl.Popup({ offset: 14, maxWidth: '300px' }).setHTML(infraPopupHtml(s));
    popup.on('open', () => {
      const content = popup.getElement() && popup.getElement().querySelector('.maplibregl-popup-content');
      if (content) content.style.minWidth = '190px';
    });
    const marker = new maplibregl.Marker({ element: el }).setLngLat([s.longitude, s.latitude]).setPopup(popup).addTo(map);
    infraMarkers.push({ marker, category: s.category, element: el });
  }
  updateFilters();
}

const VIEW_NAMES = ['map', 'tracks', 'chat', 'fleet', 'settings'];
const TAB_ACTIVE = ['bg-panel', 'text-accent-300', 'font-bold', 'border-accent-500/40', 'shadow', 'bg-accent-950'];
const TAB_IDLE = ['text-slate-300', 'hover:text-white', 'border-transparent'];
const MOB_ACTIVE = ['text-accent-300', 'font-bold'];
const MOB_IDLE = ['text-slate-400'];

function isNarrowScreen() {
  return window.innerWidth < 768;
}

function styleViewButton(el, active, activeClasses, idleClasses) {
  if (!el) return;
  el.classList.remove(...activeClasses, ...idleClasses);
  el.classList.add(...(active ? activeClasses : idleClasses));
  if (active) el.classList.remove('bg-accent-950');
}

function showElement(el, shown) {
  if (!el) return;
  el.classList.toggle('hidden', !shown);
}

function switchView(view) {
  currentView = view;
  for (const v of VIEW_NAMES) {
    styleViewButton(document.getElementById('nav-btn-' + v), v === view, TAB_ACTIVE, TAB_IDLE);
    styleViewButton(document.getElementById('mob-nav-' + v), v === view, MOB_ACTIVE, MOB_IDLE);
  }
  for (const v of ['tracks', 'chat', 'fleet', 'settings']) {
    const panel = document.getElementById('module-' + v);
    showElement(panel, v === view);
    panel.classList.toggle('flex', v === view);
  }
  const sidebar = document.getElementById('tactical-sidebar');
  const section = document.getElementById('map-section');
  let mapShown = true;
  if (isNarrowScreen()) {
    if (view === 'map') {
      sidebar.classList.add('hidden');
      sidebar.classList.remove('flex', 'w-full');
      section.classList.remove('hidden');
    } else {
      sidebar.classList.remove('hidden');
      sidebar.classList.add('flex', 'w-full');
      section.classList.add('hidden');
      mapShown = false;
    }
  } else {
    sidebar.classList.remove('hidden', 'w-full');
    section.classList.remove('hidden');
  }
  if (mapShown) setTimeout(() => map.resize(), 100);
}

function revealMapOnMobile() {
  if (isNarrowScreen() && currentView !== 'map') switchView('map');
}

window.addEventListener('resize', () => switchView(currentView));

map.on('contextmenu', (e) => {
  if (e.originalEvent) e.originalEvent.preventDefault();
  openTrackModalForCreate(e.lngLat.lat, e.lngLat.lng);
});

// Selecting text in a popup must not pan the map.
for (const type of ['pointerdown', 'mousedown', 'touchstart']) {
  document.addEventListener(
    type,
    (e) => {
      const t = e.target;
      if (t && t.closest && t.closest('.maplibregl-popup-content') && !t.closest('button')) e.stopPropagation();
    },
    true,
  );
}

registerActions({ setBaseMap, toggleSeaMap, toggleTrails, updateFilters, switchView, traceTrackRoute, clearRoute });
