// The navigation sheet's table and footer, the briefing line, the zone
// around a route and the completion form's reading, outside the browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageScripts } from './lib/page-script.mjs';
import { missionBase, missionStubs } from './lib/mission-page.mjs';

process.env.TZ = 'Europe/Paris';
const page = loadPageScripts(
  ['zone-geometry.js', ...missionBase, 'mission-route.js', 'mission-sheet.js', 'mission-prep.js', 'mission-display.js'],
  {
    ...missionStubs,
    map: { on() {} },
    document: { createElement: () => ({}), head: { appendChild() {} }, getElementById: () => null },
  },
);

// The text of the cells of each table row of some mark-up.
function rows(html) {
  return [...html.matchAll(/<tr[^>]*>(.*?)<\/tr>/g)].map((r) =>
    [...r[1].matchAll(/<t[dh][^>]*>(.*?)<\/t[dh]>/g)].map((c) => c[1].replace(/<[^>]+>/g, ' ').replace(/\s+/g, ' ').trim()));
}

const mission = {
  title: 'Ronde Iroise',
  unit_id: 'U1',
  scheduled_at: '2026-11-17T07:00:00Z',
  time_zone: 'A',
  declination_deg: -3,
  speeds_kn: [6, 9, 10, 12, 15],
  cruise_speed_kn: 10,
  fuel_lph: null,
  fuel_margin_pct: 30,
  tide: { port: '', coefficient: '', entries: [] },
  notes: '',
};

const sheet = {
  rows: [
    { name: 'DEP', latitude: 48.38, longitude: -4.49, course_mag_deg: null, distance_nm: null, times: [], bearings: [], observations: '' },
    {
      name: '1', latitude: 48.3, longitude: -4.6, course_mag_deg: 359.6, distance_nm: 5.123, times: ['00:51', '00:34'],
      bearings: [{ name: 'Phare du Minou', bearing_mag_deg: 0.4 }], observations: 'Veille VHF 16',
    },
  ],
  total_distance_nm: 5.123,
  total_times: ['00:51', '00:34', '00:31', '00:26', '00:20'],
  fuel_round_trip_l: 0,
  ephemeris: null,
  landmarks: [],
};

test('the sheet table has one time column per planned speed', () => {
  const table = rows(page.sheetTableHtml(mission, sheet));
  assert.deepEqual(table[0], ['WPT', 'Position', 'Cap °M', 'Dist. NM', '6 nd', '9 nd', '10 nd', '12 nd', '15 nd', 'Relèvements', 'Observations']);
  // The departure row: five empty time cells.
  assert.deepEqual(table[1].slice(4, 9), ['', '', '', '', '']);
  assert.deepEqual(table[2], ['1', '48°18,00 N 4°36,00 W', '360°', '5,12', '00:51', '00:34', '', '', '', 'Phare du Minou 000°', 'Veille VHF 16']);
  assert.deepEqual(table[3], ['TOTAL', '5,12', '00:51', '00:34', '00:31', '00:26', '00:20', '', '']);
  assert.match(page.sheetTableHtml(mission, sheet), /TOUTES HEURES A — W = 3,0°W/);
  assert.match(page.sheetTableHtml({ ...mission, declination_deg: 0 }, sheet), /W = 0,0°E/);
});

