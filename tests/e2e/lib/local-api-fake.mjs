// An in-memory stand-in for the program's local API, for the page's browser
// tests while the real server's track, configuration and status routes are
// not merged yet: same paths, statuses, error texts and JSON shapes as the
// program's routes, over the loopback test server of asset-server.mjs.
// Once the program answers these routes, the tests should run against it
// (start the program with both NMEA sources on "simulation") instead.
import { sendJson } from './asset-server.mjs';

function sendText(res, status, text) {
  res.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8', 'Content-Length': Buffer.byteLength(text) });
  res.end(text);
}

function sendEmpty(res, status) {
  res.writeHead(status, { 'Content-Length': 0 });
  res.end();
}

function clone(v) {
  return JSON.parse(JSON.stringify(v));
}

export const defaultConfig = {
  client_id: 'CLI-0a1b2c',
  vessel_name: 'Vedette Iroise',
  callsign: 'IROISE',
  server_url: 'http://127.0.0.1:9/',
  ws_url: 'ws://127.0.0.1:9/ws',
  gps_source: 'simulation',
  gps_baudrate: 4800,
  ais_source: 'simulation',
  ais_baudrate: 38400,
  offline_mode: true,
  username: 'operateur',
  record_nmea: false,
};

// A track as the program writes it: absent optional members left out,
// photos only when there are some.
export function makeTrack(fields) {
  const now = new Date().toISOString();
  const { latitude = 48.3, longitude = -4.6, speed_knots, course_deg, ...rest } = fields;
  const position = { latitude, longitude, timestamp: now };
  if (speed_knots !== undefined) position.speed_knots = speed_knots;
  if (course_deg !== undefined) position.course_deg = course_deg;
  return {
    track_type: 'manual',
    classification: 'unknown',
    label: fields.id,
    position,
    trail: [],
    source_id: 'CLI-0a1b2c',
    updated_at: now,
    ...rest,
  };
}

export const defaultStations = [
  { id: 'CROSS-CORSEN', name: 'CROSS Corsen', category: 'cross_mrcc', latitude: 48.415, longitude: -4.792, vhf_channel: '16', telephone: '02 98 89 31 31', details: 'Surveillance Manche Ouest' },
  { id: 'SEM-SAINT-MATHIEU', name: 'Sémaphore de Saint-Mathieu', category: 'semaphore', latitude: 48.33, longitude: -4.771, vhf_channel: '16' },
  { id: 'BASE-BREST', name: 'Base navale de Brest', category: 'naval_base', latitude: 48.38, longitude: -4.5 },
  { id: 'X-UNKNOWN', name: 'Poste <b>inconnu</b>', category: 'lighthouse', latitude: 48.36, longitude: -4.4 },
];

