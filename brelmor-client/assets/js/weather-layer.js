// The weather renderer: from a forecast grid it paints the colour field of
// the chosen quantity on one canvas over the map (with direction marks for
// waves, swell and currents) and animates flow particles for wind and
// currents on a second one. weather-ui.js fetches the grid and drives it.
//
// Directions are never averaged as plain numbers: between a cell at 350°
// and one at 10° the direction is 0°, not 180°. They are interpolated as
// unit vectors.

const WEATHER_CELL_PX = 14;
const WEATHER_FIELD_ALPHA = 118;
const WEATHER_MAX_AGE = 85;

const WEATHER_SCALES = {
  wind: [
    [0, 36, 108, 198], [6, 34, 178, 224], [12, 46, 204, 113], [18, 241, 196, 15],
    [25, 230, 126, 34], [34, 231, 76, 60], [48, 180, 48, 220],
  ],
  wave: [
    [0, 30, 120, 210], [0.5, 34, 193, 214], [1.25, 46, 204, 113], [2.5, 241, 196, 15],
    [4.0, 230, 126, 34], [6.0, 220, 48, 60], [9.0, 175, 48, 220],
  ],
  current: [
    [0, 20, 70, 140], [0.4, 34, 180, 220], [0.8, 46, 204, 113], [1.4, 241, 196, 15],
    [2.2, 231, 76, 60], [3.5, 190, 40, 210],
  ],
};

const WEATHER_MODE_SCALE = { wind: 'wind', gust: 'wind', wave: 'wave', swell: 'wave', current: 'current' };

const weatherLayer = {
  mode: 'off',
  grid: null,
  frameIdx: 0,
  raf: null,
  particles: [],
  offCanvas: null,
  bgDirty: true,
  flowField: null,
};

// Grid sampling ---------------------------------------------------------------

// The fractional row (or column) of a latitude (or longitude) in an evenly
// spaced axis, or null outside it.
function weatherGridFraction(axis, value) {
  if (!Array.isArray(axis) || axis.length === 0 || !Number.isFinite(value)) return null;
  const first = axis[0];
  const last = axis[axis.length - 1];
  if (value < first || value > last) return null;
  const extent = last - first || 1;
  return ((value - first) / extent) * (axis.length - 1);
}

// One position along an axis of the grid: the two neighbouring indices
// (kept inside the axis) and the weight of the second.
function weatherAxisCell(f, n) {
  const i0 = Math.min(Math.max(Math.floor(f), 0), n - 1);
  return { i0, i1: Math.min(i0 + 1, n - 1), t: f - i0 };
}

// The four values around a position, each missing one taken from the first
// present one (order A, B, C, D), passed to `combine`; null when all four
// are missing. No allocation: the colour field calls this per cell.
function weatherCorners(field, nLon, ry, cx, combine) {
  let a = field[ry.i0 * nLon + cx.i0];
  let b = field[ry.i0 * nLon + cx.i1];
  let c = field[ry.i1 * nLon + cx.i0];
  let d = field[ry.i1 * nLon + cx.i1];
  const fa = Number.isFinite(a);
  const fb = Number.isFinite(b);
  const fc = Number.isFinite(c);
  const fd = Number.isFinite(d);
  if (!(fa && fb && fc && fd)) {
    const first = fa ? a : fb ? b : fc ? c : fd ? d : null;
    if (first === null) return null;
    if (!fa) a = first;
    if (!fb) b = first;
    if (!fc) c = first;
    if (!fd) d = first;
  }
  return combine(a, b, c, d, cx.t, ry.t);
}

function weatherBilinear(a, b, c, d, tx, ty) {
  return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
}

const WEATHER_RAD = Math.PI / 180;

