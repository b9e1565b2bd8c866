// A page opened on the program's own local server (the headless runner, both
// sources on the simulator, no COP link), waited for until its start-up has
// run and the simulated tracks are listed, with every dialog it raised
// recorded (alerts accepted, confirmations answered by `answers.confirm`).
// `tracks` are posted to the local API first; `beforeOpen(server)` runs
// after them, before the page loads.
import { openPage } from './browser.mjs';
import { createAbsentRoutes } from './absent-routes.mjs';
import { startClientServer } from './client-server.mjs';
import { copSettings, logIn } from './fake-cop.mjs';
import { waitFor } from './wait.mjs';

export const OWN = 'OWN-CLI-0a1b2c';
// The ids of the simulator's three AIS targets.
export const SIMULATED_AIS = ['AIS-227006140', 'AIS-228123000', 'AIS-227778900'];

// Logs the program in to the test COP server with the test account and
// waits until it holds a profile that `accept` takes.
export async function logInToCop(server, accept = () => true) {
  await logIn(server);
  return waitForAccount(server, accept);
}

export function waitForAccount(server, accept = () => true, ms = 30_000) {
  return waitFor('no login to the test COP server', async () => {
    const account = (await server.call('GET', '/api/account')).body;
    return account.user && accept(account.user) ? account : null;
  }, ms);
}

// The link dropped by the server and opened again at once: the program logs
// in anew and takes the profile the server now answers. The program holds a
// login's account a moment before the WebSocket that follows is open, and
// while its link is up a reconnect request is only kept for the link's next
// failure: a drop sent before the server holds that WebSocket would reach
// nothing, and no login would follow. So the drop waits for it.
export async function logInAgain(server, cop, accept) {
  await waitFor('no WebSocket open at the test COP server', async () => (await cop.openWebsockets()) > 0);
  await cop.control('/reset-ws');
  await server.call('POST', '/api/sync/reconnect');
  return waitForAccount(server, accept);
}

// The page reads the account as its 30 s timer does, and this returns once
// what that read brought is drawn. The page drops the answer of a read that
// a newer one overtook (its own, after a new login): the read is made again
// until one is drawn.
export function readAccountInPage(page) {
  return waitFor('the page never drew an account it read', () => page.evaluate(() => fetchAccount()));
}

// `expect` lists the tracks the page must hold before the test goes on.
// With `clock`, the page's timers run on a clock the test can move on
// (`page.clock.fastForward`): time passes as usual until it does.
// With `cop` (a test COP server), the station is linked to it and logged in
// before the page opens, and nothing the page asks is intercepted: every
// answer comes from the program and the COP server.
export async function openProgramPage(
  browser,
  { settings = {}, tracks = [], beforeOpen, prepare, cop, clock = false, expect = [OWN, ...SIMULATED_AIS] } = {},
  { width = 1600, height = 900 } = {},
) {
  const absent = createAbsentRoutes();
  const server = cop
    ? await startClientServer({ settings: { ...copSettings(cop), ...settings }, prepare, intercept: false })
    : await startClientServer({ api: absent.handle, settings, prepare });
  const dialogs = [];
  const answers = { confirm: true };
  let session;
  try {
    const post = async (t) => {
      const r = await server.call('POST', '/api/tracks', t);
      if (r.status !== 201) throw new Error(`seed track ${t.id}: ${r.status} ${JSON.stringify(r.body)}`);
    };
    // A few at a time: the benchmark posts a thousand.
    for (let i = 0; i < tracks.length; i += 16) await Promise.all(tracks.slice(i, i + 16).map(post));
    if (cop) await logIn(server);
    if (beforeOpen) await beforeOpen(server);
    session = await openPage(browser, server.url, {
      width,
      height,
      beforeLoad: async (page) => {
        page.on('dialog', (d) => {
          dialogs.push({ type: d.type(), message: d.message() });
          if (d.type() === 'confirm' && !answers.confirm) d.dismiss().catch(() => {});
          else d.accept().catch(() => {});
        });
        if (clock) await page.clock.install();
      },
    });
    // The start-up runs on the map's load event and reads the tracks; the
    // simulator gives the own ship and its targets within a few seconds.
    await session.page.waitForFunction(
      (ids) => pageStarted && ids.every((id) => tracks[id]),
      expect,
      // A bound only: on a loaded machine the page's scripts and map alone
      // can take twenty seconds to start.
      { timeout: 60_000 },
    );
    // A fixed view over the test waters (it also ends the start-up's flight
    // to the own ship), so that markers and popups are on screen.
    await session.page.evaluate(() => map.jumpTo({ center: [-4.5, 48.3], zoom: 9 }));
  } catch (e) {
    await session?.close();
    await server.close();
    throw e;
  }
  return {
    absent,
    server,
    dialogs,
    answers,
    page: session.page,
    seen: session.seen,
    close: async () => {
      await session.close();
      await server.close();
    },
  };
}

// "#RRGGBB" as the browser reports a computed colour.
export function rgb(hex) {
  const n = parseInt(hex.slice(1), 16);
  return `rgb(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255})`;
}

// The page's view of its track markers: colour, shape, rotation, position
// and whether it is shown, by track id.
export async function markerStates(page) {
  return page.evaluate(() => {
    const out = {};
    for (const [id, marker] of Object.entries(mapMarkers)) {
      const el = marker.getElement();
      const icon = el.querySelector('.ship-icon');
      const cs = getComputedStyle(icon);
      out[id] = {
        colour: cs.backgroundColor,
        radius: icon.style.borderRadius,
        rotation: icon.style.transform,
        lngLat: marker.getLngLat().toArray(),
        shown: el.style.display !== 'none',
      };
    }
    return out;
  });
}

// Waits until the browser's request log holds a request matching `pred`.
export function waitForRequest(server, pred, timeoutMs = 30_000) {
  return waitFor('request not seen', () => server.requests.find(pred), timeoutMs);
}

// What the page shows of the link and the sensors, in the header and the
// settings panel.
export const shownStatus = (page) =>
  page.evaluate(() => {
    const el = (id) => document.getElementById(id);
    const colour = (id) => [...el(id).classList].find((c) => /^text-(emerald|amber|rose|slate)-400$/.test(c));
    return {
      header: el('status-server-link').textContent,
      headerColour: colour('status-server-link'),
      panel: el('set-link-label').textContent,
      error: el('set-link-error').textContent,
      sensors: el('status-sensors').textContent,
      sensorsColour: colour('status-sensors'),
      dot: [...el('status-sensors-dot').classList].find((c) => /^bg-(emerald|amber)-400$/.test(c)),
      gps: el('set-gps-fix-label').textContent,
      recording: el('set-recording-label').textContent,
    };
  });

// Waits until the page has raised `count` dialogs in all.
export async function waitForDialogs(session, count, timeoutMs = 30_000) {
  await waitFor(
    () => `expected ${count} dialogs, saw ${session.dialogs.length}`,
    () => session.dialogs.length >= count,
    timeoutMs,
  );
}
