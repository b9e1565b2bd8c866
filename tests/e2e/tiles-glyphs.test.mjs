// Map tiles from the program's disk cache, the answers without a COP link,
// and map labels drawn with the program's own glyphs, against the headless
// runner.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, cpSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { artifactPath, launchBrowser, limits } from './lib/browser.mjs';
import { copSettings, logIn, startFakeCop } from './lib/fake-cop.mjs';
import { startClientServer } from './lib/client-server.mjs';
import { openProgramPage } from './lib/page-session.mjs';
import { waitFor } from './lib/wait.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

async function fetchRaw(server, route) {
  const res = await fetch(server.origin + route, { headers: server.headers });
  return { status: res.status, headers: res.headers, body: Buffer.from(await res.arrayBuffer()) };
}

function putTile(server, rel, bytes) {
  const file = path.join(server.dir, 'tiles', rel);
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, bytes);
  return file;
}

test('tiles: the cache answers, the rules refuse, and without a link nothing is kept', limits, async () => {
  const server = await startClientServer({ settings: true });
  try {
    const png = Buffer.from('89504e470d0a1a0a0000', 'hex');
    const jpeg = Buffer.from('ffd8ffe000104a464946', 'hex');
    putTile(server, 'osm/10/511/340', png);
    putTile(server, 'sat/3/1/2', jpeg);

    for (const route of ['/api/v1/tiles/osm/10/511/340', '/api/v1/tiles/osm/10/511/340.png', '/api/v1/tiles/osm/+10/511/340.jpg']) {
      const r = await fetchRaw(server, route);
      assert.equal(r.status, 200, route);
      assert.equal(r.headers.get('content-type'), 'image/png', route);
      assert.equal(r.headers.get('cache-control'), 'max-age=86400', route);
      assert.equal(r.headers.get('x-content-type-options'), 'nosniff', route);
      assert.deepEqual(r.body, png, route);
    }
    const sat = await fetchRaw(server, '/api/v1/tiles/sat/3/1/2');
    assert.equal(sat.headers.get('content-type'), 'image/jpeg');

    // The rules: unknown layers, numbers out of range, bad suffixes.
    const refused = [
      ['/api/v1/tiles/OSM/0/0/0', 404], ['/api/v1/tiles/openseamap/0/0/0', 404], ['/api/v1/tiles/osm/0/1/0', 404],
      ['/api/v1/tiles/osm/23/0/0', 404], ['/api/v1/tiles/osm/10/0/-1', 404], ['/api/v1/tiles/osm/10/0/.png', 404],
      ['/api/v1/tiles/osm/10/0/34a', 404], ['/api/v1/tiles/osm/10/0/4294967296', 404],
      ['/api/v1/tiles/osm/10/0/+340', 404], ['/api/v1/tiles/osm/10/0/340.abcdefghijk', 404],
      ['/api/v1/tiles/osm/10/0/340.p%2Fg', 404], ['/api/v1/tiles/osm/10/0/340.png.png', 404],
      ['/api/v1/tiles/osm/abc/0/0', 400], ['/api/v1/tiles/osm/1/-1/0', 400], ['/api/v1/tiles/osm/4294967296/0/0', 400],
    ];
    for (const [route, status] of refused) {
      const r = await fetchRaw(server, route);
      assert.equal(r.status, status, route);
      if (status === 404) assert.equal(r.body.toString(), 'Tuile inconnue.', route);
    }

    // No COP link: 204, one warn line per request, nothing written.
    const before = server.log();
    const miss = await fetchRaw(server, '/api/v1/tiles/seamark/5/3/4.png');
    assert.equal(miss.status, 204);
    assert.equal(miss.body.length, 0);
    assert.equal(miss.headers.get('cache-control'), null);
    const lines = await waitFor('the warning of the tile', () => {
      const found = server.log().slice(before.length).split('\n').filter((l) => l.includes('indisponible'));
      return found.length && found;
    });
    assert.equal(lines.length, 1, server.log());
    assert.match(lines[0], /WARN .*brelmor_client::tiles: Tuile seamark\/5\/3\/4\.png indisponible : liaison COP absente/);
    assert.equal(existsSync(path.join(server.dir, 'tiles/seamark')), false);
  } finally {
    await server.close();
  }
});

