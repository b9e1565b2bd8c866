// The time the page takes for one tracks refresh and render with 1,000
// tracks: the read of GET /api/tracks, the rebuild of the list and the
// update of every marker, up to the next frame, measured in Chromium against
// the program's own local server (the headless runner, sources on the
// simulator), the tracks posted to it first.
import { launchBrowser } from '../tests/e2e/lib/browser.mjs';
import { openProgramPage } from '../tests/e2e/lib/page-session.mjs';
import { makeTrack } from '../tests/e2e/lib/absent-routes.mjs';

const COUNT = 1000;
const RUNS = 15;

function benchTracks() {
  const out = [];
  const kinds = ['ais', 'manual'];
  const classes = ['neutral', 'suspect', 'hostile', 'friendly', 'unknown'];
  for (let i = 0; i < COUNT; i++) {
    out.push(
      makeTrack({
        id: 'AIS-' + (227000000 + i),
        track_type: kinds[i % 2],
        classification: classes[i % 5],
        label: 'Navire ' + i,
        mmsi: 227000000 + i,
        vessel_type: i % 3 ? 'Cargo' : 'Fishing vessel',
        latitude: 47.5 + (i % 40) * 0.04,
        longitude: -5.5 + Math.floor(i / 40) * 0.06,
        speed_knots: 10,
        course_deg: i % 360,
      }),
    );
  }
  return out;
}

const browser = await launchBrowser();
try {
  const s = await openProgramPage(browser, { tracks: benchTracks() });
  try {
    const times = await s.page.evaluate(async (runs) => {
      const out = [];
      for (let i = 0; i < runs; i++) {
        const start = performance.now();
        await refreshTracks();
        await new Promise((r) => requestAnimationFrame(() => r()));
        out.push(performance.now() - start);
      }
      return out;
    }, RUNS);
    const markers = await s.page.evaluate(() => Object.keys(mapMarkers).length);
    if (markers < COUNT) throw new Error(`only ${markers} markers drawn`);
    times.sort((a, b) => a - b);
    const median = times[Math.floor(times.length / 2)];
    console.log(`BENCH page_refresh_1000_tracks ${median.toFixed(1)} ms`);
  } finally {
    await s.close();
  }
} finally {
  await browser.close();
}
