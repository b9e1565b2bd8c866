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

// The page's writes to one list that it also reads back from a server
// (zones, missions, landmarks, tracks). A read that began before one of
// these writes was answered may bring the list as it stood before the
// write; its answer is set aside, so that the page never undoes on screen
// what it has just written, and the next read shows the list.
function listWrites() {
  let sent = 0;
  let open = 0;
  return {
    // Sends one write (`send` makes the call) and answers its result.
    async write(send) {
      sent += 1;
      open += 1;
      try {
        return await send();
      } finally {
        open -= 1;
      }
    },
    // Taken as a read begins; `current()`, once its answer is in, tells
    // whether every write had been answered before the read began and none
    // was sent since.
    readBegins() {
      const mark = open > 0 ? -1 : sent;
      return { current: () => mark === sent };
    },
  };
}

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
