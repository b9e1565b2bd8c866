// Zone records as map geometry: identifiers, great-circle points and
// distances on a sphere, closed polygon rings and the GeoJSON feature of a
// zone. Shared by the tactical zones, the mission zone and the merge
// candidates of the settings panel. No state, no page, no server: it also
// runs outside the browser.
//
// Every position here is [longitude, latitude], GeoJSON order; a zone's
// `points` are written and read in that order by every module of the page.

const EARTH_RADIUS_METERS = 6371000;
const METERS_PER_NM = 1852;
const DEFAULT_ZONE_COLOR = '#EF4444';

const geoRadians = (deg) => (deg * Math.PI) / 180;
const geoDegrees = (rad) => (rad * 180) / Math.PI;

// The prefix and seven upper-case base-36 characters of a random fraction
// (fewer in the rare case its base-36 text is shorter).
function randomId(prefix) {
  return prefix + Math.random().toString(36).substring(2, 9).toUpperCase();
}

// The point reached from (lat, lon) after distMeters on the true bearing,
// as [lon, lat]. The longitude is left as computed, even beyond ±180: the
// map draws a ring across the antimeridian only if it stays continuous.
function geoDestination(lat, lon, distMeters, bearingDeg) {
  const phi1 = geoRadians(lat);
  const lambda1 = geoRadians(lon);
  const theta = geoRadians(bearingDeg);
  const delta = distMeters / EARTH_RADIUS_METERS;
  const phi2 = Math.asin(Math.sin(phi1) * Math.cos(delta) + Math.cos(phi1) * Math.sin(delta) * Math.cos(theta));
  const lambda2 =
    lambda1 +
    Math.atan2(Math.sin(theta) * Math.sin(delta) * Math.cos(phi1), Math.cos(delta) - Math.sin(phi1) * Math.sin(phi2));
  return [geoDegrees(lambda2), geoDegrees(phi2)];
}

function haversineDistanceMeters(lat1, lon1, lat2, lon2) {
  const dPhi = geoRadians(lat2 - lat1);
  const dLambda = geoRadians(lon2 - lon1);
  const a =
    Math.sin(dPhi / 2) ** 2 + Math.cos(geoRadians(lat1)) * Math.cos(geoRadians(lat2)) * Math.sin(dLambda / 2) ** 2;
  return EARTH_RADIUS_METERS * 2 * Math.atan2(Math.sqrt(a), Math.sqrt(1 - a));
}

// One closed ring of `steps` points around the centre, starting due north
// and going clockwise, the first point repeated at the end.
function buildCirclePolygon(lat, lon, radiusNm, steps = 64) {
  const meters = radiusNm * METERS_PER_NM;
  const ring = [];
  for (let i = 0; i < steps; i++) ring.push(geoDestination(lat, lon, meters, (i * 360) / steps));
  ring.push(ring[0]);
  return [ring];
}

function buildRectanglePolygon(minLat, minLon, maxLat, maxLon) {
  return [
    [
      [minLon, minLat],
      [maxLon, minLat],
      [maxLon, maxLat],
      [minLon, maxLat],
      [minLon, minLat],
    ],
  ];
}

// 0 is a value: only null and absent members are missing.
function zoneHasValue(v) {
  return v !== null && v !== undefined;
}

function isFiniteCoordinate(v) {
  return typeof v === 'number' && Number.isFinite(v);
}

// A ring the map can take: every position holds a finite longitude and
// latitude. A zone from the server with a broken ring is left undrawn
// rather than breaking the layer for every other zone.
function isUsableZoneRing(ring) {
  return ring.every((p) => Array.isArray(p) && isFiniteCoordinate(p[0]) && isFiniteCoordinate(p[1]));
}

function zoneRing(z) {
  if (z.shape === 'circle' && zoneHasValue(z.center_lat) && zoneHasValue(z.center_lon) && zoneHasValue(z.radius_nm)) {
    return buildCirclePolygon(Number(z.center_lat), Number(z.center_lon), Number(z.radius_nm))[0];
  }
  if (z.shape === 'rectangle' && [z.min_lat, z.min_lon, z.max_lat, z.max_lon].every(zoneHasValue)) {
    return buildRectanglePolygon(Number(z.min_lat), Number(z.min_lon), Number(z.max_lat), Number(z.max_lon))[0];
  }
  if (Array.isArray(z.points) && z.points.length >= 3) {
    const ring = z.points.slice();
    const first = ring[0];
    const last = ring[ring.length - 1];
    if (Array.isArray(first) && Array.isArray(last) && (first[0] !== last[0] || first[1] !== last[1])) {
      ring.push(first);
    }
    return ring;
  }
  return null;
}

// The zone as a GeoJSON polygon feature for the map, or null when it has no
// geometry that can be drawn.
function zoneToGeoJSONFeature(z) {
  if (!z || typeof z !== 'object') return null;
  const ring = zoneRing(z);
  if (!ring || !isUsableZoneRing(ring)) return null;
  return {
    type: 'Feature',
    id: z.id,
    geometry: { type: 'Polygon', coordinates: [ring] },
    properties: {
      id: z.id,
      name: z.name,
      zone_type: z.zone_type,
      color: z.color || DEFAULT_ZONE_COLOR,
      remarks: z.remarks || '',
      shape: z.shape,
      // A radius of 0 is a radius: only a missing one is null.
      radius_nm: zoneHasValue(z.radius_nm) ? z.radius_nm : null,
    },
  };
}

// A new zone record; the given members come last and so win, id included.
function newZone(fields) {
  return { id: randomId('ZONE-'), created_at: new Date().toISOString(), ...fields };
}

// The rectangle members of two opposite corners given in any order.
function rectangleFields(lat1, lon1, lat2, lon2) {
  const min_lat = Math.min(lat1, lat2);
  const max_lat = Math.max(lat1, lat2);
  const min_lon = Math.min(lon1, lon2);
  const max_lon = Math.max(lon1, lon2);
  return { min_lat, min_lon, max_lat, max_lon, points: buildRectanglePolygon(min_lat, min_lon, max_lat, max_lon)[0] };
}