test('the sheet footer: fuel, tide, ephemeris, landmarks and notes', () => {
  const none = page.sheetFooterHtml(mission, sheet);
  assert.match(none, /Essence : consommation de l'unité non renseignée\./);
  assert.doesNotMatch(none, /Marée/);
  const full = page.sheetFooterHtml(
    { ...mission, fuel_lph: 42.5, tide: { port: 'Brest', coefficient: '95', entries: [{ time: 'PM 06H12', height_m: 6.8 }, { time: 'BM 12H30', height_m: 1.25 }] }, notes: 'Ligne 1\nLigne 2' },
    { ...sheet, fuel_outbound_l: 31.04, fuel_round_trip_l: 62.08, ephemeris: { dawn: '07:40', sunrise: '', sunset: '17:20', dusk: '17:55', moonrise: '10:01', moonset: '', moon_phase: 'Premier quartier', moon_illumination_pct: 48 }, landmarks: [{ name: 'Minou', latitude: 48.34, longitude: -4.61, light: '' }] },
  );
  assert.match(full, /Essence à 10 nd, 42,5 L\/h, marge 30 % : aller 31,0 L — aller-retour 62,1 L/);
  assert.match(full, /Marée Brest — coef\. 95 : PM 06H12 6,80 m · BM 12H30 1,25 m/);
  assert.match(full, /Aube 07:40 · Lever soleil — · Coucher soleil 17:20 · Crépuscule 17:55/);
  assert.match(full, /Lever lune 10:01 · Coucher lune — · Premier quartier \(48 %\)/);
  assert.match(full, /amer de jour/);
  assert.match(full, /Ligne 1<br>Ligne 2/);
  // A sheet with outbound fuel for a mission without consumption.
  assert.match(page.sheetFooterHtml(mission, { ...sheet, fuel_outbound_l: 10 }), /nd,  L\/h/);
});

test('the account of a finished mission with its duration and contacts', () => {
  const done = {
    ...mission,
    debrief: {
      started_at: '2026-11-17T07:00:00Z', ended_at: '2026-11-17T10:05:00Z', report: 'RAS', fuel_used_l: 55.4, distance_nm: 23.46,
      contacts: [{ track_id: 'AIS-227006140', label: '', track_type: 'ais', classification: 'neutral', first_seen: '2026-11-17T08:00:00Z' }],
    },
  };
  const html = page.missionSheetHtml(done, sheet);
  assert.match(html, /Compte rendu :<\/b> du 17\/11\/2026 08:00 au 17\/11\/2026 11:05 \(3 h 05\) · 23,5 NM parcourus · carburant 55 L/);
  assert.deepEqual(rows(html).at(-1), ['17/11/2026 09:00', 'AIS-227006140', 'ais', 'neutral']);
  assert.match(page.missionSheetHtml({ ...done, debrief: { ...done.debrief, contacts: [] } }, sheet), /Aucun contact rencontré\./);
  assert.doesNotMatch(page.missionSheetHtml(mission, sheet), /Compte rendu/);
});

test('the briefing line', () => {
  assert.equal(page.briefingSummaryHtml(null), 'Aucun relevé.');
  const b = {
    captured_at: '2026-11-17T06:30:00Z', wind_direction_deg: 272.4, wind_speed_kts: 14.6, wind_gusts_kts: null, beaufort: 4,
    beaufort_label: 'Jolie brise', wave_height_m: 1.26, douglas_degree: 3, sea_state_label: 'Peu agitée', swell_height_m: 2,
    swell_direction_deg: 280, swell_period_s: 11, current_speed_kts: 0.44, current_direction_deg: 90, ais_vessels: 7, source: 'Essai',
  };
  assert.equal(
    page.briefingSummaryHtml(b),
    'Relevé du 17/11/2026 07:30 : vent 272° 15 nd (rafales —), Beaufort 4 Jolie brise · mer 1,3 m, Douglas 3 Peu agitée · ' +
      'houle 2,0 m 280° 11 s · courant 0,4 nd 90° · <b>7 bâtiment(s) AIS</b> sur zone · Essai',
  );
});

test('the zone around the route keeps one nautical mile of margin', () => {
  const b = page.routeMarginBounds([{ latitude: 48, longitude: -4.5 }]);
  const dLat = 1 / 60;
  const dLon = dLat / Math.cos((48 * Math.PI) / 180);
  assert.ok(Math.abs(b.minLat - (48 - dLat)) < 1e-12 && Math.abs(b.maxLat - (48 + dLat)) < 1e-12);
  assert.ok(Math.abs(b.minLon - (-4.5 - dLon)) < 1e-12 && Math.abs(b.maxLon - (-4.5 + dLon)) < 1e-12);
  // Near the pole the longitude margin stops growing at 1/6 degree.
  const polar = page.routeMarginBounds([{ latitude: 85, longitude: 10 }, { latitude: 86, longitude: 12 }, { latitude: NaN, longitude: 0 }]);
  assert.ok(Math.abs(polar.minLon - (10 - 1 / 6)) < 1e-12 && Math.abs(polar.maxLon - (12 + 1 / 6)) < 1e-12);
  assert.equal(page.routeMarginBounds([{ latitude: null, longitude: 1 }]), null);
  assert.equal(page.routeMarginBounds([]), null);
});

test('the completion form reads a decimal comma and refuses empty or reversed dates', () => {
  const ok = page.readMissionComplete('2026-11-17T08:00', '2026-11-17T11:05', '12,5', 'RAS');
  assert.deepEqual({ ...ok.body }, {
    started_at: '2026-11-17T07:00:00.000Z', ended_at: '2026-11-17T10:05:00.000Z', report: 'RAS', fuel_used_l: 12.5,
  });
  assert.equal(page.readMissionComplete('2026-11-17T08:00', '2026-11-17T08:00', '  ', '').body.fuel_used_l, null);
  const refused = [
    ['', '2026-11-17T11:05', '', 'Début réel requis.'],
    ['2026-11-17T08:00', '', '', 'Fin réelle requise.'],
    ['2026-11-17T11:05', '2026-11-17T08:00', '', 'La fin réelle précède le début réel.'],
    ['2026-11-17T08:00', '2026-11-17T11:05', 'douze', 'Carburant consommé illisible.'],
    ['2026-11-17T08:00', '2026-11-17T11:05', '-3', 'Carburant consommé illisible.'],
  ];
  for (const [start, end, fuel, error] of refused) assert.equal(page.readMissionComplete(start, end, fuel, '').error, error);
});

test('the route: points labelled by name or place, a line from two points', () => {
  const data = page.missionRouteData([
    { name: 'DEP', latitude: 48, longitude: -4 },
    { name: '', latitude: NaN, longitude: -4.1 },
    { name: '', latitude: 48.1, longitude: -4.2 },
  ]);
  assert.deepEqual(data.features.map((f) => f.properties.label ?? null), ['DEP', '2', null]);
  assert.deepEqual([...data.features[2].geometry.coordinates].map((c) => [...c]), [[-4, 48], [-4.2, 48.1]]);
  assert.equal(page.missionRouteData([{ name: 'A', latitude: 1, longitude: 2 }]).features.length, 1);
});
