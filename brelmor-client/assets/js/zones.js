// The tactical zones on the map: their layers, the popup of a zone, the
// drawing window (tabs, zone list, centring, export) and the state of a
// drawing in progress. The map clicks of a drawing, the coordinate forms
// and the import live in drawing.js; zones-store.js keeps the set in step
// with the COP server.

// Zones by id: filled by zones-store.js, read by every zone module.
let tacticalZones = {};

const ZONE_TYPE_LABELS = {
  exclusion: "Zone d'exclusion",
  surveillance: 'Zone de surveillance',
  search: 'Zone de recherche (SAR)',
  exercise: "Zone d'exercice",
  hazard: 'Zone de danger',
};

// The coordinate and import tabs offer the zone types under short labels.
for (const id of ['draw-coord-type', 'draw-import-type']) {
  const select = document.getElementById(id);
  if (!select) continue;
  for (const [value, label] of Object.entries(ZONE_TYPE_LABELS)) select.add(new Option(label, value));
}

let drawingState = newDrawingState();

function newDrawingState() {
  return {
    active: false,
    shape: null,
    step: 0,
    center: null,
    corner1: null,
    points: [],
    name: '',
    zone_type: 'exclusion',
    color: '#EF4444',
    remarks: '',
  };
}

const EMPTY_ZONE_COLLECTION = { type: 'FeatureCollection', features: [] };

function initTacticalZonesLayers() {
  if (!map.getSource('tactical-zones-source')) {
    map.addSource('tactical-zones-source', { type: 'geojson', data: EMPTY_ZONE_COLLECTION });
  }
  if (!map.getSource('tactical-draw-preview')) {
    map.addSource('tactical-draw-preview', { type: 'geojson', data: EMPTY_ZONE_COLLECTION });
  }
  const layers = [
    {
      id: 'tactical-zones-fill',
      type: 'fill',
      source: 'tactical-zones-source',
      paint: { 'fill-color': ['get', 'color'], 'fill-opacity': 0.22 },
    },
    {
      id: 'tactical-zones-outline',
      type: 'line',
      source: 'tactical-zones-source',
      paint: { 'line-color': ['get', 'color'], 'line-width': 2.5, 'line-dasharray': [3, 2] },
    },
    {
      id: 'tactical-zones-labels',
      type: 'symbol',
      source: 'tactical-zones-source',
      layout: {
        'text-field': ['get', 'name'],
        'text-font': ['Open Sans Bold'],
        'text-size': 11,
        'text-anchor': 'center',
        'text-allow-overlap': true,
      },
      paint: { 'text-color': '#FFFFFF', 'text-halo-color': '#0F172A', 'text-halo-width': 2 },
    },
    {
      id: 'tactical-preview-fill',
      type: 'fill',
      source: 'tactical-draw-preview',
      paint: { 'fill-color': '#38BDF8', 'fill-opacity': 0.3 },
    },
    {
      id: 'tactical-preview-line',
      type: 'line',
      source: 'tactical-draw-preview',
      paint: { 'line-color': '#38BDF8', 'line-width': 2, 'line-dasharray': [2, 2] },
    },
  ];
  for (const layer of layers) if (!map.getLayer(layer.id)) map.addLayer(layer);

  map.on('click', 'tactical-zones-fill', onZoneFillClick);
  map.on('mouseenter', 'tactical-zones-fill', () => {
    if (!drawingState.active) map.getCanvas().style.cursor = 'pointer';
  });
  map.on('mouseleave', 'tactical-zones-fill', () => {
    if (!drawingState.active) map.getCanvas().style.cursor = '';
  });
  bindDrawingMapEvents();
  updateMapZonesSource();
  return fetchZones();
}

function zoneFeatureCollection() {
  const features = [];
  for (const z of Object.values(tacticalZones)) {
    const f = zoneToGeoJSONFeature(z);
    if (f) features.push(f);
  }
  return { type: 'FeatureCollection', features };
}

// The text of the features last given to the map: the 5 s reads mostly
// bring the same list, and the map then has nothing to redo.
let drawnZonesText = '';

// `zonesText` is the zone set as JSON when the caller has it already; the
// features are built and handed to the map only when it changed.
function updateMapZonesSource(zonesText) {
  const source = map.getSource('tactical-zones-source');
  if (!source) return;
  const text = typeof zonesText === 'string' ? zonesText : JSON.stringify(tacticalZones);
  if (text !== drawnZonesText) {
    drawnZonesText = text;
    source.setData(zoneFeatureCollection());
  }
  setText('draw-zones-count', String(Object.keys(tacticalZones).length));
}

// The zone popup offers deletion only to those who may manage tactics.
function mayManageZones() {
  return typeof canManageTactics === 'function' && !!canManageTactics();
}

