// Answers for the few link states a page test needs and the program cannot
// be brought to on command, given to the browser through request
// interception. Every other request reaches the program: the account, the
// relay's status, map tiles, glyphs and the update check included.
import { sendJson } from './asset-server.mjs';

export function createAbsentRoutes() {
  const state = {
    // When set, the answer of GET /api/sync/status (a link state of the
    // test's choosing).
    syncStatus: null,
  };

  async function handle(req, res) {
    const { method, path } = req;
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
