// The zone geometry of the page (zone-geometry.js) run in Node: rings,
// features, rectangle members, identifiers and the sphere's distances.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageScripts, plain } from './lib/page-script.mjs';

const g = loadPageScripts(['zone-geometry.js']);

const close = (a, b, eps = 1e-9) => Math.abs(a - b) <= eps;

// [case, zone, what the feature must be: null, or a check of it]
const featureCases = [
  ['circle of radius 0: 65 identical positions, still a feature',
    { id: 'Z0', shape: 'circle', center_lat: 48.3, center_lon: -4.5, radius_nm: 0 },
    (f) => {
      const ring = f.geometry.coordinates[0];
      assert.equal(ring.length, 65);
      for (const p of ring) assert.ok(close(p[0], -4.5) && close(p[1], 48.3), JSON.stringify(p));
      assert.equal(f.properties.radius_nm, 0, 'a radius of 0 is a radius');
    }],
  ['circle: 64 steps from due north, clockwise, closed',
    { id: 'Z1', shape: 'circle', center_lat: 48, center_lon: -4, radius_nm: 10, name: 'C', zone_type: 'search' },
    (f) => {
      const ring = f.geometry.coordinates[0];
      assert.equal(ring.length, 65);
      assert.deepEqual(ring[64], ring[0]);
      assert.ok(close(ring[0][0], -4) && ring[0][1] > 48, 'first point north of the centre');
      assert.ok(ring[16][0] > -4 && close(ring[16][1], 48, 0.01), 'quarter way round: east');
      assert.ok(close(g.haversineDistanceMeters(48, -4, ring[0][1], ring[0][0]), 18520, 1e-6));
      assert.equal(f.properties.radius_nm, 10);
    }],
  ['circle with its centre at latitude 0 and longitude 0',
    { id: 'Z2', shape: 'circle', center_lat: 0, center_lon: 0, radius_nm: 1 },
    (f) => assert.equal(f.geometry.coordinates[0].length, 65)],
  ['circle without a radius but with 3 points: drawn from its points',
    { id: 'Z3', shape: 'circle', center_lat: 48, center_lon: -4, points: [[0, 0], [1, 0], [1, 1]] },
    (f) => assert.deepEqual(f.geometry.coordinates[0], [[0, 0], [1, 0], [1, 1], [0, 0]])],
  ['circle near the antimeridian: longitudes beyond 180 passed as they are',
    { id: 'Z4', shape: 'circle', center_lat: 10, center_lon: 179.9, radius_nm: 30 },
    (f) => assert.ok(f.geometry.coordinates[0].some((p) => p[0] > 180))],
  ['rectangle: the ring of its bounds',
    { id: 'Z5', shape: 'rectangle', min_lat: 48.3, min_lon: -4.8, max_lat: 48.4, max_lon: -4.5 },
    (f) => assert.deepEqual(f.geometry.coordinates, [[[-4.8, 48.3], [-4.5, 48.3], [-4.5, 48.4], [-4.8, 48.4], [-4.8, 48.3]]])],
  ['rectangle with a bound at 0 is whole',
    { id: 'Z6', shape: 'rectangle', min_lat: 0, min_lon: -1, max_lat: 1, max_lon: 0 },
    (f) => assert.deepEqual(f.geometry.coordinates[0][0], [-1, 0])],
  ['rectangle with a missing bound and 2 points: nothing to draw',
    { id: 'Z7', shape: 'rectangle', min_lat: 48.3, min_lon: -4.8, max_lat: null, max_lon: -4.5, points: [[0, 0], [1, 1]] },
    null],
  ['rectangle with a missing bound but its 5 points: drawn from the points',
    { id: 'Z8', shape: 'rectangle', min_lat: 48.3, points: [[-4.8, 48.3], [-4.5, 48.3], [-4.5, 48.4], [-4.8, 48.4], [-4.8, 48.3]] },
    (f) => assert.equal(f.geometry.coordinates[0].length, 5, 'already closed: not closed twice')],
  ['polygon of 2 points: nothing to draw', { id: 'Z9', shape: 'polygon', points: [[0, 0], [1, 1]] }, null],
  ['polygon without points: nothing to draw', { id: 'Z10', shape: 'polygon' }, null],
  ['polygon left open: one closing position, in the feature only',
    { id: 'Z11', shape: 'polygon', points: [[-4.6, 48.3], [-4.5, 48.3], [-4.5, 48.4]] },
    (f, z) => {
      assert.deepEqual(f.geometry.coordinates[0], [[-4.6, 48.3], [-4.5, 48.3], [-4.5, 48.4], [-4.6, 48.3]]);
      assert.equal(z.points.length, 3, 'the zone keeps its points');
    }],
  ['polygon whose last point differs from the first in latitude only',
    { id: 'Z12', shape: 'polygon', points: [[1, 1], [2, 1], [2, 2], [1, 2]] },
    (f) => assert.equal(f.geometry.coordinates[0].length, 5)],
  ['polygon with a position that is not a number: not drawn',
    { id: 'Z13', shape: 'polygon', points: [[1, 1], [2, 'x'], [2, 2]] }, null],
  ['circle whose centre is text: not drawn',
    { id: 'Z14', shape: 'circle', center_lat: 'abc', center_lon: -4, radius_nm: 1 }, null],
  ['unknown shape with 3 points: drawn from the points',
    { id: 'Z15', shape: 'ellipse', points: [[0, 0], [1, 0], [1, 1]] },
    (f) => assert.equal(f.properties.shape, 'ellipse')],
];

