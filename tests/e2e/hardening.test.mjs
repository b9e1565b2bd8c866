// What a hostile local process, a noisy NMEA source or a damaged folder does
// to the client, against the headless runner: the sound behaviour each time.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  chmodSync, existsSync, lstatSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync,
} from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { binaryDir } from './lib/x_display.mjs';
import { waitFor } from './lib/wait.mjs';
import { finished, start, stop } from './lib/process.mjs';
import { testSettings } from './lib/client-server.mjs';

const runner = resolve(binaryDir, 'tools/brelmor_headless');

function runnerEnv(dir) {
  return { PATH: process.env.PATH, HOME: dir, LANG: 'C.UTF-8', NO_COLOR: '1', BRELMOR_LOG: 'warn' };
}

// Starts the runner on `settingsFile` and waits for its address; gives the
// process and its session.
async function startRunner(dir, settingsFile) {
  const proc = start(runner, [settingsFile], runnerEnv(dir));
  const address = await waitFor('the address', () => proc.output().stdout.match(/^(127\.0\.0\.1:\d+)\n/m)?.[1]);
  const session = JSON.parse(readFileSync(join(dir, 'brelmor-session.json'), 'utf8'));
  return { proc, address, session };
}

async function health(session) {
  const res = await fetch(session.url + 'api/health', { headers: { 'x-brelmor-token': session.token } });
  return res.status;
}

async function tracks(session) {
  const res = await fetch(session.url + 'api/tracks', { headers: { 'x-brelmor-token': session.token } });
  return res.json();
}

function sentence(body) {
  let sum = 0;
  for (const c of Buffer.from(body, 'utf8')) sum ^= c;
  return `$${body}*${sum.toString(16).toUpperCase().padStart(2, '0')}\r\n`;
}

test('GPS lines with a position off the globe leave the own ship where it was', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'brelmor-gps-'));
  const sockets = [];
  const gps = net.createServer((s) => sockets.push(s));
  await new Promise((ok) => gps.listen(0, '127.0.0.1', ok));
  const settingsFile = join(dir, 'brelmor-client.json');
  writeFileSync(settingsFile, JSON.stringify({
    ...testSettings, gps_source: `tcp://127.0.0.1:${gps.address().port}`, ais_source: 'none',
  }), { mode: 0o600 });
  let proc;
  try {
    const r = await startRunner(dir, settingsFile);
    proc = r.proc;
    const own = async () => (await tracks(r.session)).find((t) => t.id === 'OWN-CLI-0a1b2c');
    const source = await waitFor('the GPS connection', () => sockets[0]);
    source.write(sentence('GPRMC,100000,A,4807.038,N,00431.000,W,5.0,90.0,161226,,'));
    await waitFor('the first fix', async () => Math.abs((await own()).position.latitude - 48.1173) < 1e-4);
    source.write(sentence('GPRMC,100001,A,9500.000,N,00431.000,W,5.0,90.0,161226,,'));
    source.write(sentence('GPRMC,100002,A,4807.038,N,18500.000,E,5.0,90.0,161226,,'));
    source.write(sentence('GPGGA,100003,4875.000,N,00431.000,W,1,08,0.9,5.0,M,,M,,'));
    // A last good line: once it is applied, the lines before it were read.
    source.write(sentence('GPRMC,100004,A,4830.000,N,00431.000,W,5.0,90.0,161226,,'));
    const last = await waitFor('the last fix', async () => {
      const t = await own();
      return Math.abs(t.position.latitude - 48.5) < 1e-9 ? t : null;
    }, 10000);
    for (const p of [last.position, ...last.trail]) {
      assert.ok(Math.abs(p.latitude) <= 90 && Math.abs(p.longitude) <= 180, JSON.stringify(p));
    }
    assert.equal(await health(r.session), 200);
  } finally {
    stop(proc);
    for (const s of sockets) s.destroy();
    gps.close();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('2,000 idle connections without the token neither keep health out nor stay open past 30 s', { timeout: 240_000 }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'brelmor-crowd-'));
  const { proc, address, session } = await startRunner(dir, join(dir, 'brelmor-client.json'));
  const [host, port] = [address.split(':')[0], Number(address.split(':')[1])];
  const crowd = [];
  try {
    let closed = 0;
    await Promise.all(Array.from({ length: 2000 }, (_, i) => new Promise((ok, fail) => {
      const s = net.connect(port, host, () => {
        // Each starts a header and never ends it: a byte or a few lines.
        // (A socket that sent nothing while the listen queue was full may
        // never have reached the server at all; its first bytes get it there.)
        s.write(i % 2 ? 'GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n' : 'G');
        ok();
      });
      s.on('error', () => {});
      s.on('close', () => closed++);
      s.once('error', fail);
      crowd.push(s);
    })));
    assert.equal(await health(session), 200);
    // The server closes them all: their place taken by later ones, or their
    // 30 s run out. Those the listen queue held back connect up to half a
    // minute later (the system's retries), then get their 30 s too.
    await waitFor('every idle connection closed by the server', () => closed === crowd.length, 150_000);
    assert.equal(await health(session), 200);
  } finally {
    for (const s of crowd) s.destroy();
    stop(proc);
    rmSync(dir, { recursive: true, force: true });
  }
});

