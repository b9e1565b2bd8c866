// The weather overlay of the page, in Chromium against the program's own
// local server logged in to the test COP server, which serves a grid over
// the test waters; nothing is intercepted. The grid asked for the view, its
// step, no request for a small pan, a failed view asked again; then the
// colour field, the legend, the timeline and playback, and the point popup
// with its directions. Both tests use one station and page, each giving
// the server the grid it starts from.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './lib/browser.mjs';
import { startFakeCop } from './lib/fake-cop.mjs';
import { openProgramPage } from './lib/page-session.mjs';
import { sharedSession } from './lib/shared-page.mjs';
import { waitFor } from './lib/wait.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await station.close();
  await browser?.close();
});

const GRID_PATH = '/api/v1/weather/grid';
const gridRequests = (s) => s.seen.requests.filter((u) => u.includes(GRID_PATH));
const copGridRequests = async (cop) => (await cop.log()).filter((e) => e.kind === 'http' && e.target.startsWith(GRID_PATH + '?'));

// Moves the map at once, waits for the end of the move, and jumps the page's
// clock past the 350 ms after which a move asks for the grid of its view:
// the request that follows the move is made, or not, by then. (A jump runs
// each due timer once; running the clock through would draw the map at
// every frame of the span.)
async function moveMap(page, how) {
  await page.evaluate(
    (how) =>
      new Promise((moved) => {
        map.once('moveend', () => moved());
        if (how.fit) map.fitBounds(how.fit, { padding: 0, animate: false });
        else if (how.pan) map.panBy(how.pan, { animate: false });
      }),
    how,
  );
  await page.clock.fastForward(600);
}

// The page's own count of the grid requests it made, and those the browser
// saw go out: a move that asks nothing changes neither.
const gridAsked = async (page, s) => [await page.evaluate(() => weatherUi.requestSeq), gridRequests(s).length];

// A station logged in to a test COP server, its page's clock running as
// usual until a test moves it on; the tests give the server its grid.
const station = sharedSession(async () => {
  const cop = await startFakeCop();
  try {
    const s = await openProgramPage(browser, { cop, clock: true });
    return { cop, s, page: s.page, close: async () => (await s.close(), await cop.close()) };
  } catch (e) {
    await cop.close();
    throw e;
  }
});

// A grid over the test waters: 4 columns from -5° to -3.5°, 3 rows from 48°
// to 49°, nine frames. Wave directions by column: 350°, 10°, 0°, 0°.
function testGrid() {
  const n = 12;
  const all = (v) => Array(n).fill(v);
  const frames = [];
  for (let h = 0; h < 9; h++) {
    frames.push({
      valid_at: new Date(Date.UTC(2026, 11, 16, h * 3)).toISOString(),
      offset_hours: h * 3,
      u_kts: all(10), v_kts: all(0), gust_kts: all(20), mslp_hpa: all(1013.2),
      wave_m: all(1.2), wave_dir: [350, 10, 0, 0, 350, 10, 0, 0, 350, 10, 0, 0], wave_per_s: all(8),
      swell_m: all(2), swell_dir: all(0), cur_u_kts: all(0), cur_v_kts: all(0.5),
    });
  }
  return { lats: [48, 48.5, 49], lons: [-5, -4.5, -4, -3.5], frames, meta: { attribution: 'Essai', arome_run_at: '2026-12-16T06:00:00Z', stale: true } };
}