test('the feature of a zone, case by case', () => {
  for (const [name, zone, check] of featureCases) {
    const f = plain(g.zoneToGeoJSONFeature(zone));
    if (check === null) {
      assert.equal(f, null, name);
      continue;
    }
    assert.ok(f, name);
    assert.equal(f.type, 'Feature', name);
    assert.equal(f.id, zone.id, name);
    assert.equal(f.geometry.type, 'Polygon', name);
    check(f, zone);
  }
  assert.equal(g.zoneToGeoJSONFeature(null), null);
});

test('feature properties: colour and remarks default, the others as stored', () => {
  const bare = plain(g.zoneToGeoJSONFeature({ id: 'A', name: 'Alpha', zone_type: 'hazard', shape: 'polygon', points: [[0, 0], [1, 0], [1, 1]] }));
  assert.deepEqual(bare.properties, { id: 'A', name: 'Alpha', zone_type: 'hazard', color: '#EF4444', remarks: '', shape: 'polygon', radius_nm: null });
  const full = plain(g.zoneToGeoJSONFeature({
    id: 'B', name: 'Bravo', zone_type: 'exclusion', shape: 'circle', color: '#38BDF8', remarks: 'Tir réel',
    center_lat: 48, center_lon: -4, radius_nm: 2.5,
  }));
  assert.deepEqual(full.properties, { id: 'B', name: 'Bravo', zone_type: 'exclusion', color: '#38BDF8', remarks: 'Tir réel', shape: 'circle', radius_nm: 2.5 });
  const emptyColour = plain(g.zoneToGeoJSONFeature({ id: 'C', shape: 'polygon', color: '', points: [[0, 0], [1, 0], [1, 1]] }));
  assert.equal(emptyColour.properties.color, '#EF4444');
});

test('rectangle members of two corners in any order', () => {
  const want = {
    min_lat: 48.3, min_lon: -4.8, max_lat: 48.4, max_lon: -4.5,
    points: [[-4.8, 48.3], [-4.5, 48.3], [-4.5, 48.4], [-4.8, 48.4], [-4.8, 48.3]],
  };
  for (const corners of [[48.4, -4.5, 48.3, -4.8], [48.3, -4.8, 48.4, -4.5], [48.3, -4.5, 48.4, -4.8]]) {
    assert.deepEqual(plain(g.rectangleFields(...corners)), want, corners.join(' '));
  }
  assert.deepEqual(plain(g.buildRectanglePolygon(48.3, -4.8, 48.4, -4.5)), [want.points]);
});

test('identifiers and new zones', () => {
  for (let i = 0; i < 50; i++) assert.match(g.randomId('ZONE-'), /^ZONE-[0-9A-Z]{1,7}$/);
  const seeded = loadPageScripts(['zone-geometry.js'], { Math: Object.assign(Object.create(Math), { random: () => 0.123456789 }) });
  assert.equal(seeded.randomId('TRK-'), 'TRK-' + (0.123456789).toString(36).substring(2, 9).toUpperCase());

  const z = plain(g.newZone({ name: 'N', shape: 'polygon' }));
  assert.match(z.id, /^ZONE-/);
  assert.match(z.created_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.equal(z.name, 'N');
  const kept = plain(g.newZone({ id: 'ZONE-KEEP', created_at: '2026-01-01T00:00:00.000Z' }));
  assert.equal(kept.id, 'ZONE-KEEP');
  assert.equal(kept.created_at, '2026-01-01T00:00:00.000Z');
});

test('distances and destinations on the 6,371 km sphere', () => {
  // One minute of arc along a meridian is 1,853.25 m on this sphere.
  assert.ok(close(g.haversineDistanceMeters(48, -4, 48 + 1 / 60, -4), (6371000 * Math.PI) / (180 * 60), 1e-6));
  assert.equal(g.haversineDistanceMeters(48.3, -4.5, 48.3, -4.5), 0);
  assert.ok(close(g.haversineDistanceMeters(0, 0, 0, 180), Math.PI * 6371000, 1e-3));
  const [lon, lat] = g.geoDestination(48.3, -4.5, 10000, 90);
  assert.ok(lat < 48.3 && lat > 48.29, 'east along a great circle drifts south');
  assert.ok(close(g.haversineDistanceMeters(48.3, -4.5, lat, lon), 10000, 1e-6));
  assert.deepEqual(plain(g.geoDestination(10, 20, 0, 123).map((v) => +v.toFixed(12))), [20, 10]);
});
