// The shared state of the page: every module reads these freely; the module
// named beside each writes it. Also runs the header's UTC clock.

let currentView = 'map';
let config = {};
let ownship = { position: { latitude: 48.35, longitude: -4.55 }, speed_knots: null, course_deg: null };
let tracks = {};
let clients = {};
let messages = [];
let mapMarkers = {};
let infraMarkers = [];
let showTrails = true;
let selectedChatChannel = 'GENERAL';

// Origin of positions entered by bearing and distance.
function radarOriginPosition() {
  return ownship.position;
}

function updateClock() {
  const el = document.getElementById('clock');
  if (!el) return;
  // "Wed, 16 Dec 2026 09:05:07 GMT": characters 17 to 24 are the time.
  el.textContent = new Date().toUTCString().substring(17, 25) + ' UTC';
}

updateClock();
setInterval(updateClock, 1000);
