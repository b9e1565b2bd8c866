// Keeps the page's tactical zones in step with the COP server, through the
// station's relay (/api/v1/zones). A change shows at once; a copy of the
// set stays in the browser's storage; every write goes through a small
// outbox, replayed in order, so that a change the server could not take is
// sent again and never overtaken by a later one. Every 5 s the outbox is
// replayed and the server's list read again (and the missions on the map
// refreshed).
//
// How an answer settles a pending write:
//   2xx, or a 404 to a delete      delivered
//   202 kept by the relay (queued) the relay now holds it and sends it later;
//                                  the page keeps it aside, laid over the
//                                  lists it reads, until the relay has sent
//                                  everything and a list comes from the server
//   other 4xx but 408 and 429      refused for good: dropped, shown, the
//                                  server's list read again
//   5xx, 408, 429, no answer       kept; retried at the next replay, and the
//                                  writes after it wait behind it

const ZONES_STORAGE_KEY = 'brelmor-tactical-zones';
const ZONES_OUTBOX_KEY = 'brelmor-zones-outbox';
const ZONES_HELD_KEY = 'brelmor-zones-relay-held';
const ZONES_TICK_MS = 5000;

// The zone writes sent to the server, from the page or replayed from its
// outbox: a list read begun before one of them was answered is set aside,
// and so is one that a newer read has overtaken.
const zoneWrites = listWrites();
const zoneReads = listReads(zoneWrites);

function readZonesStorage(key, fallback, isValid) {
  try {
    const text = localStorage.getItem(key);
    if (text === null) return fallback;
    const value = JSON.parse(text);
    return isValid(value) ? value : fallback;
  } catch (_) {
    return fallback;
  }
}

function writeZonesStorage(key, value) {
  try {
    localStorage.setItem(key, JSON.stringify(value));
  } catch (_) {
    // A full quota or a storage refused: the page goes on with its own copy.
  }
}

const isZoneObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

function readZoneOps(key) {
  return readZonesStorage(key, [], Array.isArray).filter(
    (op) =>
      isZoneObject(op) &&
      typeof op.id === 'string' &&
      op.id !== '' &&
      (op.type === 'delete' || (op.type === 'upsert' && isZoneObject(op.zone))),
  );
}

function readZonesOutbox() {
  return readZoneOps(ZONES_OUTBOX_KEY);
}

function writeZonesOutbox(ops) {
  writeZonesStorage(ZONES_OUTBOX_KEY, ops);
}

// The writes the relay took to send later, one per zone, oldest first: the
// server's list (or the relay's copy of it) lacks them until they are sent.
function holdZoneOp(op) {
  const held = readZoneOps(ZONES_HELD_KEY).filter((o) => o.id !== op.id);
  held.push(op);
  writeZonesStorage(ZONES_HELD_KEY, held);
}

// Writes the set to the browser's storage and redraws the map and the list;
// the set's JSON is made once for both.
function storeAndRedrawZones() {
  let text;
  try {
    text = JSON.stringify(tacticalZones);
    localStorage.setItem(ZONES_STORAGE_KEY, text);
  } catch (_) {
    // A full quota or a storage refused: the page goes on with its own copy.
  }
  updateMapZonesSource(text);
  renderZonesList();
}

function zoneRequestHeaders() {
  return typeof getAuthHeaders === 'function' ? getAuthHeaders() : { 'Content-Type': 'application/json' };
}

// One operation per zone: the newest replaces any older one and goes last.
function queueZoneOp(op) {
  const ops = readZonesOutbox().filter((o) => o.id !== op.id);
  ops.push(op);
  writeZonesOutbox(ops);
}

function applyZoneOutbox() {
  for (const op of [...readZoneOps(ZONES_HELD_KEY), ...readZonesOutbox()]) {
    if (op.type === 'upsert' && isZoneObject(op.zone)) tacticalZones[op.id] = op.zone;
    else if (op.type === 'delete') delete tacticalZones[op.id];
  }
}

function applySyncedZones(list) {
  const zones = {};
  for (const z of list) {
    if (isZoneObject(z) && typeof z.id === 'string' && z.id) zones[z.id] = z;
  }
  tacticalZones = zones;
  applyZoneOutbox();
  storeAndRedrawZones();
}

// Sends one operation; the outcome is 'settled', 'refused' (with the
// server's text) or 'kept'.
async function sendZoneOp(op) {
  let res;
  try {
    res = await zoneWrites.write(() =>
      op.type === 'delete'
        ? fetch('/api/v1/zones/' + encodeURIComponent(op.id), { method: 'DELETE', headers: zoneRequestHeaders() })
        : fetch('/api/v1/zones', { method: 'POST', headers: zoneRequestHeaders(), body: JSON.stringify(op.zone) }),
    );
  } catch (e) {
    // The relay kept the write for later: it now answers for it.
    if (e && e.relayQueued) return { outcome: 'held' };
    return { outcome: 'kept' };
  }
  if (res.ok) return { outcome: 'settled' };
  if (res.status === 404 && op.type === 'delete') return { outcome: 'settled' };
  if (res.status >= 400 && res.status < 500 && res.status !== 408 && res.status !== 429) {
    return { outcome: 'refused', status: res.status, text: await zoneRefusalText(res) };
  }
  return { outcome: 'kept' };
}