function zoneRadiusText(r) {
  const nm = Number(r);
  return 'Rayon : ' + nm.toFixed(2) + ' NM (' + (nm * 1.852).toFixed(1) + ' km)';
}

function zonePopupHtml(p) {
  let html =
    '<div class="zone-popup text-xs text-slate-900 space-y-1">' +
    '<div class="flex items-center gap-2"><b>' + escHtml(p.name) + '</b>' +
    '<span class="px-1 rounded bg-slate-200 uppercase text-[10px]">' + escHtml(p.zone_type) + '</span></div>' +
    '<div>Forme : ' + escHtml(p.shape) + '</div>';
  // Feature properties of the map library come back as given; a radius of 0
  // is shown like any other.
  if (p.radius_nm !== null && p.radius_nm !== undefined && p.radius_nm !== '') html += '<div>' + zoneRadiusText(p.radius_nm) + '</div>';
  if (p.remarks) html += '<div class="italic">' + escHtml(p.remarks) + '</div>';
  if (mayManageZones()) {
    html +=
      '<button type="button" class="zone-popup-delete mt-1 px-2 py-0.5 rounded bg-rose-600 text-white" ' +
      'data-zone="' + escHtml(p.id) + '" data-on-click="deleteZoneFromPopup(this.dataset.zone)">Supprimer</button>';
  }
  return html + '</div>';
}

let zonePopup = null;

function onZoneFillClick(e) {
  if (drawingState.active) return;
  if (typeof measureState !== 'undefined' && measureState.active) return;
  const f = e.features && e.features[0];
  if (!f) return;
  if (zonePopup) zonePopup.remove();
  zonePopup = new maplibregl.Popup({ offset: 10 }).setLngLat(e.lngLat).setHTML(zonePopupHtml(f.properties)).addTo(map);
}

function deleteZoneFromPopup(id) {
  if (zonePopup) zonePopup.remove();
  zonePopup = null;
  return deleteZone(id);
}

// Drawing window ------------------------------------------------------------

function openDrawModal() {
  document.getElementById('modal-draw').classList.remove('hidden');
  renderZonesList();
}

function closeDrawModal() {
  document.getElementById('modal-draw').classList.add('hidden');
}

const DRAW_TAB_NAMES = ['free', 'coords', 'import', 'list'];

function switchDrawTab(tab) {
  for (const t of DRAW_TAB_NAMES) {
    const panel = document.getElementById('draw-tab-' + t);
    const button = document.getElementById('draw-tab-' + t + '-btn');
    if (panel) panel.classList.toggle('hidden', t !== tab);
    if (button) {
      button.classList.remove('text-accent-400', 'border-b-2', 'border-accent-500', 'text-slate-400');
      button.classList.add(...(t === tab ? ['text-accent-400', 'border-b-2', 'border-accent-500'] : ['text-slate-400']));
    }
  }
  if (tab === 'list') renderZonesList();
}

function zoneCornerText(lat, lon) {
  const la = Number(lat);
  const lo = Number(lon);
  return Math.abs(la).toFixed(2) + (la >= 0 ? 'N' : 'S') + ', ' + Math.abs(lo).toFixed(2) + (lo >= 0 ? 'E' : 'W');
}

function zoneDimensions(z) {
  const present = (v) => v !== null && v !== undefined;
  if (z.shape === 'circle' && present(z.radius_nm)) {
    return 'Rayon : ' + z.radius_nm + ' NM (' + (Number(z.radius_nm) * 1.852).toFixed(1) + ' km)';
  }
  if (z.shape === 'rectangle' && [z.min_lat, z.min_lon, z.max_lat, z.max_lon].every(present)) {
    return 'Emprise : ' + zoneCornerText(z.min_lat, z.min_lon) + ' à ' + zoneCornerText(z.max_lat, z.max_lon);
  }
  if (Array.isArray(z.points)) return z.points.length + ' sommets';
  return '';
}

function zoneDotColour(c) {
  return /^#[0-9a-fA-F]{6}$/.test(String(c || '')) ? c : '#EF4444';
}

function zoneItemHtml(z) {
  const id = escHtml(z.id);
  return (
    // Items out of view are neither laid out nor painted: a list of
    // hundreds of zones stays quick to draw.
    '<div class="zone-item flex items-center gap-2 py-1.5 border-b border-hairline text-xs" ' +
    'style="content-visibility:auto;contain-intrinsic-size:auto 44px" data-zone="' + id + '">' +
    '<span class="inline-block w-3 h-3 rounded-full shrink-0" style="background:' + zoneDotColour(z.color) + '"></span>' +
    '<div class="flex-1 min-w-0">' +
    '<div class="flex items-center gap-2"><span class="zone-item-name font-semibold truncate">' + escHtml(z.name) + '</span>' +
    '<span class="px-1 rounded bg-slate-700 uppercase text-[10px]">' + escHtml(z.zone_type) + '</span></div>' +
    '<div class="zone-item-dims text-slate-400">' + escHtml(String(z.shape || '').toUpperCase()) + ' • ' + escHtml(zoneDimensions(z)) + '</div>' +
    '</div>' +
    '<button type="button" title="Centrer la carte" class="btn-outline px-1.5 py-0.5 rounded" data-zone="' + id +
    '" data-on-click="centerOnZone(this.dataset.zone)">Centrer</button>' +
    '<button type="button" title="Supprimer" class="btn-outline px-1.5 py-0.5 rounded text-rose-400" data-zone="' + id +
    '" data-on-click="deleteZone(this.dataset.zone)">Suppr</button>' +
    '</div>'
  );
}