test('glyphs: any font stack gets the same blocks; others are empty', limits, async () => {
  const server = await startClientServer({ settings: true });
  try {
    const a = await fetchRaw(server, '/static/glyphs/Open%20Sans%20Bold/0-255.pbf');
    const b = await fetchRaw(server, '/static/glyphs/Noto%20Sans%20Regular,Arial/0-255.pbf');
    assert.equal(a.status, 200);
    assert.equal(a.headers.get('content-type'), 'application/x-protobuf');
    assert.ok(a.body.length > 10_000);
    assert.deepEqual(a.body, b.body);
    const none = await fetchRaw(server, '/static/glyphs/Open%20Sans%20Bold/512-767.pbf');
    assert.equal(none.status, 200);
    assert.equal(none.headers.get('content-type'), 'application/x-protobuf');
    assert.equal(none.body.length, 0);
  } finally {
    await server.close();
  }
});

test('map labels draw with the program\'s glyphs', limits, async () => {
  const s = await openProgramPage(browser, { settings: true });
  try {
    await s.page.evaluate(() => {
      window.labelErrors = [];
      map.on('error', (e) => window.labelErrors.push(String(e.error?.message || e.error)));
      map.addSource('label-test', {
        type: 'geojson',
        data: { type: 'FeatureCollection', features: [
          { type: 'Feature', properties: { name: 'Zone Éole — 12 €' }, geometry: { type: 'Point', coordinates: [-4.5, 48.3] } },
        ] },
      });
      map.addLayer({ id: 'label-test', type: 'symbol', source: 'label-test',
        layout: { 'text-field': ['get', 'name'], 'text-font': ['Open Sans Bold'], 'text-size': 16 } });
    });
    // A label is placed only once its glyphs are in.
    await s.page.waitForFunction(() => map.queryRenderedFeatures({ layers: ['label-test'] }).length === 1, null, { timeout: 20_000 });
    // Without a COP link every base-map tile is an empty 204, which the map
    // reports as an image it could not load; nothing else may fail.
    const errors = await s.page.evaluate(() => window.labelErrors);
    assert.deepEqual(errors.filter((e) => !e.startsWith('Could not load image')), []);
    const glyphs = s.server.requests.filter((r) => r.path.startsWith('/static/glyphs/'));
    assert.ok(glyphs.some((r) => r.path.endsWith('/0-255.pbf')), JSON.stringify(glyphs));
    assert.ok(glyphs.some((r) => r.path.endsWith('/8192-8447.pbf')), 'the dash and the euro sign');
    assert.deepEqual(s.seen.pageErrors, []);
  } finally {
    await s.close();
  }
});

test('the base map comes from the COP server through the program and is kept', limits, async () => {
  const cop = await startFakeCop();
  let s;
  try {
    s = await openProgramPage(browser, { settings: copSettings(cop), beforeOpen: logIn });
    await s.page.waitForFunction(() => map.areTilesLoaded(), null, { timeout: 20_000 });
    const tiles = s.server.requests.filter((r) => r.path.startsWith('/api/v1/tiles/osm/'));
    assert.ok(tiles.length > 0);
    const asked = (await cop.log()).filter((e) => e.kind === 'http' && e.target.startsWith('/api/v1/tiles/osm/'));
    assert.ok(asked.length > 0, 'the program asked the COP server');
    // Each tile shown was kept on the disk.
    const first = asked[0].target.replace('/api/v1/tiles/', '').replace(/\.\w+$/, '');
    assert.ok(existsSync(path.join(s.server.dir, 'tiles', first)), first);
    // Every tile decoded, nothing failed in the console.
    assert.deepEqual(s.seen.console.filter((l) => l.startsWith('error')), []);
    assert.deepEqual(s.seen.pageErrors, []);
    await s.page.screenshot({ path: artifactPath('base-map-from-cop.png') });
  } finally {
    await s?.close();
    await cop.close();
  }
});

// The bytes the test COP server sends for a tile asked with the suffix
// ".big": the PNG signature, then its key repeated, 3 MiB in all.
function bigTile(key) {
  const head = Buffer.from('89504e470d0a1a0a', 'hex');
  const filler = Buffer.from(key + ';');
  const out = Buffer.alloc(3 << 20);
  head.copy(out, 0);
  for (let at = head.length; at < out.length; at += filler.length) filler.copy(out, at);
  return out;
}

// Every file of a tile folder, by its path below it.
function tileFiles(root) {
  if (!existsSync(root)) return [];
  return readdirSync(root, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile())
    .map((e) => path.relative(root, path.join(e.parentPath ?? e.path, e.name)));
}

// Without the rights to override file permissions: root would write into the
// read-only folder all the same.
const UNPRIVILEGED = ['setpriv', '--bounding-set=-dac_override,-dac_read_search,-fowner'];

