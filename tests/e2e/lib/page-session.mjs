// A page opened on the loopback test server with the in-memory local API,
// waited for until its start-up has run, with every dialog it raised
// recorded (alerts accepted, confirmations answered by `confirmAnswer`).
import { startAssetServer } from './asset-server.mjs';
import { openPage } from './browser.mjs';
import { createLocalApi } from './local-api-fake.mjs';
import { startClientServer } from './client-server.mjs';

// With `program` set, the page is served by the real program (its built-in
// files, guard and session cookie, and the routes of `passThrough`); the
// in-memory local API answers the other routes until the program has them.
export async function openPageWithApi(browser, apiOptions = {}, { width = 1600, height = 900, program = false } = {}) {
  const api = createLocalApi(apiOptions);
  const server = program ? await startClientServer({ api: api.handle }) : await startAssetServer({ api: api.handle });
  const dialogs = [];
  const answers = { confirm: true };
  let session;
  try {
    session = await openPage(browser, server.url, {
      width,
      height,
      beforeLoad: (page) =>
        page.on('dialog', (d) => {
          dialogs.push({ type: d.type(), message: d.message() });
          if (d.type() === 'confirm' && !answers.confirm) d.dismiss().catch(() => {});
          else d.accept().catch(() => {});
        }),
    });
    // The start-up runs on the map's load event and reads the tracks once.
    await session.page.waitForFunction(() => pageStarted && Object.keys(tracks).length > 0, null, { timeout: 20_000 });
    // A fixed view over the test waters (it also ends the start-up's flight
    // to the own ship), so that markers and popups are on screen.
    await session.page.evaluate(() => map.jumpTo({ center: [-4.5, 48.3], zoom: 9 }));
  } catch (e) {
    await session?.close();
    await server.close();
    throw e;
  }
  return {
    api,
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

// Waits until the fake's request log holds a request matching `pred`.
export async function waitForRequest(server, pred, timeoutMs = 5000) {
  const start = Date.now();
  for (;;) {
    const found = server.requests.find(pred);
    if (found) return found;
    if (Date.now() - start > timeoutMs) throw new Error('request not seen');
    await new Promise((r) => setTimeout(r, 25));
  }
}

// Waits until the page has raised `count` dialogs in all.
export async function waitForDialogs(session, count, timeoutMs = 5000) {
  const start = Date.now();
  while (session.dialogs.length < count) {
    if (Date.now() - start > timeoutMs) throw new Error(`expected ${count} dialogs, saw ${session.dialogs.length}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}
