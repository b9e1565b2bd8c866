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

// The four corners around a fractional position and the weights, or null.
function weatherGridCorners(grid, fy, fx) {
  const nLat = grid.lats.length;
  const nLon = grid.lons.length;
  const y0 = Math.min(Math.max(Math.floor(fy), 0), nLat - 1);
  const x0 = Math.min(Math.max(Math.floor(fx), 0), nLon - 1);
  const y1 = Math.min(y0 + 1, nLat - 1);
  const x1 = Math.min(x0 + 1, nLon - 1);
  return {
    idx: [y0 * nLon + x0, y0 * nLon + x1, y1 * nLon + x0, y1 * nLon + x1],
    ty: fy - y0,
    tx: fx - x0,
  };
}

// The corner values with each missing one taken from the first present
// one (order A, B, C, D), or null when all four are missing.
function weatherFilledCorners(field, idx) {
  const v = idx.map((i) => {
    const x = field[i];
    return typeof x === 'number' && Number.isFinite(x) ? x : null;
  });
  const first = v.find((x) => x !== null);
  if (first === undefined) return null;
  return v.map((x) => (x === null ? first : x));
}

function weatherBilinear(c, tx, ty) {
  return (c[0] * (1 - tx) + c[1] * tx) * (1 - ty) + (c[2] * (1 - tx) + c[3] * tx) * ty;
}

function sampleWeatherAtFraction(grid, field, fy, fx) {
  if (!Array.isArray(field) || fy === null || fx === null) return null;
  const { idx, tx, ty } = weatherGridCorners(grid, fy, fx);
  const c = weatherFilledCorners(field, idx);
  return c ? weatherBilinear(c, tx, ty) : null;
}

// A direction field at a fractional position, interpolated as vectors.
function sampleWeatherDirectionAtFraction(grid, field, fy, fx) {
  if (!Array.isArray(field) || fy === null || fx === null) return null;
  const { idx, tx, ty } = weatherGridCorners(grid, fy, fx);
  const c = weatherFilledCorners(field, idx);
  if (!c) return null;
  const rad = Math.PI / 180;
  const s = weatherBilinear(c.map((d) => Math.sin(d * rad)), tx, ty);
  const k = weatherBilinear(c.map((d) => Math.cos(d * rad)), tx, ty);
  if (Math.hypot(s, k) < 1e-9) {
    // Opposite directions cancel out: the nearest corner's direction.
    return c[(ty >= 0.5 ? 2 : 0) + (tx >= 0.5 ? 1 : 0)];
  }
  const deg = ((Math.atan2(s, k) / rad) % 360 + 360) % 360;
  // 359.9999… from rounding is north.
  return deg > 360 - 1e-9 ? 0 : deg;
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

function lerpColorStops(stops, value) {
  if (value <= stops[0][0]) return stops[0].slice(1);
  for (let i = 1; i < stops.length; i++) {
    const hi = stops[i];
    if (value <= hi[0]) {
      const lo = stops[i - 1];
      const t = (value - lo[0]) / (hi[0] - lo[0]);
      return [1, 2, 3].map((c) => Math.round(lo[c] + (hi[c] - lo[c]) * t));
    }
  }
  return stops[stops.length - 1].slice(1);
}

// The value a mode colours, at a fractional grid position.
function weatherModeValue(mode, grid, frame, fy, fx) {
  const at = (f) => sampleWeatherAtFraction(grid, frame[f], fy, fx);
  if (mode === 'wind' || mode === 'current') {
    const u = at(mode === 'wind' ? 'u_kts' : 'cur_u_kts');
    const v = at(mode === 'wind' ? 'v_kts' : 'cur_v_kts');
    return u === null || v === null ? null : Math.hypot(u, v);
  }
  if (mode === 'gust') return at('gust_kts');
  if (mode === 'wave') return at('wave_m');
  if (mode === 'swell') return at('swell_m');
  return null;
}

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
  const rowFrac = new Array(gh);
  const colFrac = new Array(gw);
  for (let r = 0; r < gh; r++) rowFrac[r] = weatherGridFraction(grid.lats, map.unproject([0, r * WEATHER_CELL_PX]).lat);
  for (let c = 0; c < gw; c++) colFrac[c] = weatherGridFraction(grid.lons, map.unproject([c * WEATHER_CELL_PX, 0]).lng);

  const stops = WEATHER_SCALES[WEATHER_MODE_SCALE[mode]];
  const flowU = new Float32Array(gw * gh).fill(NaN);
  const flowV = new Float32Array(gw * gh).fill(NaN);
  const uField = frame[mode === 'current' ? 'cur_u_kts' : 'u_kts'];
  const vField = frame[mode === 'current' ? 'cur_v_kts' : 'v_kts'];
  for (let r = 0; r < gh; r++) {
    const fy = rowFrac[r];
    if (fy === null) continue;
    for (let c = 0; c < gw; c++) {
      const fx = colFrac[c];
      if (fx === null) continue;
      const cell = r * gw + c;
      const value = weatherModeValue(mode, grid, frame, fy, fx);
      if (value !== null) {
        const rgb = lerpColorStops(stops, value);
        data[cell * 4] = rgb[0];
        data[cell * 4 + 1] = rgb[1];
        data[cell * 4 + 2] = rgb[2];
        data[cell * 4 + 3] = WEATHER_FIELD_ALPHA;
      }
      const u = sampleWeatherAtFraction(grid, uField, fy, fx);
      const v = sampleWeatherAtFraction(grid, vField, fy, fx);
      if (u !== null && v !== null) {
        flowU[cell] = u;
        flowV[cell] = v;
      }
    }
  }
  ctx.putImageData(image, 0, 0);
  weatherLayer.flowField = { gw, gh, step: WEATHER_CELL_PX, u: flowU, v: flowV };
  if (mode === 'wave' || mode === 'swell' || mode === 'current') drawDirectionArrows(ctx, mode, grid, frame, rowFrac, colFrac, gw, gh);
  return off;
}

// Short white segments along the way waves, swell or currents travel, at
// every fourth cell.
function drawDirectionArrows(ctx, mode, grid, frame, rowFrac, colFrac, gw, gh) {
  ctx.save();
  ctx.strokeStyle = 'rgba(255,255,255,0.85)';
  ctx.lineWidth = 1.1;
  ctx.lineCap = 'round';
  ctx.beginPath();
  for (let r = 2; r < gh; r += 4) {
    for (let c = 2; c < gw; c += 4) {
      const fy = rowFrac[r];
      const fx = colFrac[c];
      if (fy === null || fx === null) continue;
      let to = null;
      if (mode === 'current') {
        const u = sampleWeatherAtFraction(grid, frame.cur_u_kts, fy, fx);
        const v = sampleWeatherAtFraction(grid, frame.cur_v_kts, fy, fx);
        if (u !== null && v !== null && Math.hypot(u, v) > 0.05) to = currentToDirection(u, v);
      } else {
        const from = sampleWeatherDirectionAtFraction(grid, frame[mode === 'wave' ? 'wave_dir' : 'swell_dir'], fy, fx);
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
