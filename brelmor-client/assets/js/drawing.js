// Making zones: the map clicks and pointer moves of a drawing in progress,
// the coordinate forms of the drawing window and the import of GeoJSON or
// coordinate lists. Every zone made here goes to saveZone (zones-store.js).
//
// Positions typed or imported are checked before they become a zone: a
// latitude beyond ±90 or a longitude beyond ±180 is refused with a message
// naming the field, the line or the feature, never drawn somewhere else.

const DRAW_PROMPTS = {
  circle: 'Cliquez sur la carte pour définir le CENTRE du cercle',
  rectangle: 'Cliquez sur la carte pour définir le PREMIER COIN du rectangle',
  polygon: 'Cliquez sur la carte pour poser les SOMMETS du polygone (au moins 3 points)',
};

// Two clicks closer than this on screen are one vertex: the two clicks of a
// double click must not leave a doubled corner.
const SAME_VERTEX_PIXELS = 4;

// Checking positions ----------------------------------------------------------

// The reason a latitude/longitude pair cannot be a position, or null.
function zonePositionProblem(lat, lon) {
  if (!Number.isFinite(lat) || !Number.isFinite(lon)) return 'coordonnée non numérique';
  if (lat < -90 || lat > 90) return 'latitude ' + lat + ' hors limites (-90 à 90)';
  if (lon < -180 || lon > 180) return 'longitude ' + lon + ' hors limites (-180 à 180)';
  return null;
}

// The decimal number at the start of an item, or null. A hemisphere letter
// right after it (S, W, or O for "ouest") makes it negative: 4.50W is -4.5,
// never the point at +4.5.
function leadingCoordinateValue(item) {
  const m = /^([+-]?(?:\d+(?:\.\d*)?|\.\d+))([NnSsEeWwOo]?)/.exec(item || '');
  if (!m) return null;
  const v = parseFloat(m[1]);
  return /[SsWwOo]/.test(m[2]) ? -Math.abs(v) : v;
}

// Latitude then longitude per line, separated by commas, semicolons or
// blanks. Lines without two leading numbers are skipped (headings, notes).
// A line such as "48,35 -4,65" is refused: its commas are decimal commas,
// and reading it as four numbers would put the point elsewhere.
function parseCoordinateLines(text) {
  const points = [];
  const errors = [];
  String(text || '')
    .split('\n')
    .forEach((raw, index) => {
      const line = raw.trim();
      if (!line) return;
      const where = 'Ligne ' + (index + 1) + ' (« ' + line + ' »)';
      const items = line.replace(/[,;]/g, ' ').split(/\s+/).filter(Boolean);
      if (line.includes(',') && !line.includes('.') && items.length === 4 && items.every((i) => leadingCoordinateValue(i) !== null)) {
        errors.push(where + ' : virgule décimale, écrivez les décimales avec un point (ex. 48.35, -4.65).');
        return;
      }
      const lat = leadingCoordinateValue(items[0]);
      const lon = leadingCoordinateValue(items[1]);
      if (lat === null || lon === null) return;
      const problem = zonePositionProblem(lat, lon);
      if (problem) errors.push(where + ' : ' + problem + '.');
      else points.push([lon, lat]);
    });
  return { points, errors };
}

// The outer ring of an imported polygon as [lon, lat] positions (altitudes
// and other members dropped), or the reason it is refused.
function importedRing(coordinates) {
  const ring = Array.isArray(coordinates) ? coordinates[0] : null;
  if (!Array.isArray(ring)) return { problem: 'coordonnées absentes' };
  const points = [];
  for (let k = 0; k < ring.length; k++) {
    const p = ring[k];
    const lon = Array.isArray(p) && typeof p[0] === 'number' ? p[0] : NaN;
    const lat = Array.isArray(p) && typeof p[1] === 'number' ? p[1] : NaN;
    const problem = zonePositionProblem(lat, lon);
    if (problem) return { problem: 'sommet ' + (k + 1) + ', ' + problem };
    points.push([lon, lat]);
  }
  if (points.length < 3) return { problem: 'moins de 3 sommets' };
  return { points };
}

function importTextOr(value, fallback) {
  return typeof value === 'string' && value.trim() !== '' ? value : fallback;
}

