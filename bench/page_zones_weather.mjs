// The page's zone and weather drawing, measured in Chromium against the
// program's own local server (the headless runner):
//   page_zones_apply_500_ms  500 zones from the server (200 circles, 150
//                            rectangles, 150 polygons of 20 vertices)
//                            applied, drawn on the map and listed (the
//                            list's first part), up to the next frame;
//   page_weather_field_ms    one rebuild of the colour field of a
//                            1600 × 950 map area;
//   page_weather_frame_ms    one particle frame of that area (750).
// Each figure is the median of several runs.
import { launchBrowser } from '../tests/e2e/lib/browser.mjs';
import { openProgramPage } from '../tests/e2e/lib/page-session.mjs';

const RUNS = 15;

function benchZones() {
  const out = [];
  for (let i = 0; i < 500; i++) {
    const lat = 47.6 + (i % 25) * 0.06;
    const lon = -5.6 + Math.floor(i / 25) * 0.08;
    const base = { id: 'ZONE-B' + i, name: 'Zone ' + i, zone_type: 'surveillance', color: '#38BDF8', remarks: null, created_at: '2026-12-16T00:00:00.000Z' };
    if (i < 200) out.push({ ...base, shape: 'circle', center_lat: lat, center_lon: lon, radius_nm: 1 + (i % 5) });
    else if (i < 350) out.push({ ...base, shape: 'rectangle', min_lat: lat, min_lon: lon, max_lat: lat + 0.03, max_lon: lon + 0.05 });
    else {
      const points = [];
      for (let k = 0; k < 20; k++) {
        const a = (k / 20) * 2 * Math.PI;
        points.push([lon + 0.03 * Math.cos(a), lat + 0.02 * Math.sin(a)]);
      }
      out.push({ ...base, shape: 'polygon', points });
    }
  }
  return out;
}

// A 0.1° grid over the test waters with three frames of every field.
function benchGrid() {
  const lats = [];
  const lons = [];
  for (let i = 0; i <= 60; i++) lats.push(46 + i * 0.1);
  for (let i = 0; i <= 90; i++) lons.push(-9 + i * 0.1);
  const n = lats.length * lons.length;
  const field = (fn) => Array.from({ length: n }, (_, k) => fn(Math.floor(k / lons.length), k % lons.length));
  const frames = [0, 1, 2].map((h) => ({
    valid_at: `2026-12-16T0${h}:00:00Z`, offset_hours: h,
    u_kts: field((r, c) => 8 + Math.sin(r / 7 + h) * 6), v_kts: field((r, c) => Math.cos(c / 9) * 5),
    gust_kts: field((r) => 15 + r * 0.2), mslp_hpa: field(() => 1012), wave_m: field((r, c) => (c < 10 ? null : 1 + r * 0.03)),
    wave_dir: field((r, c) => (300 + c) % 360), wave_per_s: field(() => 8), swell_m: field(() => 2), swell_dir: field(() => 290),
    cur_u_kts: field(() => 0.4), cur_v_kts: field((r) => 0.1 * (r % 5)),
  }));
  return { lats, lons, frames, meta: { attribution: 'Banc', arome_run_at: '2026-12-16T00:00:00Z', stale: false } };
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const browser = await launchBrowser();
try {
  const s = await openProgramPage(browser, {}, { width: 1600, height: 950 });
  try {
    const zoneTimes = await s.page.evaluate(
      async ({ zones, runs }) => {
        openDrawModal();
        switchDrawTab('list');
        const out = [];
        for (let i = 0; i < runs; i++) {
          // A set that differs from the last, as a new server list would.
          const list = zones.map((z) => ({ ...z, name: z.name + ' #' + i }));
          const start = performance.now();
          applySyncedZones(list);
          await new Promise((r) => requestAnimationFrame(() => r()));
          out.push(performance.now() - start);
        }
        // The list draws its first part; the rest comes as it scrolls.
        const drawn = document.querySelectorAll('#draw-zones-list .zone-item').length;
        if (drawn !== 100 || document.getElementById('draw-zones-count').textContent !== String(zones.length)) {
          throw new Error('list not drawn: ' + drawn);
        }
        return out;
      },
      { zones: benchZones(), runs: RUNS },
    );
    console.log(`BENCH page_zones_apply_500_ms ${median(zoneTimes).toFixed(1)} ms`);

    const weather = await s.page.evaluate(
      ({ grid, runs }) => {
        closeDrawModal();
        map.jumpTo({ center: [-4.5, 48.3], zoom: 8 });
        weatherLayer.mode = 'wind';
        weatherLayer.grid = grid;
        weatherLayer.frameIdx = 0;
        const bg = document.createElement('canvas');
        const fg = document.createElement('canvas');
        bg.width = fg.width = 1600;
        bg.height = fg.height = 950;
        const field = [];
        for (let i = 0; i < runs; i++) {
          weatherLayer.frameIdx = i % 3;
          const start = performance.now();
          paintWeatherBackground(bg);
          field.push(performance.now() - start);
        }
        resetWeatherParticles(1600, 950);
        const frames = [];
        for (let i = 0; i < runs * 10; i++) {
          const start = performance.now();
          drawWeatherParticleFrame(fg);
          frames.push(performance.now() - start);
        }
        if (weatherLayer.particles.length !== 750) throw new Error('particles: ' + weatherLayer.particles.length);
        return { field, frames };
      },
      { grid: benchGrid(), runs: RUNS },
    );
    console.log(`BENCH page_weather_field_ms ${median(weather.field).toFixed(2)} ms`);
    console.log(`BENCH page_weather_frame_ms ${median(weather.frames).toFixed(3)} ms`);
  } finally {
    await s.close();
  }
} finally {
  await browser.close();
}