test('the grid asked by view: a failed view asked again, its step, no request for a small pan', { timeout: 120_000 }, async () => {
  const { page, s, cop } = await station.get();
  await cop.store('weather_grid', JSON.stringify(testGrid()));
  await moveMap(page, { fit: [[-4.9, 48.1], [-4.2, 48.5]] });
  // The server fails the first request of the grid.
  await cop.script(GRID_PATH, { method: 'GET', status: 503, body: '{"error":"Modèle en cours de calcul"}' });
  await page.selectOption('#weather-mode-select', 'wind');
  assert.ok(await page.isVisible('#weather-timeline-bar'));
  assert.equal(await page.textContent('#weather-legend-title'), 'Vent 10 m (AROME)');
  assert.equal(
    (await page.textContent('#weather-legend-scale')).replace(/\s+/g, ''),
    '0122535' + '48+(Nd)',
  );
  await page.waitForFunction(() => document.getElementById('weather-status-text').textContent === 'Météo indisponible : HTTP 503');
  assert.equal(await page.evaluate(() => weatherLayer.grid), null);
  // The same view is asked again at the next move, and the answer taken.
  await moveMap(page, { pan: [1, 0] });
  await page.waitForFunction(() => weatherLayer.grid !== null);
  const asked = await copGridRequests(cop);
  assert.equal(asked.length, 2);
  assert.equal(asked[1].target, asked[0].target, 'the same view');
  assert.equal(await page.textContent('#weather-status-text'), 'Essai • AROME run 06:00 UTC • ⚠️ Données anciennes (>6h)');

  // [view, step asked]: the step follows the larger extent of the view.
  for (const [fit, step] of [
    [[[-10, 45], [3, 51]], '0.35'],
    [[[-6, 46.5], [0, 49.5]], '0.2'],
    [[[-4.9, 48.1], [-4.2, 48.5]], '0.12'],
  ]) {
    const before = (await copGridRequests(cop)).length;
    await moveMap(page, { fit });
    await waitFor('a grid request at the test COP server', async () => (await copGridRequests(cop)).length > before);
    const url = new URL('http://x' + (await copGridRequests(cop)).at(-1).target);
    const b = await page.evaluate(() => {
      const v = map.getBounds();
      return { s: v.getSouth(), w: v.getWest(), n: v.getNorth(), e: v.getEast() };
    });
    const span = Math.max(b.n - b.s, b.e - b.w);
    assert.equal(url.searchParams.get('step'), step, `span ${span}`);
    assert.equal(url.searchParams.get('step'), span > 12 ? '0.35' : span > 5 ? '0.2' : '0.12');
    // The bounds asked are the view's, rounded outwards to half degrees.
    assert.equal(url.searchParams.get('min_lat'), (Math.floor(b.s * 2) / 2).toFixed(3));
    assert.equal(url.searchParams.get('min_lon'), (Math.floor(b.w * 2) / 2).toFixed(3));
    assert.equal(url.searchParams.get('max_lat'), (Math.ceil(b.n * 2) / 2).toFixed(3));
    assert.equal(url.searchParams.get('max_lon'), (Math.ceil(b.e * 2) / 2).toFixed(3));
    await page.waitForFunction(() => document.getElementById('weather-status-text').textContent.startsWith('Essai'));
  }

  // A failed view keeps the grid on screen, and is asked again at the next move.
  await cop.script(GRID_PATH, { method: 'GET', status: 503 });
  const shown = await page.evaluate(() => weatherLayer.grid);
  await moveMap(page, { fit: [[-4.4, 47.6], [-3.7, 48.0]] });
  await page.waitForFunction(() => document.getElementById('weather-status-text').textContent === 'Météo indisponible : HTTP 503');
  assert.deepEqual(await page.evaluate(() => weatherLayer.grid), shown);
  const failed = (await copGridRequests(cop)).at(-1).target;
  await moveMap(page, { pan: [1, 0] });
  await page.waitForFunction(() => document.getElementById('weather-status-text').textContent.startsWith('Essai'));
  assert.equal((await copGridRequests(cop)).at(-1).target, failed);

  // With the grid of this view loaded, a pan that keeps the rounded bounds asks nothing.
  const smallPan = await page.evaluate(() => {
    // Half the distance of the east and west edges to their next half degree.
    const b = map.getBounds();
    const room = Math.min(Math.ceil(b.getEast() * 2) / 2 - b.getEast(), Math.ceil(b.getWest() * 2) / 2 - b.getWest());
    const a = map.project([b.getWest(), b.getSouth()]);
    const c = map.project([b.getWest() + room / 2, b.getSouth()]);
    return c.x - a.x;
  });
  assert.ok(smallPan > 0.5, String(smallPan));
  let before = await gridAsked(page, s);
  await moveMap(page, { pan: [smallPan, 0] });
  assert.deepEqual(await gridAsked(page, s), before, 'a small pan asks nothing');

  // Off: the bar hides, nothing more is asked.
  await page.selectOption('#weather-mode-select', 'off');
  assert.ok(await page.isHidden('#weather-timeline-bar'));
  before = await gridAsked(page, s);
  await moveMap(page, { pan: [200, 0] });
  assert.deepEqual(await gridAsked(page, s), before);
  assert.deepEqual(s.seen.pageErrors, []);
});