// The zones of an import text: GeoJSON (a FeatureCollection, a Feature or
// a bare Polygon) or else coordinate lines. `defaults` holds name,
// zone_type and color. Returns { zones, refused } where refused lists the
// French reason of each feature or line that was not imported.
function zonesFromImportText(text, defaults) {
  let json;
  let isJson = true;
  try {
    json = JSON.parse(text);
  } catch (_) {
    isJson = false;
  }
  const zones = [];
  const refused = [];
  const make = (name, props, points) =>
    newZone({
      name,
      zone_type: importTextOr(props && props.zone_type, defaults.zone_type),
      shape: 'polygon',
      color: importTextOr(props && props.color, defaults.color),
      points,
    });

  if (!isJson) {
    const { points, errors } = parseCoordinateLines(text);
    if (errors.length) return { zones, refused: errors };
    if (points.length >= 3) zones.push(make(defaults.name, null, points));
    return { zones, refused };
  }

  const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
  const takeFeature = (feature, name, label) => {
    const props = isObject(feature.properties) ? feature.properties : {};
    const ring = importedRing(feature.geometry.coordinates);
    if (ring.problem) refused.push(label + ' « ' + name + ' » refusé : ' + ring.problem + '.');
    else zones.push(make(name, props, ring.points));
  };

  if (isObject(json) && json.type === 'FeatureCollection' && Array.isArray(json.features)) {
    json.features.forEach((feature, i) => {
      const label = 'Objet ' + (i + 1);
      const geometry = isObject(feature) && isObject(feature.geometry) ? feature.geometry : null;
      if (!geometry || geometry.type !== 'Polygon') {
        refused.push(label + ' ignoré : géométrie ' + (geometry ? String(geometry.type) : 'absente') + ' non prise en charge (Polygon attendu).');
        return;
      }
      const props = isObject(feature.properties) ? feature.properties : {};
      const name = props.name !== undefined && props.name !== null && props.name !== '' ? String(props.name) : defaults.name + ' ' + (i + 1);
      takeFeature(feature, name, label);
    });
  } else if (isObject(json) && json.type === 'Feature' && isObject(json.geometry) && json.geometry.type === 'Polygon') {
    const props = isObject(json.properties) ? json.properties : {};
    const name = props.name !== undefined && props.name !== null && props.name !== '' ? String(props.name) : defaults.name;
    takeFeature(json, name, 'Objet 1');
  } else if (isObject(json) && json.type === 'Polygon' && Array.isArray(json.coordinates)) {
    takeFeature({ geometry: json, properties: {} }, defaults.name, 'Polygone');
  }
  return { zones, refused };
}

// Interactive drawing -----------------------------------------------------

function drawFieldValue(id) {
  const el = document.getElementById(id);
  return el ? el.value : '';
}

function setDrawPrompt(text) {
  const el = document.getElementById('draw-banner-text');
  if (el) el.textContent = text;
}

function showDrawFinishButton(shown) {
  const el = document.getElementById('draw-finish-btn');
  if (el) el.classList.toggle('hidden', !shown);
}

function setDrawPreview(feature) {
  const source = map.getSource('tactical-draw-preview');
  if (source) source.setData({ type: 'FeatureCollection', features: feature ? [feature] : [] });
}

function startDrawingAction(shape) {
  if (typeof measureState !== 'undefined' && measureState.active) toggleMeasureTool(false);
  drawingState = newDrawingState();
  drawingState.active = true;
  drawingState.shape = shape;
  drawingState.name = drawFieldValue('draw-free-name').trim() || 'Zone ' + shape;
  drawingState.zone_type = drawFieldValue('draw-free-type');
  drawingState.color = drawFieldValue('draw-free-color') || '#EF4444';
  drawingState.remarks = drawFieldValue('draw-free-remarks').trim();
  closeDrawModal();
  revealMapOnMobile();
  document.getElementById('draw-banner').classList.remove('hidden');
  showDrawFinishButton(false);
  map.getCanvas().style.cursor = 'crosshair';
  setDrawPrompt(DRAW_PROMPTS[shape] || DRAW_PROMPTS.polygon);
}

function cancelInteractiveDrawing() {
  drawingState.active = false;
  document.getElementById('draw-banner').classList.add('hidden');
  showDrawFinishButton(false);
  map.getCanvas().style.cursor = '';
  setDrawPreview(null);
}

function commitDrawnZone(members) {
  const s = drawingState;
  cancelInteractiveDrawing();
  return saveZone(
    newZone({ name: s.name, zone_type: s.zone_type, shape: s.shape, color: s.color, remarks: s.remarks || null, ...members }),
  );
}

function finishInteractiveDrawing() {
  if (!drawingState.active || drawingState.shape !== 'polygon') return;
  if (drawingState.points.length < 3) {
    alert('Le polygone nécessite au moins 3 sommets.');
    return;
  }
  return commitDrawnZone({ points: drawingState.points.slice() });
}

