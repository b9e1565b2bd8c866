// The operator's side of the marine weather: the mode list of the header,
// the timeline bar (slider, playback, legend, status line), the request of
// a forecast grid for the visible area through the relay, and the popup of
// the values at a clicked point. weather-layer.js draws.
//
// Only the answer to the newest grid request is taken: an older one that
// arrives late is dropped. A failed request leaves the grid on screen and
// the same view is asked again at the next move or retry tick.

const WAVE_LEGEND = [['0', '#1e78d2'], ['1.2', '#2ecc71'], ['2.5', '#f1c40f'], ['4.0', '#e67e22'], ['6+', '#dc303c']];

const WEATHER_MODES = {
  off: { title: 'Désactivé', unit: '', legend: [] },
  wind: {
    title: 'Vent 10 m (AROME)', unit: 'Nd',
    legend: [['0', '#246cc6'], ['12', '#2ecc71'], ['25', '#e67e22'], ['35', '#e74c3c'], ['48+', '#b430dc']],
  },
  gust: {
    title: 'Rafales 10 m (AROME)', unit: 'Nd',
    legend: [['0', '#246cc6'], ['15', '#2ecc71'], ['30', '#e67e22'], ['40', '#e74c3c'], ['55+', '#b430dc']],
  },
  wave: { title: 'État de la mer / Vagues (Copernicus)', unit: 'm', legend: WAVE_LEGEND },
  swell: { title: 'Houle primaire (Copernicus)', unit: 'm', legend: WAVE_LEGEND },
  current: {
    title: 'Courants de surface (Copernicus)', unit: 'Nd',
    legend: [['0', '#14468c'], ['0.8', '#2ecc71'], ['1.4', '#f1c40f'], ['2.2', '#e74c3c'], ['3.5+', '#be28d2']],
  },
};

const WEATHER_PLAY_MS = 1400;
const WEATHER_MOVE_THROTTLE_MS = 150;
const WEATHER_FETCH_DELAY_MS = 350;
const WEATHER_RETRY_MS = 15000;

const weatherUi = {
  lastKey: null,
  requestSeq: 0,
  playTimer: null,
  moveTimer: null,
  fetchTimer: null,
  retryTimer: null,
  popup: null,
};

function setWeatherStatus(text) {
  const el = document.getElementById('weather-status-text');
  if (el) el.textContent = text;
}

function renderWeatherLegend(mode) {
  const m = WEATHER_MODES[mode] || WEATHER_MODES.off;
  const title = document.getElementById('weather-legend-title');
  if (title) title.textContent = m.title;
  const scale = document.getElementById('weather-legend-scale');
  if (!scale) return;
  scale.innerHTML =
    '<div class="flex items-center gap-1.5 text-[10px]">' +
    m.legend
      .map(([value, colour]) =>
        '<span class="inline-flex items-center gap-0.5"><span class="inline-block w-3 h-2 rounded-sm" style="background:' +
        colour + '"></span>' + escHtml(value) + '</span>')
      .join('') +
    (m.unit ? '<span class="text-slate-400">(' + escHtml(m.unit) + ')</span>' : '') +
    '</div>';
}

function setWeatherMode(mode) {
  weatherLayer.mode = WEATHER_MODES[mode] ? mode : 'off';
  const select = document.getElementById('weather-mode-select');
  if (select && select.value !== weatherLayer.mode) select.value = weatherLayer.mode;
  const bar = document.getElementById('weather-timeline-bar');
  if (weatherLayer.mode === 'off') {
    if (bar) bar.classList.add('hidden');
    stopWeatherPlayback();
    clearWeatherCanvases();
    closeWeatherPopup();
    return;
  }
  if (bar) bar.classList.remove('hidden');
  renderWeatherLegend(weatherLayer.mode);
  fetchWeatherGridForViewport(false);
  startWeatherAnimation();
}

// The step of the grid for a view spanning `span` degrees.
function weatherStepFor(span) {
  if (span > 12) return 0.35;
  if (span > 5) return 0.2;
  return 0.12;
}

// The request of a view: the visible bounds clamped, rounded outwards to
// half degrees, and the step. The rounded bounds are what is asked, so that
// the grid covers every view of the same key and the relay's copy of it
// serves them all.
function weatherViewRequest(bounds) {
  const south = Math.max(-80, Math.min(80, bounds.getSouth()));
  const north = Math.max(-80, Math.min(80, bounds.getNorth()));
  const west = Math.max(-180, Math.min(180, bounds.getWest()));
  const east = Math.max(-180, Math.min(180, bounds.getEast()));
  const step = weatherStepFor(Math.max(north - south, east - west));
  const box = {
    min_lat: Math.floor(south * 2) / 2,
    min_lon: Math.floor(west * 2) / 2,
    max_lat: Math.ceil(north * 2) / 2,
    max_lon: Math.ceil(east * 2) / 2,
  };
  const query =
    'min_lat=' + box.min_lat.toFixed(3) + '&min_lon=' + box.min_lon.toFixed(3) +
    '&max_lat=' + box.max_lat.toFixed(3) + '&max_lon=' + box.max_lon.toFixed(3) + '&step=' + step;
  return { key: query, url: '/api/v1/weather/grid?' + query, step };
}