test('a read-only tile folder: the tile comes from the server, is answered and is not kept', limits, async () => {
  const cop = await startFakeCop();
  let server;
  try {
    server = await startClientServer({
      settings: copSettings(cop),
      wrap: UNPRIVILEGED,
      prepare: (dir) => {
        mkdirSync(path.join(dir, 'tiles'));
        chmodSync(path.join(dir, 'tiles'), 0o555);
      },
    });
    await logIn(server);
    const asked = async () => (await cop.log()).filter((e) => e.kind === 'http' && e.target === '/api/v1/tiles/osm/6/31/21.png').length;
    for (const round of [1, 2]) {
      const r = await fetchRaw(server, '/api/v1/tiles/osm/6/31/21.png');
      assert.equal(r.status, 200);
      assert.equal(r.headers.get('content-type'), 'image/png');
      assert.equal(r.body.subarray(0, 4).toString('latin1'), '\x89PNG');
      // Not kept: the next request asks the server again.
      assert.equal(await asked(), round);
    }
    assert.deepEqual(tileFiles(path.join(server.dir, 'tiles')), []);
    const lines = await waitFor('two warnings of tiles not kept', () => {
      const found = server.log().split('\n').filter((l) => l.includes('Tuile non conservée'));
      return found.length >= 2 && found;
    });
    assert.equal(lines.length, 2, server.log());
    assert.match(lines[0], /WARN .*Tuile non conservée \(.*tiles\/osm\/6\/31\/21\) : Permission denied/);
  } finally {
    if (server) chmodSync(path.join(server.dir, 'tiles'), 0o755);
    await server?.close();
    await cop.close();
  }
});

test('a runner killed in the middle of tile writes never leaves a tile that is served cut short', { timeout: 240_000 }, async (t) => {
  const cop = await startFakeCop();
  const servers = [];
  let partials = 0;
  const asked = [];  // how many tiles each life asked for
  try {
    // Each life asks for big tiles four at a time and is killed at its own
    // moment; what it leaves on the disk is kept for the next life.
    let tiles = null;
    for (const [life, afterMs] of [[0, 150], [1, 400], [2, 700], [3, 1100]]) {
      const from = tiles;
      const server = await startClientServer({
        settings: copSettings(cop),
        prepare: (dir) => from && existsSync(from) && cpSync(from, path.join(dir, 'tiles'), { recursive: true }),
      });
      servers.push(server);
      await logIn(server);
      let stop = false;
      let next = 0;
      let answered = 0;
      const ask = async () => {
        while (!stop) {
          const y = next++;
          const r = await fetchRaw(server, `/api/v1/tiles/osm/14/${life}/${y}.big`).catch(() => null);
          if (r?.status === 200) answered++;
        }
      };
      const askers = [ask(), ask(), ask(), ask()];
      // After the first life, some tiles are whole on the disk before the
      // kill, however slow the machine.
      await waitFor(`${life} tile(s) answered before the kill`, () => answered >= life, 60_000);
      await new Promise((ok) => setTimeout(ok, afterMs));
      await server.crash();
      stop = true;
      await Promise.all(askers);
      asked.push(next);
      tiles = path.join(server.dir, 'tiles');
      // On the disk: whole tiles, and at most temporary files beside them.
      for (const rel of tileFiles(tiles)) {
        if (path.basename(rel).startsWith('.')) {
          partials++;
          continue;
        }
        const key = rel.split(path.sep).join('/') + '.big';
        assert.ok(readFileSync(path.join(tiles, rel)).equals(bigTile(key)), `${rel} is whole`);
      }
    }
    // A last runner without a session serves what the others left: every
    // tile it answers is whole, and the missing ones are 204.
    const last = await startClientServer({ settings: true, prepare: (dir) => cpSync(tiles, path.join(dir, 'tiles'), { recursive: true }) });
    servers.push(last);
    let whole = 0;
    for (const [life, count] of asked.entries()) {
      for (let y = 0; y < count; y++) {
        const r = await fetchRaw(last, `/api/v1/tiles/osm/14/${life}/${y}`);
        if (r.status === 204) continue;
        assert.equal(r.status, 200);
        assert.ok(r.body.equals(bigTile(`osm/14/${life}/${y}.big`)), `osm/14/${life}/${y} served whole`);
        whole++;
      }
    }
    assert.ok(whole > 0, 'some tiles were kept');
    t.diagnostic(`${whole} whole tiles served, ${partials} temporary files seen`);
  } finally {
    for (const s of servers) await s.close();
    await cop.close();
  }
});
