// The readers of typed and imported zones (drawing.js) run in Node:
// coordinate lines, GeoJSON features, and the refusals of positions that
// are out of range or ambiguous.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageScripts, plain } from './lib/page-script.mjs';

const page = loadPageScripts(['zone-geometry.js', 'drawing.js'], { registerActions: () => {} });
const defaults = { name: 'Zone Importée', zone_type: 'surveillance', color: '#F59E0B' };

// [text, points as [lon, lat], refusals matching]
const lineCases = [
  ['48.35 -4.65\n48.38,-4.60\n48.36N; -4.50', [[-4.65, 48.35], [-4.6, 48.38], [-4.5, 48.36]], []],
  ['N48.35 W4.65', [], []],
  ['lat,lon\n\n  48.35, -4.65  \n# note\n48.4 -4.7', [[-4.65, 48.35], [-4.7, 48.4]], []],
  ['48.35N 4.65W\n33.5S 18.25E\n48.1 4.2O', [[-4.65, 48.35], [18.25, -33.5], [-4.2, 48.1]], []],
  ['48.35,-4.65,12', [[-4.65, 48.35]], []],
  ['48,-4', [[-4, 48]], []],
  ['0 0\n-90 180', [[0, 0], [180, -90]], []],
  ['48.35 -4.65\n48,35 -4,65', [[-4.65, 48.35]], [/^Ligne 2 \(« 48,35 -4,65 »\) : virgule décimale/]],
  ['48,35;-4,65', [], [/^Ligne 1 .* virgule décimale/]],
  ['95 -4.6\n48.3 -190', [], [/^Ligne 1 .* latitude 95 hors limites/, /^Ligne 2 .* longitude -190 hors limites/]],
];

test('coordinate lines: latitude first, longitude first in the point, refusals by line', () => {
  for (const [text, points, refusals] of lineCases) {
    const got = plain(page.parseCoordinateLines(text));
    assert.deepEqual(got.points, points, text);
    assert.equal(got.errors.length, refusals.length, `${text}: ${got.errors.join(' | ')}`);
    refusals.forEach((re, i) => assert.match(got.errors[i], re, text));
  }
});

const square = (lon, lat, alt) =>
  [[lon, lat], [lon + 0.1, lat], [lon + 0.1, lat + 0.1], [lon, lat + 0.1], [lon, lat]].map((p) => (alt === undefined ? p : [...p, alt]));
const polygon = (ring) => ({ type: 'Polygon', coordinates: [ring, [[0, 0], [0, 1], [1, 1], [0, 0]]] });

function importOf(value) {
  return plain(page.zonesFromImportText(typeof value === 'string' ? value : JSON.stringify(value), defaults));
}

test('GeoJSON import: collections, features and bare polygons', () => {
  const collection = importOf({
    type: 'FeatureCollection',
    features: [
      { type: 'Feature', geometry: { type: 'Point', coordinates: [-4.5, 48.3] }, properties: {} },
      { type: 'Feature', geometry: polygon(square(-4.5, 48.3)), properties: {} },
      { type: 'Feature', geometry: polygon(square(-4.7, 48.2)), properties: { name: 'Alpha', zone_type: 'hazard', color: '#22C55E', remarks: 'x' } },
    ],
  });
  assert.deepEqual(collection.zones.map((z) => [z.name, z.zone_type, z.color, z.shape]), [
    ['Zone Importée 2', 'surveillance', '#F59E0B', 'polygon'],
    ['Alpha', 'hazard', '#22C55E', 'polygon'],
  ]);
  assert.deepEqual(collection.zones[0].points, square(-4.5, 48.3), 'outer ring only, as given');
  for (const z of collection.zones) {
    assert.match(z.id, /^ZONE-/);
    assert.ok(z.created_at);
    assert.equal(z.remarks, undefined);
  }
  assert.equal(collection.refused.length, 1);
  assert.match(collection.refused[0], /^Objet 1 ignoré : géométrie Point/);

  const feature = importOf({ type: 'Feature', geometry: polygon(square(-4.5, 48.3)), properties: { name: 'Bravo' } });
  assert.deepEqual(feature.zones.map((z) => z.name), ['Bravo']);
  const bare = importOf(polygon(square(-4.5, 48.3)));
  assert.deepEqual(bare.zones.map((z) => [z.name, z.color]), [['Zone Importée', '#F59E0B']]);
});