function weatherHeaders() {
  return typeof getAuthHeaders === 'function' ? getAuthHeaders() : { 'Content-Type': 'application/json' };
}

async function fetchWeatherGridForViewport(force) {
  if (weatherLayer.mode === 'off') return;
  const request = weatherViewRequest(map.getBounds());
  if (!force && request.key === weatherUi.lastKey && weatherLayer.grid) return;
  weatherUi.lastKey = request.key;
  const seq = ++weatherUi.requestSeq;
  clearTimeout(weatherUi.retryTimer);
  weatherUi.retryTimer = null;
  setWeatherStatus('Chargement AROME + Copernicus…');
  try {
    const res = await fetch(request.url, { headers: weatherHeaders() });
    if (!res.ok) throw new Error('HTTP ' + res.status);
    const grid = await res.json();
    if (!grid || typeof grid !== 'object' || !Array.isArray(grid.frames)) throw new Error('grille illisible');
    if (seq !== weatherUi.requestSeq) return;
    weatherLayer.grid = grid;
    renderWeatherTimelineMeta();
    startWeatherAnimation();
  } catch (e) {
    if (seq !== weatherUi.requestSeq) return;
    // The view is asked again at the next move, or by the retry tick.
    weatherUi.lastKey = null;
    setWeatherStatus('Météo indisponible : ' + ((e && e.message) || 'erreur'));
    weatherUi.retryTimer = setTimeout(() => {
      weatherUi.retryTimer = null;
      fetchWeatherGridForViewport(false);
    }, WEATHER_RETRY_MS);
  }
}

const weatherPad2 = (n) => String(n).padStart(2, '0');

function renderWeatherTimelineMeta() {
  const grid = weatherLayer.grid;
  if (!grid || !Array.isArray(grid.frames) || grid.frames.length === 0) return;
  const last = grid.frames.length - 1;
  if (weatherLayer.frameIdx > last || weatherLayer.frameIdx < 0) weatherLayer.frameIdx = 0;
  const slider = document.getElementById('weather-time-slider');
  if (slider) {
    slider.max = String(last);
    slider.value = String(weatherLayer.frameIdx);
  }
  const frame = grid.frames[weatherLayer.frameIdx] || {};
  const label = document.getElementById('weather-time-label');
  if (label) {
    let text = '+' + (frame.offset_hours ?? 0) + 'h';
    const t = new Date(frame.valid_at);
    if (!Number.isNaN(t.getTime())) {
      text += ' (' + weatherPad2(t.getUTCMonth() + 1) + '-' + weatherPad2(t.getUTCDate()) + ' ' + weatherPad2(t.getUTCHours()) + ':' + weatherPad2(t.getUTCMinutes()) + ' UTC)';
    }
    label.textContent = text;
  }
  const meta = grid.meta;
  if (meta && typeof meta === 'object') {
    const run = new Date(meta.arome_run_at);
    const runText =
      meta.arome_run_at && !Number.isNaN(run.getTime())
        ? 'AROME run ' + weatherPad2(run.getUTCHours()) + ':' + weatherPad2(run.getUTCMinutes()) + ' UTC'
        : 'Météo-France & Copernicus';
    setWeatherStatus((meta.attribution || '') + ' • ' + runText + (meta.stale === true ? ' • ⚠️ Données anciennes (>6h)' : ''));
  }
}

function onWeatherTimeInput(val) {
  const n = parseInt(val, 10);
  weatherLayer.frameIdx = Number.isFinite(n) ? n : 0;
  weatherLayer.bgDirty = true;
  renderWeatherTimelineMeta();
  if (weatherLayer.mode === 'gust' || weatherLayer.mode === 'wave' || weatherLayer.mode === 'swell') startWeatherAnimation();
}

function setWeatherPlayButton(text) {
  const b = document.getElementById('weather-play-btn');
  if (b) b.textContent = text;
}

function stopWeatherPlayback() {
  if (weatherUi.playTimer !== null) clearInterval(weatherUi.playTimer);
  weatherUi.playTimer = null;
  setWeatherPlayButton('▶');
}

function toggleWeatherPlayback() {
  if (weatherUi.playTimer !== null) {
    stopWeatherPlayback();
    return;
  }
  setWeatherPlayButton('⏸');
  weatherUi.playTimer = setInterval(() => {
    const frames = weatherLayer.grid && Array.isArray(weatherLayer.grid.frames) ? weatherLayer.grid.frames.length : 0;
    const next = frames > 0 ? (weatherLayer.frameIdx + 1) % frames : 0;
    onWeatherTimeInput(String(next));
  }, WEATHER_PLAY_MS);
}