// The items last drawn, in list order: [{ id, html }].
let renderedZoneItems = [];

function zonesListShown() {
  const modal = document.getElementById('modal-draw');
  const tab = document.getElementById('draw-tab-list');
  return !!modal && !!tab && !modal.classList.contains('hidden') && !tab.classList.contains('hidden');
}

// A long list is drawn a part at a time: the next part when the end of the
// drawn part scrolls into view.
const ZONE_LIST_PART = 100;
let zoneListLimit = ZONE_LIST_PART;
let zoneListMoreWatch = null;

function watchZoneListEnd(list) {
  if (typeof IntersectionObserver !== 'function') return;
  if (!zoneListMoreWatch) {
    zoneListMoreWatch = new IntersectionObserver((entries) => {
      if (!entries.some((e) => e.isIntersecting)) return;
      zoneListLimit += ZONE_LIST_PART;
      renderZonesList();
    });
  }
  zoneListMoreWatch.disconnect();
  const more = list.querySelector('.zone-list-more');
  if (more) zoneListMoreWatch.observe(more);
}

// Writes the count, and the list when it is on screen (opening the list
// draws it), replacing only the items that changed.
function renderZonesList() {
  const list = document.getElementById('draw-zones-list');
  if (!list) return;
  const zones = Object.values(tacticalZones);
  setText('draw-zones-count', String(zones.length));
  if (!zonesListShown()) {
    zoneListLimit = ZONE_LIST_PART;
    return;
  }
  if (zones.length === 0) {
    list.innerHTML =
      '<div class="text-xs text-slate-400 py-3">Aucune zone tactique active. Tracez-en une à main levée ou saisissez des coordonnées.</div>';
    renderedZoneItems = [];
    return;
  }
  const items = zones.slice(0, zoneListLimit).map((z) => ({ id: z.id, html: zoneItemHtml(z) }));
  if (zones.length > items.length) {
    items.push({
      id: '',
      html: '<div class="zone-list-more py-2 text-xs text-slate-400">… ' + (zones.length - items.length) + ' autre(s) zone(s)</div>',
    });
  }
  renderedZoneItems = renderKeyedItems(list, items, renderedZoneItems);
  watchZoneListEnd(list);
}

function centerOnZone(id) {
  const z = tacticalZones[id];
  closeDrawModal();
  if (!z) return;
  revealMapOnMobile();
  const present = (v) => v !== null && v !== undefined && Number.isFinite(Number(v));
  if (z.shape === 'circle' && present(z.center_lat) && present(z.center_lon)) {
    map.flyTo({ center: [Number(z.center_lon), Number(z.center_lat)], zoom: 11 });
    return;
  }
  if ([z.min_lat, z.min_lon, z.max_lat, z.max_lon].every(present)) {
    map.fitBounds([[Number(z.min_lon), Number(z.min_lat)], [Number(z.max_lon), Number(z.max_lat)]], { padding: 40 });
    return;
  }
  const pts = (Array.isArray(z.points) ? z.points : []).filter(
    (p) => Array.isArray(p) && Number.isFinite(p[0]) && Number.isFinite(p[1]),
  );
  if (pts.length === 0) return;
  const lons = pts.map((p) => p[0]);
  const lats = pts.map((p) => p[1]);
  map.fitBounds([[Math.min(...lons), Math.min(...lats)], [Math.max(...lons), Math.max(...lats)]], { padding: 40 });
}

// The text of the export: every drawable zone as a feature.
function zonesGeoJSONText() {
  return JSON.stringify(zoneFeatureCollection(), null, 2);
}

function exportZonesGeoJSON() {
  const blob = new Blob([zonesGeoJSONText()], { type: 'application/geo+json' });
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = 'zones-tactiques-' + new Date().toISOString().slice(0, 10) + '.geojson';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

async function clearAllZones() {
  if (!confirm('Supprimer toutes les zones tactiques ?')) return;
  for (const id of Object.keys(tacticalZones)) await deleteZone(id);
}

registerActions({
  openDrawModal,
  closeDrawModal,
  switchDrawTab,
  renderZonesList,
  centerOnZone,
  exportZonesGeoJSON,
  clearAllZones,
  deleteZoneFromPopup,
});