// Directions as unit vectors, interpolated, then back to degrees.
function weatherBilinearDirection(a, b, c, d, tx, ty) {
  const s = weatherBilinear(Math.sin(a * WEATHER_RAD), Math.sin(b * WEATHER_RAD), Math.sin(c * WEATHER_RAD), Math.sin(d * WEATHER_RAD), tx, ty);
  const k = weatherBilinear(Math.cos(a * WEATHER_RAD), Math.cos(b * WEATHER_RAD), Math.cos(c * WEATHER_RAD), Math.cos(d * WEATHER_RAD), tx, ty);
  if (Math.hypot(s, k) < 1e-9) {
    // Opposite directions cancel out: the nearest corner's direction.
    return ty >= 0.5 ? (tx >= 0.5 ? d : c) : tx >= 0.5 ? b : a;
  }
  const deg = (((Math.atan2(s, k) / WEATHER_RAD) % 360) + 360) % 360;
  // 359.9999… from rounding is north.
  return deg > 360 - 1e-9 ? 0 : deg;
}

function weatherCellValue(field, nLon, ry, cx) {
  return weatherCorners(field, nLon, ry, cx, weatherBilinear);
}

function weatherCellDirection(field, nLon, ry, cx) {
  return weatherCorners(field, nLon, ry, cx, weatherBilinearDirection);
}

function sampleWeatherAtFraction(grid, field, fy, fx) {
  if (!Array.isArray(field) || fy === null || fx === null) return null;
  return weatherCellValue(field, grid.lons.length, weatherAxisCell(fy, grid.lats.length), weatherAxisCell(fx, grid.lons.length));
}

// A direction field at a fractional position, interpolated as vectors.
function sampleWeatherDirectionAtFraction(grid, field, fy, fx) {
  if (!Array.isArray(field) || fy === null || fx === null) return null;
  return weatherCellDirection(field, grid.lons.length, weatherAxisCell(fy, grid.lats.length), weatherAxisCell(fx, grid.lons.length));
}

function hasWeatherGridAxes(grid) {
  return !!grid && Array.isArray(grid.lats) && Array.isArray(grid.lons) && grid.lats.length > 0 && grid.lons.length > 0;
}

function sampleWeatherArray(grid, field, lat, lon) {
  if (!hasWeatherGridAxes(grid) || !Array.isArray(field)) return null;
  return sampleWeatherAtFraction(grid, field, weatherGridFraction(grid.lats, lat), weatherGridFraction(grid.lons, lon));
}

function sampleWeatherDirection(grid, field, lat, lon) {
  if (!hasWeatherGridAxes(grid) || !Array.isArray(field)) return null;
  return sampleWeatherDirectionAtFraction(grid, field, weatherGridFraction(grid.lats, lat), weatherGridFraction(grid.lons, lon));
}

function currentWeatherFrame() {
  const g = weatherLayer.grid;
  if (!g || !Array.isArray(g.frames) || g.frames.length === 0) return null;
  return g.frames[weatherLayer.frameIdx] || null;
}

// Where the wind comes from, given its east and north components.
function windFromDirection(u, v) {
  return (270 - (Math.atan2(v, u) * 180) / Math.PI + 360) % 360;
}

// Where the current goes, given its east and north components.
function currentToDirection(u, v) {
  return (90 - (Math.atan2(v, u) * 180) / Math.PI + 360) % 360;
}

function samplePointWeather(lat, lon) {
  const grid = weatherLayer.grid;
  const frame = currentWeatherFrame();
  if (!frame) return null;
  const at = (field) => sampleWeatherArray(grid, frame[field], lat, lon);
  const u = at('u_kts');
  const v = at('v_kts');
  const cu = at('cur_u_kts');
  const cv = at('cur_v_kts');
  const wind = u !== null && v !== null;
  const current = cu !== null && cv !== null;
  return {
    wind_kts: wind ? Math.hypot(u, v) : null,
    wind_dir: wind ? windFromDirection(u, v) : null,
    gust_kts: at('gust_kts'),
    mslp_hpa: at('mslp_hpa'),
    wave_m: at('wave_m'),
    wave_dir: sampleWeatherDirection(grid, frame.wave_dir, lat, lon),
    wave_per_s: at('wave_per_s'),
    swell_m: at('swell_m'),
    swell_dir: sampleWeatherDirection(grid, frame.swell_dir, lat, lon),
    current_kts: current ? Math.hypot(cu, cv) : null,
    current_dir: current ? currentToDirection(cu, cv) : null,
  };
}