// Point popup -----------------------------------------------------------------------

function closeWeatherPopup() {
  if (weatherUi.popup) weatherUi.popup.remove();
  weatherUi.popup = null;
}

const isWeatherValue = (v) => v !== null && v !== undefined && Number.isFinite(v);
const weatherWholeDegrees = (d) => Math.round(d) % 360;

// The lines of the point popup, as text; a direction or period of 0 is
// shown, only a missing one is left out.
function weatherPopupLines(lat, lon, offsetHours, s) {
  const waveParts = [];
  if (isWeatherValue(s.wave_per_s)) waveParts.push(Math.round(s.wave_per_s) + 's');
  if (isWeatherValue(s.wave_dir)) waveParts.push(weatherWholeDegrees(s.wave_dir) + '°');
  const waves = isWeatherValue(s.wave_m)
    ? s.wave_m.toFixed(1) + ' m' + (waveParts.length ? ' (' + waveParts.join(', ') + ')' : '')
    : '— (terre / hors zone)';
  const swell = isWeatherValue(s.swell_m)
    ? s.swell_m.toFixed(1) + ' m' + (isWeatherValue(s.swell_dir) ? ' (' + weatherWholeDegrees(s.swell_dir) + '°)' : '')
    : '—';
  const wind = isWeatherValue(s.wind_kts) ? s.wind_kts.toFixed(1) + ' Nd (' + weatherWholeDegrees(s.wind_dir) + '°)' : '—';
  const current = isWeatherValue(s.current_kts) ? s.current_kts.toFixed(2) + ' Nd (' + weatherWholeDegrees(s.current_dir) + '°)' : '—';
  return {
    heading: '🌊 Météo Marine',
    offset: '+' + offsetHours + 'h',
    position: lat.toFixed(4) + '° N, ' + lon.toFixed(4) + '° E',
    lines: [
      '💨 Vent : ' + wind,
      '🌬️ Rafales : ' + (isWeatherValue(s.gust_kts) ? s.gust_kts.toFixed(1) + ' Nd' : '—'),
      '🌊 Vagues : ' + waves,
      '〰️ Houle : ' + swell,
      '🧭 Courant : ' + current,
      '⏲️ Pression : ' + (isWeatherValue(s.mslp_hpa) ? s.mslp_hpa.toFixed(1) + ' hPa' : '—'),
    ],
    foot: 'AROME Météo-France & Copernicus Marine',
  };
}

function showWeatherPointPopup(lngLat) {
  const frame = currentWeatherFrame();
  if (!frame) return;
  const sample = samplePointWeather(lngLat.lat, lngLat.lng);
  if (!sample) return;
  const p = weatherPopupLines(lngLat.lat, lngLat.lng, frame.offset_hours ?? 0, sample);
  const html =
    '<div class="weather-popup text-xs text-slate-900 space-y-0.5">' +
    '<div class="flex justify-between gap-2"><b>' + escHtml(p.heading) + '</b><span>' + escHtml(p.offset) + '</span></div>' +
    '<div class="font-mono text-[10px]">' + escHtml(p.position) + '</div>' +
    p.lines.map((l) => '<div>' + escHtml(l) + '</div>').join('') +
    '<div class="text-[10px] text-slate-500">' + escHtml(p.foot) + '</div></div>';
  closeWeatherPopup();
  weatherUi.popup = new maplibregl.Popup({ closeOnClick: true, maxWidth: '280px' }).setLngLat(lngLat).setHTML(html).addTo(map);
}

function weatherClickIgnored(e) {
  if (typeof measureState !== 'undefined' && measureState.active) return true;
  if (typeof drawingState !== 'undefined' && drawingState.active) return true;
  const target = e.originalEvent && e.originalEvent.target;
  return !!(target && target.closest && target.closest('.maplibregl-marker, .maplibregl-popup'));
}

function initWeatherMapHooks() {
  map.on('move', () => {
    if (weatherLayer.mode === 'off' || weatherUi.moveTimer !== null) return;
    weatherUi.moveTimer = setTimeout(() => {
      weatherUi.moveTimer = null;
      startWeatherAnimation();
    }, WEATHER_MOVE_THROTTLE_MS);
  });
  map.on('moveend', () => {
    if (weatherLayer.mode === 'off') return;
    startWeatherAnimation();
    clearTimeout(weatherUi.fetchTimer);
    weatherUi.fetchTimer = setTimeout(() => {
      weatherUi.fetchTimer = null;
      fetchWeatherGridForViewport(false);
    }, WEATHER_FETCH_DELAY_MS);
  });
  map.on('click', (e) => {
    if (weatherLayer.mode === 'off' || weatherClickIgnored(e)) return;
    showWeatherPointPopup(e.lngLat);
  });
}

registerActions({ setWeatherMode, onWeatherTimeInput, toggleWeatherPlayback });
