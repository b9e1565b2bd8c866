// The mission screens' readers and formats, outside the browser: what the
// operator types (coordinates, numbers with a decimal comma, speeds) and how
// positions, numbers and dates are written.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageScripts } from './lib/page-script.mjs';
import { missionBase, missionStubs } from './lib/mission-page.mjs';

process.env.TZ = 'Europe/Paris';
const page = loadPageScripts(missionBase, missionStubs);

test('coordinates in the accepted forms are read', () => {
  const cases = [
    ['-4.4925', false, -4.4925],
    ['4°29,55 W', false, -(4 + 29.55 / 60)],
    ['4 29.55W', false, -(4 + 29.55 / 60)],
    ['48°13,60 N', true, 48 + 13.6 / 60],
    ['48 21.5 N', true, 48 + 21.5 / 60],
    ['48 21,5 n', true, 48 + 21.5 / 60],
    ["48°21.5' N", true, 48 + 21.5 / 60],
    ['48° 21', true, 48 + 21 / 60],
    ['48°', true, 48],
    ['-48 30', true, -48.5],
    ['48 30 S', true, -48.5],
    ['0', true, 0],
    ['90', true, 90],
    ['-180', false, -180],
    ['179 59.99 E', false, 179 + 59.99 / 60],
    ['  47,5  ', true, 47.5],
  ];
  for (const [text, isLat, want] of cases) {
    const r = page.readCoord(text, isLat);
    assert.equal(r.error, undefined, `${text}: ${r.error}`);
    assert.ok(Math.abs(r.value - want) < 1e-12, `${text}: ${r.value} ≠ ${want}`);
    assert.ok(Math.abs(page.parseCoord(text, isLat) - want) < 1e-12);
  }
});

test('a refused coordinate gives a French message naming the field and no value', () => {
  const cases = [
    ['48 21.5 E', true, 'Latitude', /la lettre E ne convient pas \(N ou S attendue\)/],
    ['4 30 N', false, 'Longitude', /la lettre N ne convient pas \(E ou W attendue\)/],
    ['48 75', true, 'Latitude', /minutes de 60 ou plus/],
    ['48 60', true, 'Latitude', /minutes de 60 ou plus/],
    ['95', true, 'Latitude', /hors limites : ±90° au plus/],
    ['-90.5', true, 'Latitude', /hors limites/],
    ['89 60.5', true, 'Latitude', /minutes de 60 ou plus/],
    ['181', false, 'Longitude', /hors limites : ±180° au plus/],
    ['180 0.1 W', false, 'Longitude', /hors limites/],
    ['48.5 30', true, 'Latitude', /degrés décimaux suivis de minutes/],
    ['N48 30', true, 'Latitude', /illisible : « N48 30 »/],
    ['48 30 N E', true, 'Latitude', /illisible/],
    ['abc', false, 'Longitude', /illisible/],
    ['1e3', true, 'Latitude', /illisible/],
    ['', true, 'Latitude', /valeur manquante/],
  ];
  for (const [text, isLat, field, pattern] of cases) {
    const r = page.readCoord(text, isLat);
    assert.equal(r.value, undefined, text);
    assert.ok(r.error.startsWith(field), `${text}: ${r.error}`);
    assert.match(r.error, pattern, text);
    assert.ok(Number.isNaN(page.parseCoord(text, isLat)), text);
  }
  assert.match(page.readCoord('95', true, 'Latitude du point 2').error, /^Latitude du point 2 hors limites/);
});