test('GeoJSON import: altitudes dropped, positions checked, a refused feature reported and not imported', () => {
  const withAltitudes = importOf({ type: 'Feature', geometry: polygon(square(-4.5, 48.3, 25)), properties: { name: 'Haute' } });
  assert.deepEqual(withAltitudes.zones[0].points, square(-4.5, 48.3), 'longitude and latitude only');

  const mixed = importOf({
    type: 'FeatureCollection',
    features: [
      { type: 'Feature', geometry: polygon([[-4.5, 48.3], [-4.4, 95], [-4.4, 48.4], [-4.5, 48.3]]), properties: { name: 'Nord' } },
      { type: 'Feature', geometry: polygon(square(-4.5, 48.3)), properties: { name: 'Bonne' } },
      { type: 'Feature', geometry: polygon([[-4.5, 48.3], ['x', 48.3], [-4.4, 48.4]]), properties: { name: 'Texte' } },
      { type: 'Feature', geometry: polygon([[-4.5, 48.3], [-4.4, 48.3]]), properties: { name: 'Courte' } },
      { type: 'Feature', geometry: polygon([[200, 48.3], [-4.4, 48.3], [-4.4, 48.4]]), properties: {} },
      { type: 'Feature', geometry: { type: 'Polygon' }, properties: { name: 'Vide' } },
    ],
  });
  assert.deepEqual(mixed.zones.map((z) => z.name), ['Bonne']);
  assert.deepEqual(mixed.refused, [
    'Objet 1 « Nord » refusé : sommet 2, latitude 95 hors limites (-90 à 90).',
    'Objet 3 « Texte » refusé : sommet 2, coordonnée non numérique.',
    'Objet 4 « Courte » refusé : moins de 3 sommets.',
    'Objet 5 « Zone Importée 5 » refusé : sommet 1, longitude 200 hors limites (-180 à 180).',
    'Objet 6 « Vide » refusé : coordonnées absentes.',
  ]);
});

test('import text that is no zone: nothing, or the refused lines', () => {
  for (const text of [
    JSON.stringify({ type: 'MultiPolygon', coordinates: [[square(-4.5, 48.3)]] }),
    JSON.stringify([1, 2, 3]),
    '48.35',
    'deux lignes\nsans nombres',
    '48.35 -4.65\n48.38 -4.60',
  ]) {
    const got = importOf(text);
    assert.deepEqual(got, { zones: [], refused: [] }, text);
  }
  const lines = importOf('48.35 -4.65\n48.38 -4.60\n48.36 -4.50');
  assert.equal(lines.zones.length, 1);
  assert.deepEqual(lines.zones[0].points, [[-4.65, 48.35], [-4.6, 48.38], [-4.5, 48.36]]);
  assert.equal(lines.zones[0].name, 'Zone Importée');
  const refusedLines = importOf('48.35 -4.65\n95 -4.60\n48.36 -4.50\n48.30 -4.55');
  assert.equal(refusedLines.zones.length, 0, 'one bad line refuses the list: the polygon would not be the one meant');
  assert.match(refusedLines.refused[0], /^Ligne 2 .* latitude 95 hors limites/);
});

test('the export of features imports back with the same names, types and colours', () => {
  const zones = [
    { id: 'ZONE-A', name: 'Cercle', zone_type: 'search', shape: 'circle', color: '#22C55E', center_lat: 48.3, center_lon: -4.5, radius_nm: 2 },
    { id: 'ZONE-B', name: 'Rect', zone_type: 'exercise', shape: 'rectangle', color: '#3B82F6', ...plain(page.rectangleFields(48.2, -4.8, 48.3, -4.6)) },
    { id: 'ZONE-C', name: 'Poly', zone_type: 'hazard', shape: 'polygon', points: [[-4.5, 48.1], [-4.4, 48.1], [-4.4, 48.2]] },
  ];
  const text = JSON.stringify({ type: 'FeatureCollection', features: zones.map((z) => page.zoneToGeoJSONFeature(z)) }, null, 2);
  const back = importOf(text);
  assert.deepEqual(back.refused, []);
  assert.deepEqual(back.zones.map((z) => [z.name, z.zone_type, z.color]), [
    ['Cercle', 'search', '#22C55E'],
    ['Rect', 'exercise', '#3B82F6'],
    ['Poly', 'hazard', '#EF4444'],
  ]);
});
