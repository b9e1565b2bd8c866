// A mission's route on the map (its turning points and the line through
// them) and the pick mode in which the mission screens take positions by
// clicking the map: waypoints, the vertices of a mission zone, a landmark.

const MISSION_ROUTE_SOURCE = 'mission-route';
const MISSION_ROUTE_LAYERS = ['mission-route-line', 'mission-route-points', 'mission-route-labels'];

let missionPick = null;
// The route last given to the map: the periodic redraw of an unchanged route
// costs nothing.
let missionRouteShown = null;

function isValidWaypoint(w) {
  return !!w && typeof w.latitude === 'number' && Number.isFinite(w.latitude) &&
    typeof w.longitude === 'number' && Number.isFinite(w.longitude);
}

function validWaypoints(waypoints) {
  return (Array.isArray(waypoints) ? waypoints : []).filter(isValidWaypoint);
}

// The route as GeoJSON: one point per valid waypoint (labelled by its name,
// or by its place among the valid ones) and a line once there are two.
function missionRouteData(waypoints) {
  const valid = validWaypoints(waypoints);
  const features = valid.map((w, i) => ({
    type: 'Feature',
    properties: { label: w.name ? String(w.name) : String(i + 1) },
    geometry: { type: 'Point', coordinates: [w.longitude, w.latitude] },
  }));
  if (valid.length >= 2) {
    features.push({
      type: 'Feature',
      properties: {},
      geometry: { type: 'LineString', coordinates: valid.map((w) => [w.longitude, w.latitude]) },
    });
  }
  return { type: 'FeatureCollection', features };
}

// The box of a list of [lon, lat] positions, as [[west, south], [east, north]].
function positionsBox(positions) {
  let w = Infinity;
  let s = Infinity;
  let e = -Infinity;
  let n = -Infinity;
  for (const [lon, lat] of positions) {
    w = Math.min(w, lon);
    e = Math.max(e, lon);
    s = Math.min(s, lat);
    n = Math.max(n, lat);
  }
  return [[w, s], [e, n]];
}

function fitMapToPositions(positions) {
  if (!positions.length) return;
  map.fitBounds(positionsBox(positions), { padding: 80, maxZoom: 13 });
}

function showMissionRoute(waypoints, fit = false) {
  const data = missionRouteData(waypoints);
  const key = JSON.stringify(data);
  const source = map.getSource(MISSION_ROUTE_SOURCE);
  if (source) {
    if (key !== missionRouteShown) source.setData(data);
  } else {
    map.addSource(MISSION_ROUTE_SOURCE, { type: 'geojson', data });
    map.addLayer({
      id: 'mission-route-line',
      type: 'line',
      source: MISSION_ROUTE_SOURCE,
      filter: ['==', ['geometry-type'], 'LineString'],
      paint: { 'line-color': '#F59E0B', 'line-width': 3 },
    });
    map.addLayer({
      id: 'mission-route-points',
      type: 'circle',
      source: MISSION_ROUTE_SOURCE,
      filter: ['==', ['geometry-type'], 'Point'],
      paint: { 'circle-radius': 5, 'circle-color': '#F59E0B', 'circle-stroke-color': '#0F172A', 'circle-stroke-width': 1.5 },
    });
    map.addLayer({
      id: 'mission-route-labels',
      type: 'symbol',
      source: MISSION_ROUTE_SOURCE,
      filter: ['==', ['geometry-type'], 'Point'],
      layout: {
        'text-field': ['get', 'label'],
        'text-font': ['Open Sans Bold'],
        'text-size': 11,
        'text-offset': [0, 1.2],
        'text-allow-overlap': true,
      },
      paint: { 'text-color': '#FFFFFF', 'text-halo-color': '#0F172A', 'text-halo-width': 2 },
    });
  }
  missionRouteShown = key;
  if (fit) fitMapToPositions(validWaypoints(waypoints).map((w) => [w.longitude, w.latitude]));
}

function clearMissionRoute() {
  for (const id of MISSION_ROUTE_LAYERS) if (map.getLayer(id)) map.removeLayer(id);
  if (map.getSource(MISSION_ROUTE_SOURCE)) map.removeSource(MISSION_ROUTE_SOURCE);
  missionRouteShown = null;
}

function startMissionPick(message, onPoint, onDone) {
  stopMissionPick(false);
  missionPick = { onPoint, onDone };
  const banner = document.createElement('div');
  banner.id = 'mission-pick-banner';
  banner.className = 'fixed top-20 left-1/2 -translate-x-1/2 flex items-center gap-2 px-3 py-2 rounded bg-panel/95 ' +
    'border border-amber-500 text-xs';
  banner.style.zIndex = '2500';
  banner.innerHTML = '<span class="text-amber-300">' + escHtml(message) + '</span>' +
    '<button type="button" class="btn-primary px-2 py-1 rounded" data-on-click="finishMissionPick()">Terminer</button>';
  document.body.appendChild(banner);
  map.getCanvas().style.cursor = 'crosshair';
  revealMapOnMobile();
}

function stopMissionPick(notify) {
  const banner = document.getElementById('mission-pick-banner');
  if (banner) banner.remove();
  const pick = missionPick;
  if (!pick) return;
  missionPick = null;
  map.getCanvas().style.cursor = '';
  if (notify && pick.onDone) pick.onDone();
}

function finishMissionPick() {
  stopMissionPick(true);
}

map.on('click', (e) => {
  if (!missionPick || !missionPick.onPoint) return;
  missionPick.onPoint(e.lngLat.lat, e.lngLat.lng);
});

registerActions({ finishMissionPick });
