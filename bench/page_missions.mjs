// The mission screens, measured in Chromium against the program's own local
// server (the headless runner):
//   page_missions_journal_200_ms  the journal of 200 missions (100 in
//                                 progress with a zone and 20 waypoints
//                                 each) rendered, up to the next frame;
//   page_missions_tick_ms         the periodic redraw of those missions on
//                                 the map (zones, route) and in the panel
//                                 from a new read of the same missions, up
//                                 to the next frame;
//   page_mission_reads_per_min    reads of the missions during one idle
//                                 minute with the display on; the page's
//                                 own timers plus the account's 30 s restart
//                                 of the display; no two reads ever overlap.
// The first two are medians of several runs.
import { launchBrowser } from '../tests/e2e/lib/browser.mjs';
import { openProgramPage } from '../tests/e2e/lib/page-session.mjs';
import { actAs } from '../tests/e2e/lib/mission-page.mjs';

const RUNS = 15;

function benchMissions() {
  const out = [];
  for (let i = 0; i < 200; i++) {
    const active = i < 100;
    const lat = 47.5 + (i % 10) * 0.1;
    const lon = -5.5 + Math.floor(i / 10) * 0.05;
    const waypoints = Array.from({ length: 20 }, (_, k) => ({
      name: k ? String(k) : 'DEP', latitude: lat + k * 0.01, longitude: lon + (k % 2) * 0.02, landmark_ids: [], observations: '',
    }));
    out.push({
      id: 'M-' + i, unit_id: 'U' + (i % 12), title: 'Mission ' + i, scheduled_at: '2026-12-16T08:00:00Z', time_zone: 'A',
      declination_deg: -2, speeds_kn: [6, 9, 10, 12, 15], cruise_speed_kn: 10, fuel_lph: 40, fuel_margin_pct: 30, waypoints,
      tide: { port: '', coefficient: '', entries: [] }, notes: '', status: active ? (i % 2 ? 'sent' : 'draft') : 'done',
      sent_at: active && i % 2 ? '2026-12-16T07:00:00Z' : undefined,
      zone: active ? { id: 'ZONE-M' + i, name: 'Zone ' + i, zone_type: 'mission', shape: 'rectangle', color: '#22D3EE',
        min_lat: lat - 0.02, min_lon: lon - 0.03, max_lat: lat + 0.21, max_lon: lon + 0.05 } : undefined,
      crew: [{ name: 'Martin', role: 'Patron' }, { name: 'Le Gall', role: '' }], briefing: null,
    });
  }
  return out;
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const browser = await launchBrowser();
try {
  const s = await openProgramPage(browser, { settings: true }, { width: 1600, height: 950 });
  try {
    await actAs(s.page, 'supervisor');
    const times = await s.page.evaluate(
      async ({ missions, runs }) => {
        const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
        openOverlay('missions-overlay', 'Journaux de mission', 'max-w-4xl').innerHTML = '<div id="missions-table"></div>';
        const journal = [];
        for (let i = 0; i < runs; i++) {
          missionList = missions.map((m) => ({ ...m, title: m.title + ' #' + i }));
          const start = performance.now();
          renderMissionList();
          await frame();
          journal.push(performance.now() - start);
        }
        if (document.querySelectorAll('#missions-table .mission-row').length !== 200) throw new Error('journal not drawn');
        closeOverlay('missions-overlay');
        localStorage.setItem('brelmor-mission-display', '1');
        // Each tick reads the missions again: the same missions, as new
        // objects, the first read drawing them all.
        const tick = [];
        for (let i = 0; i < runs; i++) {
          const list = JSON.parse(JSON.stringify(missions));
          const start = performance.now();
          activeMissions = list.filter((m) => m.status !== 'done');
          drawMissionMap();
          renderActiveMissionPanel();
          await frame();
          tick.push(performance.now() - start);
        }
        if (map.getSource('mission-zone')._data.features.length !== 100) throw new Error('zones not drawn');
        return { journal, tick };
      },
      { missions: benchMissions(), runs: RUNS },
    );
    console.log(`BENCH page_missions_journal_200_ms ${median(times.journal).toFixed(1)} ms`);
    console.log(`BENCH page_missions_tick_ms ${median(times.tick).toFixed(1)} ms`);

    // One idle minute with the display on; the account read restarts the
    // display every 30 s as it does with a logged-in user.
    const reads = await s.page.evaluate(async () => {
      let running = 0;
      let overlap = 0;
      let count = 0;
      const wrapped = window.fetch;
      window.fetch = async (input, init) => {
        const url = typeof input === 'string' ? input : input.url;
        const isRead = new URL(url, location.href).pathname === '/api/v1/missions' && (!init || !init.method || init.method === 'GET');
        if (!isRead) return wrapped(input, init);
        count += 1;
        running += 1;
        if (running > 1) overlap += 1;
        try {
          return await wrapped(input, init);
        } finally {
          running -= 1;
        }
      };
      startMissionDisplay();
      const account = setInterval(startMissionDisplay, 30000);
      await new Promise((r) => setTimeout(r, 60000));
      clearInterval(account);
      window.fetch = wrapped;
      return { count, overlap };
    });
    if (reads.overlap) throw new Error(`${reads.overlap} reads of the missions overlapped another`);
    console.log(`BENCH page_mission_reads_per_min ${reads.count} reads/min`);
  } finally {
    await s.close();
  }
} finally {
  await browser.close();
}
