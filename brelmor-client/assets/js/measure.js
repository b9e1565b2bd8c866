// The ruler of the map: two points clicked (or a track and a point) give the
// great-circle distance in nautical miles and kilometres and the true
// bearing both ways. The second point follows the pointer until it is
// clicked. Escape leaves the tool.

// Distances and METERS_PER_NM come from zone-geometry.js, loaded before any
// measurement can start.

let measureState = { active: false, step: 0, p1: null, p2: null, label1: null };

function measureDistanceMeters(lat1, lon1, lat2, lon2) {
  return haversineDistanceMeters(lat1, lon1, lat2, lon2);
}

function measureBearingDeg(lat1, lon1, lat2, lon2) {
  const rad = Math.PI / 180;
  const phi1 = lat1 * rad;
  const phi2 = lat2 * rad;
  const dLambda = (lon2 - lon1) * rad;
  const y = Math.sin(dLambda) * Math.cos(phi2);
  const x = Math.cos(phi1) * Math.sin(phi2) - Math.sin(phi1) * Math.cos(phi2) * Math.cos(dLambda);
  return (Math.atan2(y, x) / rad + 360) % 360;
}

function formatMeasureValue(v) {
  return v >= 10 ? v.toFixed(1) : v.toFixed(2);
}

function formatBearing(deg) {
  return String(Math.round(deg)).padStart(3, '0') + '°';
}

// Adds the ruler's source and layers; before the map's style has loaded the
// map refuses them, and they are added on its load event instead.
function ensureMeasureLayers() {
  try {
    addMeasureLayers();
  } catch (e) {
    whenMapLoaded(addMeasureLayers);
  }
}

function addMeasureLayers() {
  if (!map.getSource('measure-source')) {
    map.addSource('measure-source', { type: 'geojson', data: { type: 'FeatureCollection', features: [] } });
  }
  if (!map.getLayer('measure-line')) {
    map.addLayer({
      id: 'measure-line',
      type: 'line',
      source: 'measure-source',
      filter: ['==', ['geometry-type'], 'LineString'],
      paint: { 'line-color': '#00D2FF', 'line-width': 2.5, 'line-dasharray': [2, 2] },
    });
  }
  if (!map.getLayer('measure-points')) {
    map.addLayer({
      id: 'measure-points',
      type: 'circle',
      source: 'measure-source',
      filter: ['==', ['geometry-type'], 'Point'],
      paint: { 'circle-radius': 5, 'circle-color': '#00D2FF', 'circle-stroke-color': '#FFFFFF', 'circle-stroke-width': 2 },
    });
  }
}

function drawMeasure(p1, p2) {
  const source = map.getSource('measure-source');
  if (!source) return;
  const features = [];
  if (p1) features.push({ type: 'Feature', properties: {}, geometry: { type: 'Point', coordinates: p1 } });
  if (p2) features.push({ type: 'Feature', properties: {}, geometry: { type: 'Point', coordinates: p2 } });
  if (p1 && p2) features.push({ type: 'Feature', properties: {}, geometry: { type: 'LineString', coordinates: [p1, p2] } });
  source.setData({ type: 'FeatureCollection', features });
}

function showMeasureFigures(p1, p2) {
  const meters = measureDistanceMeters(p1[1], p1[0], p2[1], p2[0]);
  const bearing = measureBearingDeg(p1[1], p1[0], p2[1], p2[0]);
  document.getElementById('measure-values').classList.remove('hidden');
  document.getElementById('measure-dist-nm').textContent = formatMeasureValue(meters / METERS_PER_NM) + ' NM';
  document.getElementById('measure-dist-km').textContent = '(' + formatMeasureValue(meters / 1000) + ' km)';
  document.getElementById('measure-azimuth').textContent = formatBearing(bearing);
  document.getElementById('measure-azimuth-rev').textContent = formatBearing((bearing + 180) % 360);
}

function setMeasureStep(text) {
  document.getElementById('measure-step-text').textContent = text;
}

function resetMeasurePoints() {
  measureState.step = 0;
  measureState.p1 = null;
  measureState.p2 = null;
  measureState.label1 = null;
  drawMeasure(null, null);
  setMeasureStep('Cliquez le point de départ (ou une piste)');
  document.getElementById('measure-values').classList.add('hidden');
  document.getElementById('measure-reset-btn').classList.add('hidden');
}

function toggleMeasureTool(force) {
  const on = typeof force === 'boolean' ? force : !measureState.active;
  const button = document.getElementById('btn-measure');
  if (on) {
    ensureMeasureLayers();
    measureState.active = true;
    resetMeasurePoints();
    button.classList.remove('btn-outline');
    button.classList.add('btn-primary');
    document.getElementById('measure-banner').classList.remove('hidden');
    map.getCanvas().style.cursor = 'crosshair';
  } else {
    measureState.active = false;
    resetMeasurePoints();
    button.classList.remove('btn-primary');
    button.classList.add('btn-outline');
    document.getElementById('measure-banner').classList.add('hidden');
    map.getCanvas().style.cursor = '';
  }
}

function onMeasureMapClick(lngLat) {
  if (!measureState.active) return;
  const point = [lngLat.lng, lngLat.lat];
  if (measureState.step === 2) resetMeasurePoints();
  if (measureState.step === 0) {
    measureState.p1 = point;
    measureState.step = 1;
    setMeasureStep('Point 1 fixé → Cliquez le point d\'arrivée');
    drawMeasure(point, null);
    return;
  }
  measureState.p2 = point;
  measureState.step = 2;
  drawMeasure(measureState.p1, point);
  showMeasureFigures(measureState.p1, point);
  setMeasureStep('Mesure effectuée');
  document.getElementById('measure-reset-btn').classList.remove('hidden');
}

function onMeasureMouseMove(lngLat) {
  if (!measureState.active || measureState.step !== 1 || !measureState.p1) return;
  const point = [lngLat.lng, lngLat.lat];
  drawMeasure(measureState.p1, point);
  showMeasureFigures(measureState.p1, point);
}

function startMeasureFromTrack(id) {
  const t = tracks[id];
  if (!t || !t.position) return;
  if (!measureState.active) toggleMeasureTool(true);
  measureState.p1 = [t.position.longitude, t.position.latitude];
  measureState.p2 = null;
  measureState.label1 = t.label;
  measureState.step = 1;
  setMeasureStep('Origine : ' + (t.label || '') + ' → Cliquez la cible ou le 2e point');
  drawMeasure(measureState.p1, null);
  revealMapOnMobile();
}

document.addEventListener('DOMContentLoaded', () => {
  map.on('click', (e) => onMeasureMapClick(e.lngLat));
  map.on('mousemove', (e) => onMeasureMouseMove(e.lngLat));
});

document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape' && measureState.active) toggleMeasureTool(false);
});

registerActions({ toggleMeasureTool, resetMeasurePoints, startMeasureFromTrack });