test('numbers, optional numbers and speeds read a decimal comma', () => {
  const numbers = [
    ['12,5', 12.5], [' 12.5 ', 12.5], ['-3', -3], ['', 0], ['   ', 0], ['0', 0],
    ['abc', NaN], ['12,5,1', NaN], ['1 2', NaN], ['0x10', NaN], ['Infinity', NaN], [',5', 0.5],
  ];
  for (const [text, want] of numbers) assert.deepEqual(page.missionNumber(text), want, text);
  assert.equal(page.missionOptionalNumber(''), null);
  assert.equal(page.missionOptionalNumber('  '), null);
  assert.equal(page.missionOptionalNumber('12,5'), 12.5);
  assert.ok(Number.isNaN(page.missionOptionalNumber('douze')));
  const speeds = [
    ['6 9 10', [6, 9, 10]],
    ['6;9/10', [6, 9, 10]],
    ['6,5 12', [6.5, 12]],
    ['  8   14 ', [8, 14]],
    ['', []],
  ];
  for (const [text, want] of speeds) assert.deepEqual([...page.parseSpeeds(text)], want, text);
  assert.ok(Number.isNaN(page.parseSpeeds('6 x')[1]));
});

test('positions are written in degrees and decimal minutes', () => {
  const cases = [
    [48.2266667, true, '48°13,60 N'],
    [-4.492, false, '4°29,52 W'],
    [59.99999, true, '60°0,00 N'],
    [0, true, '0°0,00 N'],
    [0, false, '0°0,00 E'],
    [-0.5, true, '0°30,00 S'],
    [null, true, ''],
    [NaN, false, ''],
    ['48', true, ''],
    [undefined, false, ''],
  ];
  for (const [value, isLat, want] of cases) assert.equal(page.missionDm(value, isLat), want, String(value));
  // What is written reads back to the same point, to the hundredth of a minute.
  for (const v of [48.2266667, -4.492, 12.3456, -33.999]) {
    assert.ok(Math.abs(page.parseCoord(page.missionDm(v, true), true) - v) < 0.01 / 60);
  }
});

test('numbers with decimals and dates are written the French way', () => {
  assert.equal(page.missionFixed(12.345, 2), '12,35');
  assert.equal(page.missionFixed(0, 1), '0,0');
  assert.equal(page.missionFixed(null, 1), '');
  assert.equal(page.missionFixed(undefined, 0), '');
  assert.equal(page.missionDateLabel(''), '');
  assert.equal(page.missionDateLabel(null), '');
  assert.equal(page.missionDateLabel('2026-11-17T21:26:00Z'), '17/11/2026 22:26');
  assert.equal(page.toLocalInput('2026-11-17T21:26:00Z'), '2026-11-17T22:26');
  assert.equal(page.fromLocalInput('2026-11-17T22:26'), '2026-11-17T21:26:00.000Z');
  assert.equal(page.fromLocalInput(''), null);
  assert.match(page.toLocalInput(''), /^\d{4}-\d\d-\d\dT\d\d:\d\d$/);
});

test('status labels and unit names', () => {
  const ctx = loadPageScripts(missionBase, {
    ...missionStubs,
    userProfiles: [
      { id: 'U1', role: 'Unit', callsign: 'IROISE' },
      { id: 'U2', role: 'unit', callsign: '', display_name: 'Vedette Ouessant' },
      { id: 'U3', role: 'supervisor', username: 'chef' },
    ],
  });
  assert.equal(ctx.missionStatusLabel('sent'), 'Envoyée');
  assert.equal(ctx.missionStatusLabel('archived'), 'archived');
  assert.match(ctx.missionStatusBadge('done'), /Terminée/);
  assert.equal(ctx.unitName('U1'), 'IROISE');
  assert.equal(ctx.unitName('U2'), 'Vedette Ouessant');
  assert.equal(ctx.unitName('U3'), 'chef');
  assert.equal(ctx.unitName('U9'), 'U9');
  assert.deepEqual(ctx.unitProfiles().map((p) => p.id), ['U1', 'U2']);
});

test('only the newest request of a kind is current', () => {
  const kind = page.latestOnly();
  const a = kind.take();
  assert.ok(a.current());
  const b = kind.take();
  assert.ok(!a.current());
  assert.ok(b.current());
});