// Starts nothing by itself: `handle` is given to startAssetServer({ api }).
// `passThrough` lists the paths left to the real program when the page is
// served by it (routes it already answers).
export function createLocalApi({ config = defaultConfig, tracks = [], stations = defaultStations, passThrough = [] } = {}) {
  const state = {
    config: clone(config),
    password: 'secret',
    tracks: new Map(),
    stations: clone(stations),
    failConfigSave: false,
    actor: { name: config.callsign, supervisor: false },
    sync: { last_error: null, last_sync: null, link: 'disabled', pending_ops: 0, server_version: null },
    sensors: { ais_active: true, gps_fix: true, last_ais: null, last_gps: null, recording: null },
    appUpdate: { current: '1.7.2', latest: null, outdated: false, download_url: 'http://127.0.0.1:9/telecharger' },
    serialPorts: ['/dev/ttyUSB0'],
    // Paths answered 500 with a text body, to see the page keep its state.
    broken: new Set(),
  };
  for (const t of tracks) state.tracks.set(t.id, clone(t));

  const ownId = () => 'OWN-' + state.config.client_id;

  function publicConfig() {
    const c = clone(state.config);
    delete c.password;
    delete c.aisstream_api_key;
    return c;
  }

  function validTrack(t) {
    const p = t && t.position;
    return (
      p && typeof p.latitude === 'number' && typeof p.longitude === 'number' &&
      Number.isFinite(p.latitude) && Number.isFinite(p.longitude) &&
      Math.abs(p.latitude) <= 90 && Math.abs(p.longitude) <= 180 &&
      typeof t.id === 'string' && t.id.trim() !== '' && typeof t.label === 'string' && t.label.trim() !== ''
    );
  }

  function mayDelete(t) {
    if (t.track_type === 'ais') return false;
    if (t.track_type === 'ownship') return state.actor.supervisor;
    return state.actor.supervisor || (!!t.created_by && t.created_by === state.actor.name);
  }

  async function handle(req, res) {
    const { method, path } = req;
    if (passThrough.includes(path)) return false;
    if (state.broken.has(path)) {
      sendText(res, 500, 'Erreur de la base locale');
      return true;
    }
    if (path.startsWith('/api/v1/tiles/')) {
      sendEmpty(res, 204);
      return true;
    }
    if (path.startsWith('/static/glyphs/')) {
      res.writeHead(200, { 'Content-Type': 'application/x-protobuf', 'Content-Length': 0 });
      res.end();
      return true;
    }
    if (path === '/api/health' && method === 'GET') {
      sendJson(res, 200, { service: 'brelmor-client', status: 'ok', timestamp: new Date().toISOString(), version: '1.7.2' });
      return true;
    }
    if (path === '/api/relay/status' && method === 'GET') {
      sendJson(res, 200, { last_reject: null, pending: 0 });
      return true;
    }
    if (path === '/api/app-update' && method === 'GET') {
      sendJson(res, 200, state.appUpdate);
      return true;
    }
    if (path === '/api/app-update/open' && method === 'POST') {
      sendEmpty(res, 204);
      return true;
    }
    if (path === '/api/config' && method === 'GET') {
      sendJson(res, 200, publicConfig());
      return true;
    }
    if (path === '/api/config' && method === 'POST') {
      let next;
      try {
        next = JSON.parse(req.body);
      } catch {
        sendText(res, 400, 'Corps JSON illisible');
        return true;
      }
      if (state.failConfigSave) {
        sendText(res, 500, "Erreur d'écriture");
        return true;
      }
      if (next.password) state.password = next.password;
      delete next.password;
      const formerOwn = state.tracks.get(ownId());
      state.config = next;
      if (formerOwn) {
        state.tracks.delete(formerOwn.id);
        state.tracks.set(ownId(), { ...formerOwn, id: ownId(), label: next.callsign, callsign: next.callsign, source_id: next.client_id });
      }
      sendJson(res, 200, publicConfig());
      return true;
    }
    if (path === '/api/serial-ports' && method === 'GET') {
      sendJson(res, 200, {
        serial_ports: state.serialPorts,
        presets: ['simulation', 'udp:10110', 'udp:2000', 'tcp://192.168.1.1:10110', 'tcp://192.168.1.1:2000', 'COM3', 'COM4', '/dev/ttyUSB0'],
      });
      return true;
    }
    if (path === '/api/infrastructures' && method === 'GET') {
      sendJson(res, 200, state.stations);
      return true;
    }
    if (path === '/api/sync/status' && method === 'GET') {
      sendJson(res, 200, { sensors: state.sensors, sync: state.sync });
      return true;
    }
    if (path === '/api/sync/reconnect' && method === 'POST') {
      sendEmpty(res, 202);
      return true;
    }
    if (path === '/api/tracks' && method === 'GET') {
      sendJson(res, 200, [...state.tracks.values()]);
      return true;
    }
    if (path === '/api/tracks' && method === 'POST') {
      let t;
      try {
        t = JSON.parse(req.body);
      } catch {
        sendText(res, 400, 'Corps JSON illisible');
        return true;
      }
      if (!validTrack(t)) {
        sendText(res, 400, 'Piste invalide (coordonnées, identifiant ou libellé)');
        return true;
      }
      if (t.id === ownId()) {
        sendText(res, 409, 'La position propre est alimentée par le GPS.');
        return true;
      }
      const held = state.tracks.get(t.id);
      const stored = { ...t, updated_at: new Date().toISOString() };
      if (!stored.source_id) stored.source_id = state.config.client_id;
      stored.created_by = held && held.created_by ? held.created_by : state.actor.name;
      state.tracks.set(t.id, stored);
      sendJson(res, 201, stored);
      return true;
    }
    if (path === '/api/tracks/merge' && method === 'POST') {
      const { source_id, target_id } = JSON.parse(req.body || '{}');
      if (source_id === target_id) return sendText(res, 400, 'Deux pistes distinctes sont requises'), true;
      if (source_id === ownId() || target_id === ownId()) return sendText(res, 400, 'Impossible de fusionner la piste propre'), true;
      const source = state.tracks.get(source_id);
      const target = state.tracks.get(target_id);
      if (!source || !target) return sendText(res, 404, 'Pistes introuvables'), true;
      state.tracks.delete(source_id);
      const merged = { ...target, modified_by: state.actor.name, updated_at: new Date().toISOString() };
      state.tracks.set(target_id, merged);
      sendJson(res, 200, merged);
      return true;
    }
    const history = /^\/api\/tracks\/([^/]+)\/history$/.exec(path);
    if (history && method === 'GET') {
      const t = state.tracks.get(decodeURIComponent(history[1]));
      if (!t) {
        res.writeHead(404, { 'Content-Type': 'application/json', 'Content-Length': 2 });
        res.end('[]');
        return true;
      }
      sendJson(res, 200, t.trail);
      return true;
    }
    const one = /^\/api\/tracks\/([^/]+)$/.exec(path);
    if (one && method === 'DELETE') {
      const id = decodeURIComponent(one[1]);
      const t = state.tracks.get(id);
      if (!t || id === ownId()) return sendEmpty(res, 404), true;
      if (!mayDelete(t)) {
        sendJson(res, 403, {
          error: 'Suppression réservée au créateur de la piste ou au superviseur ; les pistes AIS ne se suppriment pas.',
        });
        return true;
      }
      state.tracks.delete(id);
      sendEmpty(res, 204);
      return true;
    }
    return false;
  }

  // Moves a track as the acquisition would: new position, the old one
  // appended to the trail.
  function move(id, fields) {
    const t = state.tracks.get(id);
    t.trail.push(t.position);
    t.position = { ...t.position, ...fields, timestamp: new Date().toISOString() };
  }

  return { state, handle, move };
}