// Colours -----------------------------------------------------------------------

// The colour of a value on a scale of stops [value, red, green, blue]: the
// first colour at or below the first stop, the last above the last, else
// each channel interpolated in its segment and rounded.
function lerpColorStops(stops, value) {
  const out = [0, 0, 0];
  writeStopColor(stops, value, out, 0);
  return out;
}

// Writes the colour of a value into `data` at `offset` (red, green, blue),
// as lerpColorStops gives it, without allocating.
function writeStopColor(stops, value, data, offset) {
  let lo = stops[0];
  let hi = lo;
  let t = 0;
  if (value > lo[0]) {
    hi = stops[stops.length - 1];
    lo = hi;
    for (let i = 1; i < stops.length; i++) {
      if (value <= stops[i][0]) {
        lo = stops[i - 1];
        hi = stops[i];
        t = (value - lo[0]) / (hi[0] - lo[0]);
        break;
      }
    }
  }
  data[offset] = Math.round(lo[1] + (hi[1] - lo[1]) * t);
  data[offset + 1] = Math.round(lo[2] + (hi[2] - lo[2]) * t);
  data[offset + 2] = Math.round(lo[3] + (hi[3] - lo[3]) * t);
}

// The field a still mode colours.
const WEATHER_STILL_FIELD = { gust: 'gust_kts', wave: 'wave_m', swell: 'swell_m' };

// Colour field --------------------------------------------------------------------

function makeWeatherCanvas(w, h) {
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  return c;
}

// Builds the cell image (one pixel per 14-pixel cell) and the flow field of
// a w × h map area; null while off or without a frame.
function rebuildWeatherBackground(w, h) {
  const mode = weatherLayer.mode;
  const grid = weatherLayer.grid;
  const frame = currentWeatherFrame();
  weatherLayer.flowField = null;
  if (mode === 'off' || !frame || !hasWeatherGridAxes(grid)) return null;
  const gw = Math.max(2, Math.ceil(w / WEATHER_CELL_PX));
  const gh = Math.max(2, Math.ceil(h / WEATHER_CELL_PX));
  if (!weatherLayer.offCanvas) weatherLayer.offCanvas = makeWeatherCanvas(gw, gh);
  const off = weatherLayer.offCanvas;
  if (off.width !== gw || off.height !== gh) {
    off.width = gw;
    off.height = gh;
  }
  const ctx = off.getContext('2d');
  const image = ctx.createImageData(gw, gh);
  const data = image.data;

  // One screen-to-map conversion per row and per column.
  const nLat = grid.lats.length;
  const nLon = grid.lons.length;
  const rows = new Array(gh);
  const cols = new Array(gw);
  for (let r = 0; r < gh; r++) {
    const fy = weatherGridFraction(grid.lats, map.unproject([0, r * WEATHER_CELL_PX]).lat);
    rows[r] = fy === null ? null : weatherAxisCell(fy, nLat);
  }
  for (let c = 0; c < gw; c++) {
    const fx = weatherGridFraction(grid.lons, map.unproject([c * WEATHER_CELL_PX, 0]).lng);
    cols[c] = fx === null ? null : weatherAxisCell(fx, nLon);
  }

  const stops = WEATHER_SCALES[WEATHER_MODE_SCALE[mode]];
  const flows = mode === 'wind' || mode === 'current';
  const uField = flows ? frame[mode === 'current' ? 'cur_u_kts' : 'u_kts'] : null;
  const vField = flows ? frame[mode === 'current' ? 'cur_v_kts' : 'v_kts'] : null;
  const still = flows ? null : frame[WEATHER_STILL_FIELD[mode]];
  const usable = flows ? Array.isArray(uField) && Array.isArray(vField) : Array.isArray(still);
  const flowU = new Float32Array(gw * gh).fill(NaN);
  const flowV = new Float32Array(gw * gh).fill(NaN);
  for (let r = 0; r < gh && usable; r++) {
    const ry = rows[r];
    if (ry === null) continue;
    for (let c = 0; c < gw; c++) {
      const cx = cols[c];
      if (cx === null) continue;
      const cell = r * gw + c;
      let value;
      if (flows) {
        const u = weatherCellValue(uField, nLon, ry, cx);
        const v = u === null ? null : weatherCellValue(vField, nLon, ry, cx);
        if (v === null) continue;
        flowU[cell] = u;
        flowV[cell] = v;
        value = Math.hypot(u, v);
      } else {
        value = weatherCellValue(still, nLon, ry, cx);
        if (value === null) continue;
      }
      writeStopColor(stops, value, data, cell * 4);
      data[cell * 4 + 3] = WEATHER_FIELD_ALPHA;
    }
  }
  ctx.putImageData(image, 0, 0);
  weatherLayer.flowField = flows ? { gw, gh, step: WEATHER_CELL_PX, u: flowU, v: flowV } : null;
  if (mode === 'wave' || mode === 'swell' || mode === 'current') drawDirectionArrows(ctx, mode, frame, nLon, rows, cols, gw, gh);
  return off;
}

