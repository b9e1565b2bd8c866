// Position of a new track entered as a bearing and a distance from the own
// unit, as a radar operator reads it.

const RADAR_EARTH_RADIUS_NM = 3440.065;

// The point `distanceNm` away from `origin` ({ latitude, longitude }) along
// the true bearing `bearingDeg`, on a sphere; longitude within -180..180.
function destinationPoint(origin, bearingDeg, distanceNm) {
  const rad = Math.PI / 180;
  const phi1 = origin.latitude * rad;
  const lambda1 = origin.longitude * rad;
  const theta = bearingDeg * rad;
  const delta = distanceNm / RADAR_EARTH_RADIUS_NM;
  const phi2 = Math.asin(Math.sin(phi1) * Math.cos(delta) + Math.cos(phi1) * Math.sin(delta) * Math.cos(theta));
  const lambda2 =
    lambda1 +
    Math.atan2(Math.sin(theta) * Math.sin(delta) * Math.cos(phi1), Math.cos(delta) - Math.sin(phi1) * Math.sin(phi2));
  return { latitude: phi2 / rad, longitude: ((lambda2 / rad + 540) % 360) - 180 };
}

function setRadarStatus(text) {
  document.getElementById('trk-radar-status').textContent = text;
}

function applyRadarOffset() {
  const origin = radarOriginPosition();
  if (!origin || !Number.isFinite(origin.latitude) || !Number.isFinite(origin.longitude)) {
    setRadarStatus('Aucune position d\'unité : connectez-vous avec une unité.');
    return;
  }
  const bearing = parseFloat(document.getElementById('trk-radar-az').value);
  const distance = parseFloat(document.getElementById('trk-radar-dist').value);
  if (!Number.isFinite(bearing) || !Number.isFinite(distance) || distance <= 0) {
    setRadarStatus('Azimut (0-360°) et distance (> 0 NM) requis.');
    return;
  }
  const reduced = ((bearing % 360) + 360) % 360;
  const p = destinationPoint(origin, reduced, distance);
  document.getElementById('trk-lat').value = p.latitude.toFixed(6);
  document.getElementById('trk-lon').value = p.longitude.toFixed(6);
  setRadarStatus('Position calculée depuis votre unité.');
}

registerActions({ applyRadarOffset });
