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

// The reads of one list that the page shows. Reads of a list may cross
// (a timer's read and the read after a change, or a slow answer): each is
// numbered as it begins, and its answer is applied only when no read begun
// after it has had its answer applied, so that the page never goes back to
// an older picture. Reads slower than their timer still show, each newer
// than the last shown. With `writes` (a `listWrites()`), an answer to a read
// begun before one of those writes was answered is set aside too.
function listReads(writes) {
  let begun = 0;
  let applied = 0;
  return {
    // Taken as a read begins; `fresh()`, asked once its answer is in and
    // just before it is applied, says whether to apply it, and a yes counts
    // it as applied. Asked again later (a read applied in steps), it says
    // whether a newer answer has been applied meanwhile.
    begin() {
      const serial = ++begun;
      const written = writes ? writes.readBegins() : null;
      return {
        fresh() {
          if (serial < applied || (written && !written.current())) return false;
          applied = serial;
          return true;
        },
      };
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
