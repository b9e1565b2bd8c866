// The weather overlay's arithmetic (weather-layer.js, weather-ui.js) run in
// Node: the request of a view, grid sampling with directions as vectors,
// colour scales, particle counts and the texts of the point popup.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageScripts, pageBinding, plain } from './lib/page-script.mjs';

const w = loadPageScripts(['weather-layer.js', 'weather-ui.js'], { registerActions: () => {} });
const layer = pageBinding(w, 'weatherLayer');
const scales = pageBinding(w, 'WEATHER_SCALES');

const bounds = (south, west, north, east) => ({ getSouth: () => south, getWest: () => west, getNorth: () => north, getEast: () => east });

test('the grid step and the key of a view', () => {
  // [view, step]
  for (const [b, step] of [
    [bounds(45, -10, 51, 3), 0.35],
    [bounds(46, -6, 50, 0), 0.2],
    [bounds(45, -5, 50, 0), 0.12],
    [bounds(48, -4.9, 48.6, -4.1), 0.12],
  ]) {
    assert.equal(w.weatherViewRequest(b).step, step);
  }
  const r = w.weatherViewRequest(bounds(48.12, -4.93, 48.61, -4.07));
  assert.equal(r.url, '/api/v1/weather/grid?min_lat=48.000&min_lon=-5.000&max_lat=49.000&max_lon=-4.000&step=0.12');
  // A pan of a few hundredths inside the same half degrees keeps the key.
  assert.equal(w.weatherViewRequest(bounds(48.15, -4.9, 48.64, -4.04)).key, r.key);
  assert.notEqual(w.weatherViewRequest(bounds(48.55, -4.9, 49.04, -4.04)).key, r.key);
  // Clamped to ±80 and ±180.
  assert.equal(w.weatherViewRequest(bounds(-89, -200, 89, 200)).url,
    '/api/v1/weather/grid?min_lat=-80.000&min_lon=-180.000&max_lat=80.000&max_lon=180.000&step=0.35');
});

// A 2 × 2 grid from (48, -5) to (49, -4).
const grid = (fields) => ({ lats: [48, 49], lons: [-5, -4], frames: [{ offset_hours: 3, ...fields }] });

test('sampling: bilinear values, missing corners, outside the grid', () => {
  const g = grid({});
  assert.equal(w.sampleWeatherArray(g, [0, 10, 20, 30], 48.5, -4.5), 15);
  assert.equal(w.sampleWeatherArray(g, [0, 10, 20, 30], 48, -5), 0);
  assert.equal(w.sampleWeatherArray(g, [null, null, 7, null], 48.2, -4.9), 7, 'one value present: that value');
  assert.equal(w.sampleWeatherArray(g, [null, null, null, null], 48.5, -4.5), null);
  assert.equal(w.sampleWeatherArray(g, [1, 2, 3, 4], 47.9, -4.5), null);
  assert.equal(w.sampleWeatherArray(g, [1, 2, 3, 4], 48.5, -3.9), null);
  assert.equal(w.sampleWeatherArray({ lats: [], lons: [] }, [1], 48, -5), null);
  assert.equal(w.sampleWeatherArray(g, undefined, 48.5, -4.5), null);
  // A single row and column: a zero extent counts as 1.
  assert.equal(w.sampleWeatherArray({ lats: [48], lons: [-5] }, [4], 48, -5), 4);
});

test('directions are interpolated as vectors, 0° is a value', () => {
  const g = grid({});
  const dir = (values, lat, lon) => w.sampleWeatherDirection(g, values, lat, lon);
  // Halfway between 350° and 10°: north, not 180°.
  const north = dir([350, 10, 350, 10], 48.5, -4.5);
  assert.ok(north < 1e-6 || north > 360 - 1e-6, String(north));
  assert.equal(Math.round(dir([350, 10, 350, 10], 48.5, -4.5)) % 360, 0);
  assert.equal(dir([0, 0, 0, 0], 48.5, -4.5), 0);
  assert.ok(Math.abs(dir([80, 100, 80, 100], 48.5, -4.5) - 90) < 1e-9);
  assert.ok(Math.abs(dir([300, 300, 300, 300], 48.2, -4.2) - 300) < 1e-9);
  assert.equal(dir([null, null, null, 45], 48.5, -4.5), 45);
});

test('the values at a point and the popup texts', () => {
  // Wind from the west (u = 10, v = 0), current going north.
  layer.grid = grid({
    u_kts: [10, 10, 10, 10], v_kts: [0, 0, 0, 0], gust_kts: [15, 15, 15, 15], mslp_hpa: [1013.2, 1013.2, 1013.2, 1013.2],
    wave_m: [1.2, 1.2, 1.2, 1.2], wave_dir: [350, 10, 350, 10], wave_per_s: [8, 8, 8, 8],
    swell_m: [2, 2, 2, 2], swell_dir: [0, 0, 0, 0], cur_u_kts: [0, 0, 0, 0], cur_v_kts: [1.5, 1.5, 1.5, 1.5],
  });
  layer.frameIdx = 0;
  const s = plain(w.samplePointWeather(48.5, -4.5));
  assert.equal(s.wind_kts, 10);
  assert.equal(s.wind_dir, 270);
  assert.equal(s.current_dir, 0);
  const p = plain(w.weatherPopupLines(48.5, -4.5, 3, w.samplePointWeather(48.5, -4.5)));
  assert.deepEqual(p, {
    heading: '🌊 Météo Marine',
    offset: '+3h',
    position: '48.5000° N, -4.5000° E',
    lines: [
      '💨 Vent : 10.0 Nd (270°)',
      '🌬️ Rafales : 15.0 Nd',
      '🌊 Vagues : 1.2 m (8s, 0°)',
      '〰️ Houle : 2.0 m (0°)',
      '🧭 Courant : 1.50 Nd (0°)',
      '⏲️ Pression : 1013.2 hPa',
    ],
    foot: 'AROME Météo-France & Copernicus Marine',
  });

  // Over land: no sea values, the wind still.
  layer.grid = grid({ u_kts: [0, 0, 0, 0], v_kts: [-5, -5, -5, -5], wave_m: [null, null, null, null] });
  const land = plain(w.weatherPopupLines(48.5, -4.5, 0, w.samplePointWeather(48.5, -4.5)));
  assert.deepEqual(land.lines, [
    '💨 Vent : 5.0 Nd (0°)',
    '🌬️ Rafales : —',
    '🌊 Vagues : — (terre / hors zone)',
    '〰️ Houle : —',
    '🧭 Courant : —',
    '⏲️ Pression : —',
  ]);
  layer.grid = null;
  assert.equal(w.samplePointWeather(48.5, -4.5), null);
});

test('colour scales and particle counts', () => {
  const wave = scales.wave;
  const t = 0.4 / 0.75;
  const want = [34 + (46 - 34) * t, 193 + (204 - 193) * t, 214 + (113 - 214) * t].map(Math.round);
  assert.deepEqual(plain(w.lerpColorStops(wave, 0.9)), want);
  assert.deepEqual(plain(w.lerpColorStops(scales.wind, 60)), [180, 48, 220]);
  assert.deepEqual(plain(w.lerpColorStops(scales.wind, -3)), [36, 108, 198]);
  assert.deepEqual(plain(w.lerpColorStops(scales.current, 0.4)), [34, 180, 220]);
  assert.equal(w.weatherParticleCount(1600, 950), 750);
  assert.equal(w.weatherParticleCount(800, 500), 300);
  assert.equal(w.weatherParticleCount(1200, 1000), 600);
});
