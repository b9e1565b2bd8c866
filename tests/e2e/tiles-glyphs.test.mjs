// Map tiles from the program's disk cache, the answers without a COP link,
// and map labels drawn with the program's own glyphs, against the headless
// runner.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import { artifactPath, launchBrowser, limits } from './lib/browser.mjs';
import { linkedSettings, logIn, startFakeCop } from './lib/fake-cop.mjs';
import { startClientServer } from './lib/client-server.mjs';
import { openProgramPage } from './lib/page-session.mjs';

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
    let lines = [];
    for (let i = 0; i < 100; i++) {
      lines = server.log().slice(before.length).split('\n').filter((l) => l.includes('indisponible'));
      if (lines.length) break;
      await new Promise((ok) => setTimeout(ok, 20));
    }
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
    s = await openProgramPage(browser, {
      settings: linkedSettings(cop),
      beforeOpen: (server) => logIn(server),
    });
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