test('a grid drawn: colour field, timeline, playback, and the point popup with its directions', { timeout: 120_000 }, async () => {
  const st = await station.get();
  const { page, s } = st;
  await st.cop.store('weather_grid', JSON.stringify(testGrid()));
  await moveMap(page, { fit: [[-5.2, 47.9], [-3.2, 49.1]] });
  await page.selectOption('#weather-mode-select', 'gust');
  // The grid of this view: a test before may have left another one.
  await page.waitForFunction(
    () =>
      weatherLayer.grid !== null &&
      weatherUi.lastKey === weatherViewRequest(map.getBounds()).key &&
      document.getElementById('weather-status-text').textContent.startsWith('Essai'),
  );
  await page.evaluate(() => onWeatherTimeInput('8'));
  assert.equal(await page.getAttribute('#weather-time-slider', 'max'), '8');
  assert.equal(await page.textContent('#weather-time-label'), '+24h (12-17 00:00 UTC)');
  assert.equal(await page.textContent('#weather-status-text'), 'Essai • AROME run 06:00 UTC • ⚠️ Données anciennes (>6h)');

  // The colour field: gusts of 20 knots everywhere the grid covers.
  await page.waitForFunction(() => !weatherLayer.bgDirty && weatherLayer.raf === null);
  const pixel = await page.evaluate(() => {
    const c = document.getElementById('weather-bg-canvas');
    const p = map.project([-4.3, 48.6]);
    const d = c.getContext('2d').getImageData(Math.round(p.x), Math.round(p.y), 1, 1).data;
    return [...d];
  });
  const t = 2 / 7;
  const want = [241 + (230 - 241) * t, 196 + (126 - 196) * t, 15 + (34 - 15) * t].map(Math.round);
  for (let i = 0; i < 3; i++) assert.ok(Math.abs(pixel[i] - want[i]) <= 3, `${pixel} ~ ${want}`);
  assert.ok(Math.abs(pixel[3] - 118) <= 3, `alpha ${pixel[3]}`);

  // Playback: one frame every 1.4 s, wrapping after the last.
  const play = await page.evaluate(() => {
    const recorded = [];
    const original = window.setInterval;
    window.setInterval = (fn, ms) => {
      recorded.push({ fn, ms });
      return original(() => {}, 1e9);
    };
    weatherLayer.frameIdx = 0;
    toggleWeatherPlayback();
    window.setInterval = original;
    const button = document.getElementById('weather-play-btn').textContent;
    const seen = [];
    for (let i = 0; i < 10; i++) {
      recorded[0].fn();
      seen.push(weatherLayer.frameIdx);
    }
    toggleWeatherPlayback();
    return { ms: recorded.map((r) => r.ms), seen, button, after: document.getElementById('weather-play-btn').textContent };
  });
  assert.deepEqual(play, { ms: [1400], seen: [1, 2, 3, 4, 5, 6, 7, 8, 0, 1], button: '⏸', after: '▶' });

  // The popup halfway between a cell at 350° and one at 10°: about 0°.
  await page.evaluate(() => onWeatherTimeInput('0'));
  const box = await page.locator('#map').boundingBox();
  const at = async (lngLat) => {
    const p = await page.evaluate((ll) => {
      closeWeatherPopup();
      return map.project(ll);
    }, lngLat);
    await page.mouse.click(box.x + p.x, box.y + p.y);
    await page.waitForSelector('.weather-popup');
    return page.$eval('.weather-popup', (e) => e.innerText);
  };
  const boundary = await at([-4.75, 48.25]);
  const waves = boundary.split('\n').find((l) => l.startsWith('🌊 Vagues'));
  const deg = Number(/, (\d+)°\)/.exec(waves)[1]);
  assert.ok(deg <= 2 || deg >= 358, waves);
  assert.ok(boundary.includes('💨 Vent : 10.0 Nd (270°)'), boundary);
  assert.ok(boundary.includes('〰️ Houle : 2.0 m (0°)'), 'a swell from 0° keeps its direction');
  assert.ok(boundary.includes('🧭 Courant : 0.50 Nd (0°)'));
  assert.ok(boundary.includes('⏲️ Pression : 1013.2 hPa'));
  assert.ok(boundary.includes('AROME Météo-France & Copernicus Marine'));
  const east = await at([-3.75, 48.5]);
  assert.ok(east.includes('🌊 Vagues : 1.2 m (8s, 0°)'), east);
  // Outside the grid: no values.
  const outside = await at([-3.3, 48.5]);
  assert.ok(outside.includes('🌊 Vagues : — (terre / hors zone)'), outside);
  assert.ok(outside.includes('💨 Vent : —'), outside);

  // A grid of 5 frames, for the next view, brings a frame index of 8 back to 0.
  const grid = testGrid();
  await st.cop.store('weather_grid', JSON.stringify({ ...grid, frames: grid.frames.slice(0, 5) }));
  await page.evaluate(() => onWeatherTimeInput('8'));
  await moveMap(page, { fit: [[-5.2, 47.4], [-3.2, 48.6]] });
  await page.waitForFunction(() => weatherLayer.grid.frames.length === 5);
  const idx = await page.evaluate(() => [weatherLayer.frameIdx, document.getElementById('weather-time-slider').max]);
  assert.deepEqual(idx, [0, '4']);

  // Particles in the modes that flow, sized to the map area.
  await page.selectOption('#weather-mode-select', 'current');
  await page.waitForFunction(() => weatherLayer.particles.length > 0 && weatherLayer.raf !== null);
  const count = await page.evaluate(() => {
    const c = document.getElementById('weather-canvas');
    return [weatherLayer.particles.length, weatherParticleCount(c.width, c.height)];
  });
  assert.equal(count[0], count[1]);
  await page.selectOption('#weather-mode-select', 'off');
  assert.equal(await page.evaluate(() => weatherLayer.raf), null);
  assert.deepEqual(s.seen.pageErrors, []);
});