function onDrawingMapClick(e) {
  if (!drawingState.active) return;
  const { lng, lat } = e.lngLat;
  const s = drawingState;
  if (s.shape === 'circle') {
    if (s.step === 0) {
      s.center = [lat, lng];
      s.step = 1;
      setDrawPrompt('Déplacez la souris pour ajuster le rayon, puis cliquez pour valider le cercle');
      return;
    }
    const nm = Math.max(0.1, haversineDistanceMeters(s.center[0], s.center[1], lat, lng) / METERS_PER_NM);
    commitDrawnZone({ center_lat: s.center[0], center_lon: s.center[1], radius_nm: Math.round(nm * 100) / 100 });
    return;
  }
  if (s.shape === 'rectangle') {
    if (s.step === 0) {
      s.corner1 = [lat, lng];
      s.step = 1;
      setDrawPrompt('Cliquez sur le coin opposé pour valider le rectangle');
      return;
    }
    commitDrawnZone(rectangleFields(s.corner1[0], s.corner1[1], lat, lng));
    return;
  }
  const last = s.points[s.points.length - 1];
  if (last) {
    const a = map.project(last);
    const b = map.project([lng, lat]);
    if (Math.hypot(a.x - b.x, a.y - b.y) < SAME_VERTEX_PIXELS) return;
  }
  s.points.push([lng, lat]);
  setDrawPrompt('Sommet ' + s.points.length + " posé. Cliquez pour en ajouter d'autres ou terminez.");
  showDrawFinishButton(s.points.length >= 3);
}

function onDrawingMouseMove(e) {
  if (!drawingState.active || !map.getSource('tactical-draw-preview')) return;
  const { lng, lat } = e.lngLat;
  const s = drawingState;
  if (s.shape === 'circle' && s.step === 1) {
    const nm = haversineDistanceMeters(s.center[0], s.center[1], lat, lng) / METERS_PER_NM;
    setDrawPreview({ type: 'Feature', properties: {}, geometry: { type: 'Polygon', coordinates: buildCirclePolygon(s.center[0], s.center[1], nm) } });
  } else if (s.shape === 'rectangle' && s.step === 1) {
    const r = rectangleFields(s.corner1[0], s.corner1[1], lat, lng);
    setDrawPreview({ type: 'Feature', properties: {}, geometry: { type: 'Polygon', coordinates: [r.points] } });
  } else if (s.shape === 'polygon' && s.points.length >= 1) {
    const ring = [...s.points, [lng, lat]];
    if (ring.length >= 3) ring.push(ring[0]);
    const geometry = ring.length >= 4 ? { type: 'Polygon', coordinates: [ring] } : { type: 'LineString', coordinates: ring };
    setDrawPreview({ type: 'Feature', properties: {}, geometry });
  }
}

function onDrawingDoubleClick(e) {
  if (!drawingState.active || drawingState.shape !== 'polygon') return;
  // No zoom: the double click ends the polygon.
  e.preventDefault();
  finishInteractiveDrawing();
}

let drawingEventsBound = false;

function bindDrawingMapEvents() {
  if (drawingEventsBound) return;
  drawingEventsBound = true;
  map.on('click', onDrawingMapClick);
  map.on('mousemove', onDrawingMouseMove);
  map.on('dblclick', onDrawingDoubleClick);
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && drawingState.active) cancelInteractiveDrawing();
  });
}

// Coordinate entry ----------------------------------------------------------

function onCoordShapeTypeChange(shape) {
  for (const s of ['circle', 'rectangle', 'polygon']) {
    const form = document.getElementById('draw-form-' + s);
    if (form) form.classList.toggle('hidden', s !== shape);
  }
}

// A number typed in a field, or NaN when the field is empty or unreadable.
function drawTypedNumber(id) {
  const text = String(drawFieldValue(id)).trim();
  return text === '' ? NaN : Number(text);
}

// An out-of-range latitude or longitude, named by its field's label.
function coordRangeProblem(value, limit, label) {
  if (value < -limit || value > limit) return label + ' hors limites : ' + value + ' (entre -' + limit + ' et ' + limit + ').';
  return null;
}

const DRAW_RADIUS_UNITS = { nm: 1, km: 1 / 1.852, m: 1 / 1852 };