// The settings file replaced by something that is not the program's own
// regular file: the start goes on with the defaults, as for an unreadable
// file, and what stood there is moved aside.
const settingsCases = [
  ['a symbolic link to a settings file elsewhere', (file, other) => {
    writeFileSync(other, JSON.stringify({ ...testSettings, vessel_name: 'Ailleurs' }), { mode: 0o644 });
    symlinkSync(other, file);
  }, 'link'],
  ['a symbolic link to /dev/zero', (file) => symlinkSync('/dev/zero', file), 'link'],
  ['a FIFO', (file) => execFileSync('mkfifo', ['-m', '0644', file]), 'fifo'],
  ['a file over 1 MiB', (file) => {
    writeFileSync(file, JSON.stringify(testSettings) + ' '.repeat(2 * 1024 * 1024), { mode: 0o644 });
  }, 'file'],
];

test('settings that are not the program\'s own file are refused as unreadable', async (t) => {
  for (const [what, make, kind] of settingsCases) {
    await t.test(what, async () => {
      const dir = mkdtempSync(join(tmpdir(), 'brelmor-own-'));
      const elsewhere = mkdtempSync(join(tmpdir(), 'brelmor-elsewhere-'));
      const file = join(dir, 'brelmor-client.json');
      const other = join(elsewhere, 'settings.json');
      make(file, other);
      let proc;
      try {
        const r = await startRunner(dir, file);
        proc = r.proc;
        assert.equal(await health(r.session), 200);
        assert.match(proc.output().stderr,
          new RegExp(`^Avertissement : échec du chargement de ${file} \\(Impossible de lire le fichier de configuration : ${file}\\), création des paramètres par défaut\n`));
        // The defaults now stand in a regular file of the program's own.
        assert.ok(lstatSync(file).isFile());
        assert.match(JSON.parse(readFileSync(file, 'utf8')).client_id, /^CLI-/);
        const aside = readdirSync(dir).filter((n) => n.startsWith('brelmor-client.json.invalid-'));
        assert.equal(aside.length, 1);
        const moved = lstatSync(join(dir, aside[0]));
        if (kind === 'link') assert.ok(moved.isSymbolicLink());
        if (kind === 'fifo') assert.ok(moved.isFIFO());
        if (kind !== 'link') assert.equal(moved.mode & 0o777, 0o600);
        if (existsSync(other)) {
          assert.equal(statSync(other).mode & 0o777, 0o644, 'the target is left as it was');
          assert.equal(JSON.parse(readFileSync(other, 'utf8')).vessel_name, 'Ailleurs');
        }
      } finally {
        stop(proc);
        rmSync(dir, { recursive: true, force: true });
        rmSync(elsewhere, { recursive: true, force: true });
      }
    });
  }
});

function sql(db, text) {
  execFileSync('sqlite3', [db, text]);
}

const storeCases = [
  ['a symbolic link to a file elsewhere', (db, other) => {
    writeFileSync(other, '', { mode: 0o644 });
    symlinkSync(other, db);
  }],
  ['a FIFO', (db) => execFileSync('mkfifo', ['-m', '0600', db])],
  ['a store damaged in the middle', (db) => {
    sql(db, 'CREATE TABLE tracks (id TEXT PRIMARY KEY, json TEXT NOT NULL, updated_at TEXT NOT NULL);' +
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) " +
      "INSERT INTO tracks SELECT 'TRK-' || i, '{\"id\":\"TRK-' || i || '\"' || printf('%.*c', 300, ' ') || '}', '2026-12-16' FROM n;");
    const bytes = readFileSync(db);
    // Pages 3 onwards hold the rows; the first two (schema, table root) stay whole.
    bytes.fill(0xa5, 3 * 4096, Math.min(bytes.length, 12 * 4096));
    writeFileSync(db, bytes);
    chmodSync(db, 0o600);
  }],
];

test('a store that is not the program\'s own file, or is damaged, stops the start with its path', async (t) => {
  for (const [what, make] of storeCases) {
    await t.test(what, async () => {
      const dir = mkdtempSync(join(tmpdir(), 'brelmor-store-'));
      const elsewhere = mkdtempSync(join(tmpdir(), 'brelmor-elsewhere-'));
      const db = join(dir, 'brelmor-client.db');
      const other = join(elsewhere, 'store.db');
      make(db, other);
      const proc = start(runner, [join(dir, 'brelmor-client.json')], runnerEnv(dir));
      try {
        const end = await finished(proc);
        assert.equal(end.code, 101, end.stdout);
        assert.equal(end.stderr, `Base locale inaccessible : ${db}\n`);
        assert.ok(!existsSync(join(dir, 'brelmor-session.json')));
        if (existsSync(other)) assert.equal(statSync(other).mode & 0o777, 0o644, 'the target is left as it was');
      } finally {
        stop(proc);
        rmSync(dir, { recursive: true, force: true });
        rmSync(elsewhere, { recursive: true, force: true });
      }
    });
  }
});
