// Helpers of the mission tests.

import { waitFor } from './wait.mjs';

// What the mission scripts take, at load, from page modules that a test
// running them outside the browser does not load.
// The shared state (state.js) runs before them; its clock finds no
// element and no timer is started.
export const missionStubs = {
  registerActions() {},
  escHtml: (s) => (s === null || s === undefined ? '' : String(s)),
  document: { getElementById: () => null },
  setInterval: () => 0,
};

// The scripts that every mission script needs before it.
export const missionBase = ['state.js', 'mission-api.js'];

// Stands in for the account module's role tests (a profile needs a session
// with a COP server): the page's modules ask these globals.
export async function actAs(page, role) {
  await page.evaluate((r) => {
    window.isCurrentSupervisor = () => r === 'supervisor';
    window.isCurrentOsc = () => r === 'osc';
    window.canManageTactics = () => r === 'supervisor' || r === 'osc';
  }, role);
}

// The screen position in the page of a map position [lon, lat].
export async function screenOf(page, lngLat) {
  const box = await page.locator('#map').boundingBox();
  const p = await page.evaluate((ll) => map.project(ll), lngLat);
  return { x: box.x + p.x, y: box.y + p.y };
}

export async function clickMap(page, lngLat) {
  const { x, y } = await screenOf(page, lngLat);
  await page.mouse.click(x, y);
}

// Waits until the page has read the list of missions `count` more times
// (and the last of those reads has ended).
export async function missionReads(session, count, timeoutMs = 20_000) {
  const reads = () => session.server.requests.filter((r) => r.method === 'GET' && r.path === '/api/v1/missions').length;
  const target = reads() + count;
  await waitFor(`expected ${count} more reads of the missions`, () => reads() >= target, timeoutMs);
  await session.page.waitForFunction(() => !missionReadRunning);
}
