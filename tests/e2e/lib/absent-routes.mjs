// Answers for the few routes the page calls that the program does not serve
// yet (the account with the unit profiles and bubbles), given to the browser
// through request interception. Every other request reaches the program:
// the relay's status, map tiles, glyphs and the update check included.
import { sendJson } from './asset-server.mjs';

export function createAbsentRoutes() {
  const state = {
    // When set, the answer of GET /api/sync/status: a link to a COP server
    // needs a server, which the tests do not run.
    syncStatus: null,
    // When set, the answers of GET /api/account, GET /api/v1/profiles and
    // GET /api/v1/bubbles: the logged-in account and what the COP server
    // says of units and bubbles, until the program serves these routes.
    account: null,
    profiles: null,
    bubbles: null,
  };

  async function handle(req, res) {
    const { method, path } = req;
    const standIn = { '/api/account': state.account, '/api/v1/profiles': state.profiles, '/api/v1/bubbles': state.bubbles }[path];
    if (method === 'GET' && standIn) {
      sendJson(res, 200, standIn);
      return true;
    }
    if (path === '/api/sync/status' && method === 'GET' && state.syncStatus) {
      sendJson(res, 200, state.syncStatus);
      return true;
    }
    return false;
  }

  return { state, handle };
}

// A track for POST /api/tracks: a manual one of unknown kind unless told.
export function makeTrack(fields) {
  const now = new Date().toISOString();
  const { latitude = 48.3, longitude = -4.6, speed_knots, course_deg, trail = [], ...rest } = fields;
  const position = { latitude, longitude, timestamp: now };
  if (speed_knots !== undefined) position.speed_knots = speed_knots;
  if (course_deg !== undefined) position.course_deg = course_deg;
  return {
    track_type: 'manual',
    classification: 'unknown',
    label: fields.id,
    position,
    trail,
    // Blank: the local API fills in the station's id.
    source_id: '',
    updated_at: now,
    ...rest,
  };
}