function readCircleForm() {
  const lat = drawTypedNumber('draw-coord-circle-lat');
  const lon = drawTypedNumber('draw-coord-circle-lon');
  let radius = drawTypedNumber('draw-coord-circle-radius');
  if (!Number.isFinite(radius) || radius === 0) radius = 5;
  if (!Number.isFinite(lat) || !Number.isFinite(lon) || radius < 0) {
    alert('Coordonnées ou rayon invalides.');
    return null;
  }
  const problem = coordRangeProblem(lat, 90, 'Latitude Centre') || coordRangeProblem(lon, 180, 'Longitude Centre');
  if (problem) {
    alert(problem);
    return null;
  }
  const factor = DRAW_RADIUS_UNITS[drawFieldValue('draw-coord-circle-unit')] || 1;
  return { center_lat: lat, center_lon: lon, radius_nm: Math.round(radius * factor * 100) / 100 };
}

function readRectangleForm() {
  const north = drawTypedNumber('draw-coord-rect-maxlat');
  const south = drawTypedNumber('draw-coord-rect-minlat');
  const west = drawTypedNumber('draw-coord-rect-minlon');
  const east = drawTypedNumber('draw-coord-rect-maxlon');
  if (![north, south, west, east].every(Number.isFinite) || south >= north || west >= east) {
    alert('Emprise rectangulaire invalide (vérifiez Nord > Sud et Est > Ouest).');
    return null;
  }
  const problem =
    coordRangeProblem(north, 90, 'Nord — Latitude Max') ||
    coordRangeProblem(south, 90, 'Sud — Latitude Min') ||
    coordRangeProblem(west, 180, 'Ouest — Longitude Min') ||
    coordRangeProblem(east, 180, 'Est — Longitude Max');
  if (problem) {
    alert(problem);
    return null;
  }
  return rectangleFields(south, west, north, east);
}

function readPolygonForm() {
  const { points, errors } = parseCoordinateLines(drawFieldValue('draw-coord-poly-points'));
  if (errors.length) {
    alert(errors.join('\n'));
    return null;
  }
  if (points.length < 3) {
    alert('Veuillez renseigner au moins 3 points valides (lat, lon).');
    return null;
  }
  return { points };
}

const DRAW_COORD_READERS = { circle: readCircleForm, rectangle: readRectangleForm, polygon: readPolygonForm };

function submitCoordinateZone() {
  const checked = document.querySelector('input[name="coord-shape-type"]:checked');
  const shape = checked && DRAW_COORD_READERS[checked.value] ? checked.value : 'circle';
  const members = DRAW_COORD_READERS[shape]();
  if (!members) return;
  const zone = newZone({
    name: drawFieldValue('draw-coord-name').trim() || 'Zone ' + shape,
    zone_type: drawFieldValue('draw-coord-type'),
    shape,
    color: drawFieldValue('draw-coord-color') || '#38BDF8',
    ...members,
  });
  closeDrawModal();
  return saveZone(zone);
}

// Import --------------------------------------------------------------------

async function onImportFileSelected(event) {
  const file = event && event.target && event.target.files && event.target.files[0];
  if (!file) return;
  let text;
  try {
    text = await file.text();
  } catch (e) {
    alert('Lecture du fichier impossible : ' + (e && e.message ? e.message : e));
    return;
  }
  document.getElementById('draw-import-text').value = text;
  document.getElementById('draw-import-name').value = file.name.replace(/\.[^.]*$/, '');
}

async function submitImportZone() {
  const text = drawFieldValue('draw-import-text').trim();
  if (!text) {
    alert('Veuillez saisir ou coller un contenu GeoJSON ou une liste de coordonnées.');
    return;
  }
  const defaults = {
    name: drawFieldValue('draw-import-name').trim() || 'Zone Importée',
    zone_type: drawFieldValue('draw-import-type'),
    color: drawFieldValue('draw-import-color') || '#F59E0B',
  };
  const { zones, refused } = zonesFromImportText(text, defaults);
  if (zones.length === 0) {
    const head = 'Impossible de décoder les données de zone. Format GeoJSON ou liste de coordonnées attendu.';
    alert(refused.length ? head + '\n' + refused.join('\n') : head);
    return;
  }
  for (const zone of zones) await saveZone(zone);
  const report = zones.length + ' zone(s) importée(s) avec succès.';
  alert(refused.length ? report + '\n' + refused.length + ' refusée(s) :\n' + refused.join('\n') : report);
  closeDrawModal();
}

registerActions({
  startDrawingAction,
  finishInteractiveDrawing,
  cancelInteractiveDrawing,
  submitCoordinateZone,
  onCoordShapeTypeChange,
  onImportFileSelected,
  submitImportZone,
});
