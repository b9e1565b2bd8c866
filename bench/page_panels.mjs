// The page's drawing times for the aerodrome layer, the chat and the fleet,
// measured with performance.now() in Chromium against the program's own
// local server (the headless runner, sources on the simulator):
// - page_aerodromes_draw_ms: from the snapshot in hand to the first frame
//   that holds every site, each run from an empty layer;
// - page_chat_render_500_ms: one redraw of 500 messages, layout included;
// - page_fleet_render_100_ms: one redraw of 100 unit cards, layout included.
// The messages and units are posted to the program first. Medians of RUNS.
import { launchBrowser } from '../tests/e2e/lib/browser.mjs';
import { openProgramPage } from '../tests/e2e/lib/page-session.mjs';

const RUNS = 11;
const MESSAGES = 500;
const UNITS = 100;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function seed(server) {
  const posts = [];
  for (let i = 0; i < MESSAGES; i++) {
    const channel = i % 5 === 0 ? 'CH-BUBBLE-1' : i % 7 === 0 ? 'CLI-b' + (i % UNITS) : 'GENERAL';
    posts.push(() => server.call('POST', '/api/messages', {
      id: 'MSG-' + i, sender_id: 'x', sender_callsign: 'x', channel,
      text: 'Message opérationnel numéro ' + i + ' : cap 270, vitesse 12 nœuds, contact radar au 045.', priority: 'normal',
      created_at: '2026-12-16T08:00:00Z',
    }));
  }
  for (let i = 0; i < UNITS; i++) {
    posts.push(() => server.call('POST', '/api/clients', {
      id: 'CLI-b' + String(i).padStart(5, '0'), callsign: 'UNITE-' + i, status: ['online', 'degraded', 'offline'][i % 3],
      battery_percent: i % 4 ? i : null, gps_fix: i % 2 === 0, ais_active: i % 3 === 0, last_seen: '2026-12-16T08:00:00Z',
      last_position: i % 5 ? { latitude: 47 + i * 0.01, longitude: -5 + i * 0.01, speed_knots: i % 20, timestamp: '2026-12-16T08:00:00Z' } : null,
    }));
  }
  for (let i = 0; i < posts.length; i += 16) {
    const answers = await Promise.all(posts.slice(i, i + 16).map((p) => p()));
    for (const a of answers) if (a.status >= 300) throw new Error('seed: ' + a.status + ' ' + JSON.stringify(a.body));
  }
}

const browser = await launchBrowser();
try {
  const s = await openProgramPage(browser, { beforeOpen: seed });
  try {
    const page = s.page;
    await page.waitForFunction((n) => messages.length >= n[0] && Object.keys(clients).length >= n[1], [MESSAGES, UNITS], { timeout: 20_000 });
    await page.waitForFunction(() => !!map.getLayer('aerodromes-icons'), null, { timeout: 20_000 });

    const aerodromes = await page.evaluate(async (runs) => {
      const res = await nativeFetch('/api/v1/aerodromes');
      const snapshot = await res.json();
      const sites = snapshot.aerodromes;
      const bounds = new maplibregl.LngLatBounds();
      for (const a of sites) bounds.extend([a.longitude, a.latitude]);
      map.fitBounds(bounds, { padding: 30, animate: false });
      // The map is idle once every source is loaded and the last frame is drawn.
      const settled = () => new Promise((resolve) => {
        map.once('idle', resolve);
        map.triggerRepaint();
      });
      const drawnCount = () => new Set(map.queryRenderedFeatures({ layers: ['aerodromes-icons'] }).map((f) => f.properties.id)).size;
      await settled();
      const times = [];
      let drawn = sites.length;
      for (let i = 0; i < runs; i++) {
        // An empty layer first, drawn and settled.
        map.getSource('aerodromes').setData({ type: 'FeatureCollection', features: [] });
        await settled();
        const start = performance.now();
        drawAerodromes(snapshot);
        // Drawn once a frame holds every site (their fade-in may go on).
        const ok = await new Promise((resolve) => {
          const check = () => {
            if (drawnCount() >= sites.length) return resolve(true);
            if (performance.now() - start > 10000) return resolve(false);
            map.once('render', check);
          };
          map.once('render', check);
        });
        times.push(performance.now() - start);
        if (!ok) drawn = Math.min(drawn, drawnCount());
      }
      return { times, drawn, sites: sites.length };
    }, RUNS);
    if (aerodromes.drawn !== aerodromes.sites) throw new Error(`only ${aerodromes.drawn} of ${aerodromes.sites} sites drawn`);
    console.log(`BENCH page_aerodromes_draw_ms ${median(aerodromes.times).toFixed(1)} ms`);

    const panel = (view, render, selector) =>
      page.evaluate(([v, fn, sel, runs]) => {
        // The timers must not redraw in the middle of a measure.
        switchView(v);
        const times = [];
        for (let i = 0; i < runs; i++) {
          const start = performance.now();
          globalThis[fn]();
          void document.querySelector(sel).offsetHeight;
          times.push(performance.now() - start);
        }
        return { times, shown: document.querySelectorAll(sel + ' > div').length };
      }, [view, render, selector, RUNS]);

    await page.evaluate(() => { selectedChatChannel = 'GENERAL'; });
    const chat = await panel('chat', 'renderMessages', '#chat-messages-container');
    if (chat.shown < MESSAGES) throw new Error(`only ${chat.shown} messages drawn`);
    console.log(`BENCH page_chat_render_500_ms ${median(chat.times).toFixed(1)} ms`);

    const fleet = await panel('fleet', 'renderFleet', '#fleet-list');
    if (fleet.shown < UNITS) throw new Error(`only ${fleet.shown} units drawn`);
    console.log(`BENCH page_fleet_render_100_ms ${median(fleet.times).toFixed(1)} ms`);
  } finally {
    await s.close();
  }
} finally {
  await browser.close();
}