// Short white segments along the way waves, swell or currents travel, at
// every fourth cell.
function drawDirectionArrows(ctx, mode, frame, nLon, rows, cols, gw, gh) {
  const dirField = frame[mode === 'wave' ? 'wave_dir' : 'swell_dir'];
  if (mode === 'current' ? !Array.isArray(frame.cur_u_kts) || !Array.isArray(frame.cur_v_kts) : !Array.isArray(dirField)) return;
  ctx.save();
  ctx.strokeStyle = 'rgba(255,255,255,0.85)';
  ctx.lineWidth = 1.1;
  ctx.lineCap = 'round';
  ctx.beginPath();
  for (let r = 2; r < gh; r += 4) {
    for (let c = 2; c < gw; c += 4) {
      const ry = rows[r];
      const cx = cols[c];
      if (ry === null || cx === null) continue;
      let to = null;
      if (mode === 'current') {
        const u = weatherCellValue(frame.cur_u_kts, nLon, ry, cx);
        const v = weatherCellValue(frame.cur_v_kts, nLon, ry, cx);
        if (u !== null && v !== null && Math.hypot(u, v) > 0.05) to = currentToDirection(u, v);
      } else {
        const from = weatherCellDirection(dirField, nLon, ry, cx);
        if (from !== null) to = (from + 180) % 360;
      }
      if (to === null) continue;
      const a = ((to - 90) * Math.PI) / 180;
      const dx = Math.cos(a) * 1.8;
      const dy = Math.sin(a) * 1.8;
      // Cell centres of the image are at +0.5.
      ctx.moveTo(c + 0.5 - dx, r + 0.5 - dy);
      ctx.lineTo(c + 0.5 + dx, r + 0.5 + dy);
    }
  }
  ctx.stroke();
  ctx.restore();
}

// Paints the colour field over the lower canvas: the cell image stretched
// with smoothing, each cell centred on the point it was sampled at.
function paintWeatherBackground(canvas) {
  const ctx = canvas.getContext('2d');
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  const off = rebuildWeatherBackground(canvas.width, canvas.height);
  if (!off) return;
  ctx.imageSmoothingEnabled = true;
  const half = WEATHER_CELL_PX / 2;
  ctx.drawImage(off, -half, -half, off.width * WEATHER_CELL_PX, off.height * WEATHER_CELL_PX);
}

// Particles -----------------------------------------------------------------------

function weatherParticleCount(w, h) {
  return Math.min(750, Math.max(300, Math.round((w * h) / 2000)));
}

function resetWeatherParticles(w, h) {
  const n = weatherParticleCount(w, h);
  weatherLayer.particles = [];
  for (let i = 0; i < n; i++) {
    weatherLayer.particles.push({ x: Math.random() * w, y: Math.random() * h, age: Math.floor(Math.random() * 85) });
  }
}