// The server's reason: the member "error" of a JSON body, else the text.
async function zoneRefusalText(res) {
  let text = '';
  try {
    text = (await res.text()).trim();
  } catch (_) {
    return '';
  }
  try {
    const body = JSON.parse(text);
    if (isZoneObject(body) && typeof body.error === 'string') return body.error;
  } catch (_) {
    // not JSON: the text as it came
  }
  return text.slice(0, 300);
}

function showZoneRefusal(op, result) {
  const known = op.zone ? op.zone.name : op.name;
  const name = known ? ' « ' + known + ' »' : '';
  const what = op.type === 'delete' ? 'Suppression de la zone' + name + ' refusée' : 'Enregistrement de la zone' + name + ' refusé';
  alert(what + ' par le serveur COP (' + result.status + ')' + (result.text ? ' : ' + result.text : '.'));
}

// Removes `op` from the stored outbox unless a newer operation for the same
// zone took its place meanwhile.
function settleZoneOp(op) {
  const sent = JSON.stringify(op);
  writeZonesOutbox(readZonesOutbox().filter((o) => JSON.stringify(o) !== sent));
}

// One pass over the outbox as it stands; true when it went to its end.
async function flushZonesOutboxOnce() {
  let refused = false;
  for (const op of readZonesOutbox()) {
    const result = await sendZoneOp(op);
    if (result.outcome === 'kept') {
      if (refused) await loadServerZones();
      return false;
    }
    settleZoneOp(op);
    if (result.outcome === 'held') holdZoneOp(op);
    if (result.outcome === 'refused') {
      refused = true;
      showZoneRefusal(op, result);
    }
  }
  // A refused change was shown on screen already: the server's list puts
  // the picture right.
  if (refused) await loadServerZones();
  return true;
}

// Replays run one at a time: a replay asked while one runs makes the running
// one go round again, so that the new operation is sent after the older ones.
let zonesFlushRunning = null;
let zonesFlushAgain = false;

function flushZonesOutbox() {
  if (zonesFlushRunning) {
    zonesFlushAgain = true;
    return zonesFlushRunning;
  }
  zonesFlushRunning = (async () => {
    try {
      let complete;
      do {
        zonesFlushAgain = false;
        complete = await flushZonesOutboxOnce();
      } while (complete && zonesFlushAgain);
    } catch (e) {
      console.error('Zones outbox error', e);
    } finally {
      zonesFlushRunning = null;
    }
  })();
  return zonesFlushRunning;
}

function saveZone(zone) {
  tacticalZones[zone.id] = zone;
  storeAndRedrawZones();
  queueZoneOp({ type: 'upsert', id: zone.id, zone });
  return flushZonesOutbox();
}

function deleteZone(zoneId) {
  if (typeof zoneId !== 'string' || !zoneId) return Promise.resolve();
  const gone = tacticalZones[zoneId];
  delete tacticalZones[zoneId];
  storeAndRedrawZones();
  // The name goes with the operation, for the message should the server refuse it.
  const op = { type: 'delete', id: zoneId };
  if (gone && typeof gone.name === 'string') op.name = gone.name;
  queueZoneOp(op);
  return flushZonesOutbox();
}

// Reads the server's list; false when there was none to take.
// Whether the relay has sent every write it held (asked before the list is
// read, so that a list read afterwards holds them). Only a 200 that counts
// none says so: any other answer keeps the writes set aside.
async function relayHoldsNoWrite() {
  try {
    const res = await fetch('/api/relay/status');
    if (res.status !== 200) return false;
    const status = await res.json();
    return !!status && status.pending === 0;
  } catch (_) {
    return false;
  }
}

async function loadServerZones() {
  const read = zoneReads.begin();
  try {
    const held = readZoneOps(ZONES_HELD_KEY);
    const sent = held.length > 0 && (await relayHoldsNoWrite());
    const res = await fetch('/api/v1/zones', { headers: zoneRequestHeaders() });
    if (!res.ok) throw new Error('HTTP ' + res.status);
    const list = await res.json();
    if (!Array.isArray(list)) throw new Error('réponse inattendue');
    // A list from the server itself, read after the relay sent everything,
    // holds the writes set aside.
    if (sent && !res.headers.get('x-brelmor-cache')) {
      const delivered = new Set(held.map((o) => JSON.stringify(o)));
      writeZonesStorage(ZONES_HELD_KEY, readZoneOps(ZONES_HELD_KEY).filter((o) => !delivered.has(JSON.stringify(o))));
    }
    // An older read that ends after a newer one brings nothing new; one
    // begun before a write was answered may lack that write.
    if (read.fresh()) applySyncedZones(list);
    return true;
  } catch (e) {
    console.error('Zones read error', e);
    return false;
  }
}

async function fetchZones() {
  await flushZonesOutbox();
  if (await loadServerZones()) return;
  tacticalZones = readZonesStorage(ZONES_STORAGE_KEY, {}, isZoneObject);
  applyZoneOutbox();
  updateMapZonesSource();
}

function zonesTick() {
  fetchZones().catch((e) => console.error('Zones error', e));
  if (typeof refreshActiveMissions === 'function') {
    Promise.resolve()
      .then(() => refreshActiveMissions())
      .catch((e) => console.error('Missions error', e));
  }
}

setInterval(zonesTick, ZONES_TICK_MS);
window.addEventListener('online', () => {
  flushZonesOutbox().then(fetchZones);
});

registerActions({ deleteZone });