function drawWeatherParticleFrame(canvas) {
  const ctx = canvas.getContext('2d');
  const w = canvas.width;
  const h = canvas.height;
  // Fade what was drawn: every pixel keeps 90 % of its opacity.
  ctx.save();
  ctx.globalCompositeOperation = 'destination-in';
  ctx.fillStyle = 'rgba(0,0,0,0.9)';
  ctx.fillRect(0, 0, w, h);
  ctx.restore();
  const field = weatherLayer.flowField;
  if (!field) return;
  const isCurrent = weatherLayer.mode === 'current';
  const scale = isCurrent ? 1.3 : 0.12;
  ctx.beginPath();
  for (const p of weatherLayer.particles) {
    if (p.age > WEATHER_MAX_AGE || p.x < 0 || p.y < 0 || p.x >= w || p.y >= h) {
      p.x = Math.random() * w;
      p.y = Math.random() * h;
      p.age = 0;
      continue;
    }
    const col = Math.min(Math.max(Math.floor(p.x / field.step), 0), field.gw - 1);
    const row = Math.min(Math.max(Math.floor(p.y / field.step), 0), field.gh - 1);
    const u = field.u[row * field.gw + col];
    const v = field.v[row * field.gw + col];
    if (Number.isNaN(u) || Number.isNaN(v)) {
      p.age = 99;
      continue;
    }
    const nx = p.x + u * scale;
    const ny = p.y - v * scale;
    ctx.moveTo(p.x, p.y);
    ctx.lineTo(nx, ny);
    p.x = nx;
    p.y = ny;
    p.age += 1;
  }
  ctx.lineWidth = 1.4;
  ctx.strokeStyle = isCurrent ? 'rgba(125,249,255,0.85)' : 'rgba(255,255,255,0.82)';
  ctx.stroke();
}

// Animation -----------------------------------------------------------------------

function weatherCanvases() {
  return { bg: document.getElementById('weather-bg-canvas'), fg: document.getElementById('weather-canvas') };
}

function renderWeatherTick() {
  weatherLayer.raf = null;
  const { bg, fg } = weatherCanvases();
  if (!bg || !fg || weatherLayer.mode === 'off' || !weatherLayer.grid) return;
  const section = document.getElementById('map-section');
  const w = Math.max(1, Math.round(section ? section.clientWidth : bg.clientWidth));
  const h = Math.max(1, Math.round(section ? section.clientHeight : bg.clientHeight));
  if (bg.width !== w || bg.height !== h || fg.width !== w || fg.height !== h) {
    bg.width = fg.width = w;
    bg.height = fg.height = h;
    weatherLayer.bgDirty = true;
    resetWeatherParticles(w, h);
  }
  if (weatherLayer.particles.length === 0) resetWeatherParticles(w, h);
  if (weatherLayer.bgDirty) {
    weatherLayer.bgDirty = false;
    paintWeatherBackground(bg);
  }
  if (weatherLayer.mode !== 'wind' && weatherLayer.mode !== 'current') {
    fg.getContext('2d').clearRect(0, 0, fg.width, fg.height);
    return;
  }
  drawWeatherParticleFrame(fg);
  weatherLayer.raf = requestAnimationFrame(renderWeatherTick);
}

function startWeatherAnimation() {
  if (weatherLayer.raf !== null) cancelAnimationFrame(weatherLayer.raf);
  weatherLayer.raf = null;
  weatherLayer.bgDirty = true;
  if (weatherLayer.mode !== 'off') weatherLayer.raf = requestAnimationFrame(renderWeatherTick);
}

function clearWeatherCanvases() {
  if (weatherLayer.raf !== null) cancelAnimationFrame(weatherLayer.raf);
  weatherLayer.raf = null;
  const { bg, fg } = weatherCanvases();
  for (const c of [bg, fg]) if (c) c.getContext('2d').clearRect(0, 0, c.width, c.height);
}
