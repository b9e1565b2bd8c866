// The real program (build/src/main/brelmor) under a private X server: its own
// start-up, its own local server and guard, its window.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, existsSync, statSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import http from 'node:http';
import { artifactsDir, binaryDir, closeWindow, colourCount, geometry, pixel, screenshot, startXvfb, visibleWindowsOf, wheel, xprop } from './lib/x_display.mjs';
import { waitFor } from './lib/wait.mjs';
import { finished, start, stop } from './lib/process.mjs';
import { testSettings } from './lib/client-server.mjs';
import { FAKE_ACCOUNT, copSettings, startFakeCop } from './lib/fake-cop.mjs';

const program = resolve(binaryDir, 'src/main/brelmor');
const TITLE = 'Brelmor — Poste de bord tactique';
const SETUP = 'Failed to setup app: error encountered during setup hook: ';

function freshHome() {
  const root = mkdtempSync(join(tmpdir(), 'brelmor-program-'));
  return {
    root,
    configDir: join(root, 'cfg', 'fr.zerlon.brelmor'),
    env(display) {
      return {
        PATH: process.env.PATH,
        HOME: root,
        XDG_CONFIG_HOME: join(root, 'cfg'),
        XDG_DATA_HOME: join(root, 'data'),
        XDG_CACHE_HOME: join(root, 'cache'),
        XDG_RUNTIME_DIR: root,
        LANG: 'C.UTF-8',
        NO_COLOR: '1',
        // Every request the server answers, as a debug line of the log.
        BRELMOR_LOG: 'info,brelmor_client::http=debug',
        // No desktop keyring here: the credentials stay in memory at once.
        DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(root, 'no-bus')}`,
        DISPLAY: display,
      };
    },
  };
}

// The processes below `pid` (its web view's helpers among them), by name.
function descendants(pid) {
  const all = readdirSync('/proc').filter((n) => /^\d+$/.test(n)).map((n) => {
    try {
      const stat = readFileSync(`/proc/${n}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      return { pid: Number(n), ppid, name };
    } catch {
      return null;
    }
  }).filter(Boolean);
  const out = [];
  const queue = [pid];
  while (queue.length) {
    const p = queue.shift();
    for (const c of all.filter((a) => a.ppid === p)) {
      out.push(c);
      queue.push(c.pid);
    }
  }
  return out;
}

// GET on the local server with the session secret as header.
function get(url, path, token) {
  return new Promise((done, fail) => {
    const req = http.get(new URL(path, url), { headers: { 'x-brelmor-token': token } }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => done({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString('utf8') }));
    });
    req.setTimeout(30_000, () => req.destroy(new Error('no answer')));
    req.on('error', fail);
  });
}

describe('the program', () => {
  let x;
  const homes = [];
  const procs = [];
  before(async () => {
    x = await startXvfb();
  });
  after(async () => {
    procs.forEach(stop);
    await x?.stop();
    for (const h of homes) rmSync(h.root, { recursive: true, force: true });
  });

  // The program on a fresh home whose settings are the tests' own (both
  // sources on the simulator, no COP link).
  function startWithTestSettings() {
    const home = freshHome();
    homes.push(home);
    mkdirSync(home.configDir, { recursive: true, mode: 0o700 });
    writeFileSync(join(home.configDir, 'brelmor-client.json'), JSON.stringify(testSettings), { mode: 0o600 });
    const proc = start(program, [], home.env(x.display));
    procs.push(proc);
    return { home, proc };
  }

  test('starts its client, opens the page with the cookie, and closes cleanly', async (t) => {
    const home = freshHome();
    homes.push(home);
    const proc = start(program, [], home.env(x.display));
    procs.push(proc);

    let id;
    await t.test('one window with the exact title and default size', async () => {
      const ids = await waitFor('the main window', async () => {
        const found = await visibleWindowsOf(x.display, proc.child.pid);
        return found.length > 0 ? found : null;
      });
      assert.equal(ids.length, 1);
      id = ids[0];
      const props = await xprop(x.display, id, '_NET_WM_NAME');
      assert.match(props, new RegExp(`_NET_WM_NAME\\(UTF8_STRING\\) = "${TITLE}"\\n`));
      const g = await geometry(x.display, id);
      assert.deepEqual([g.width, g.height], [1600, 950]);
    });

    const sessionFile = join(home.configDir, 'brelmor-session.json');
    await t.test('the settings, the store and a private session file beside them', async () => {
      assert.ok(existsSync(join(home.configDir, 'brelmor-client.json')));
      assert.ok(existsSync(join(home.configDir, 'brelmor-client.db')));
      assert.equal(statSync(sessionFile).mode & 0o777, 0o600);
      const session = JSON.parse(readFileSync(sessionFile, 'utf8'));
      assert.deepEqual(Object.keys(session), ['url', 'token']);
      assert.match(session.url, /^http:\/\/127\.0\.0\.1:\d+\/$/);
      assert.match(session.token, /^[0-9a-f]{64}$/);
    });

    await t.test('the page was served to the window: GET / passed the guard with the cookie', async () => {
      // Only the window's web view holds the cookie; the guard let its GET / through.
      await waitFor('GET / answered', () => /Requête traitée method=GET path=\/ status=200\n/.test(proc.output().stdout));
      const session = JSON.parse(readFileSync(sessionFile, 'utf8'));
      const page = await get(session.url, '/', session.token);
      assert.equal(page.status, 200);
      assert.equal(page.headers['content-type'], 'text/html; charset=utf-8');
      assert.match(page.body, /^<!DOCTYPE html>/i);
      const refused = await get(session.url, '/', 'f'.repeat(64));
      assert.equal(refused.status, 403);
      assert.equal(refused.body, 'Session locale invalide.');
      // The page goes on to its style sheet and scripts with the same cookie.
      await waitFor('the page loads its style sheet', () =>
        /Requête traitée method=GET path=\/static\/theme\.css status=200\n/.test(proc.output().stdout));
      // The one refusal is the request above with the wrong secret.
      await waitFor('the refusal in the log', () => / status=403\n/.test(proc.output().stdout));
      assert.equal(proc.output().stdout.match(/ status=403\n/g)?.length, 1);
      assert.ok(!proc.output().stdout.includes(session.token), 'the secret is never logged');
    });

    await t.test('a screenshot of the real page', async () => {
      mkdirSync(artifactsDir, { recursive: true });
      const file = join(artifactsDir, 'program-window.png');
      // The web view paints some time after the load: wait until the picture
      // holds the page (many colours) rather than the bare window. The first
      // paint of the suite's first window can take over 20 s on a machine
      // loaded by another suite; the limit is the base map's.
      await waitFor('the page painted in the window', async () => {
        await screenshot(x.display, file);
        return (await colourCount(file)) > 64;
      }, 60000);
      assert.ok(statSync(file).size > 0);
    });

    await t.test('closing the window ends the program with status 0 and removes the session file', async () => {
      await closeWindow(x.display, id);
      const end = await finished(proc);
      assert.equal(end.code, 0, end.stderr);
      // WebKit may report loads of its own cut short by the close; nothing of ours is on standard error.
      assert.doesNotMatch(end.stderr, /^(Failed to|Avertissement|brelmor)/m);
      assert.ok(!existsSync(sessionFile));
      assert.ok(!existsSync(join(home.configDir, 'brelmor-cookies.db')));
      assert.ok(existsSync(join(home.configDir, 'brelmor-client.json')));
    });
  });

  test('the simulated ships on the map of the real window', async () => {
    const { home, proc } = startWithTestSettings();
    const ids = await waitFor('the main window', async () => {
      const found = await visibleWindowsOf(x.display, proc.child.pid);
      return found.length > 0 ? found : null;
    });
    const sessionFile = join(home.configDir, 'brelmor-session.json');
    await waitFor('the session file', () => existsSync(sessionFile));
    const session = JSON.parse(readFileSync(sessionFile, 'utf8'));
    // The page reads the tracks once started and every 2 s after; by its
    // second read the simulator has given the own ship and its targets.
    const tracksRead = () => proc.output().stdout.match(/Requête traitée method=GET path=\/api\/tracks status=200\n/g)?.length ?? 0;
    await waitFor('the page reads the tracks twice', () => tracksRead() >= 2, 30000);
    // The aerodromes, chat and fleet modules run in the window's web view too:
    // the snapshot read once, the messages and units at start-up.
    for (const path of ['/api/v1/aerodromes', '/api/messages', '/api/clients']) {
      await waitFor(`the page reads ${path}`, () => proc.output().stdout.includes(`Requête traitée method=GET path=${path} status=200\n`), 20000);
    }
    // The zone layer is set up in the real web view too: its read of the
    // zone list comes at start-up and then every 5 s.
    const zoneReads = () => proc.output().stdout.match(/Requête traitée method=GET path=\/api\/v1\/zones status=\d+\n/g)?.length ?? 0;
    await waitFor('the page reads the zones twice', () => zoneReads() >= 2, 30000);
    const held = JSON.parse((await get(session.url, '/api/tracks', session.token)).body).map((t) => t.id);
    for (const id of ['OWN-CLI-0a1b2c', 'AIS-227006140', 'AIS-228123000', 'AIS-227778900']) assert.ok(held.includes(id), id);
    // The start-up flies close to the own ship; the wheel backs off so that
    // its targets, some miles away, are in view too.
    await wheel(x.display, ids[0], 900, 500, 16);
    mkdirSync(artifactsDir, { recursive: true });
    const file = join(artifactsDir, 'program-tracks.png');
    // The page and its markers painted: many colours, and one more read of
    // the tracks so that the markers of the last read are drawn.
    const reads = tracksRead();
    await waitFor('the page painted with its markers', async () => {
      if (tracksRead() <= reads) return false;
      await screenshot(x.display, file);
      return (await colourCount(file)) > 64;
    }, 60000);
    assert.ok(statSync(file).size > 0);
    await closeWindow(x.display, ids[0]);
    const end = await finished(proc);
    assert.equal(end.code, 0, end.stderr);
  });

  test('the real window against the test COP server: a base map, the page modules\' reads, no failed request', { timeout: 180_000 }, async () => {
    const cop = await startFakeCop();
    try {
      const home = freshHome();
      homes.push(home);
      mkdirSync(home.configDir, { recursive: true, mode: 0o700 });
      // Good credentials in the file: without a desktop keyring they stay in memory.
      const settings = { ...testSettings, ...copSettings(cop), password: FAKE_ACCOUNT.password };
      writeFileSync(join(home.configDir, 'brelmor-client.json'), JSON.stringify(settings), { mode: 0o600 });
      const proc = start(program, [], home.env(x.display));
      procs.push(proc);
      const log = () => proc.output().stdout;
      const copLog = async () => (await cop.log()).filter((e) => e.kind === 'http');
      const ids = await waitFor('the main window', async () => {
        const found = await visibleWindowsOf(x.display, proc.child.pid);
        return found.length > 0 ? found : null;
      });
      await waitFor('the login and the link', async () => (await cop.log()).some((e) => e.kind === 'ws_open'), 60000);

      // The base map: tiles asked by the page, answered 200 by the program,
      // fetched from the server.
      const tileAnswers = () => log().match(/Requête traitée method=GET path=\/api\/v1\/tiles\/\S+ status=\d+\n/g) ?? [];
      await waitFor('the page\'s tiles answered', () => tileAnswers().some((l) => / status=200\n$/.test(l)), 60000);
      await waitFor('the tiles fetched from the server', async () =>
        (await copLog()).some((e) => e.target.startsWith('/api/v1/tiles/')), 30000);
      assert.deepEqual(tileAnswers().filter((l) => !/ status=200\n$/.test(l)), [], 'every tile answered 200');

      // The page modules in the real web view: chat and units from the
      // program's store, zones, missions and profiles relayed to the server
      // (the landmarks are read only when a supervisor opens their list).
      for (const path of ['/api/messages', '/api/clients']) {
        await waitFor(`the page reads ${path}`, () => log().includes(`Requête traitée method=GET path=${path} status=200\n`), 60000);
      }
      for (const path of ['/api/v1/zones', '/api/v1/missions', '/api/v1/profiles']) {
        await waitFor(`the relayed read of ${path} at the server`, async () =>
          (await copLog()).some((e) => e.method === 'GET' && e.target.split('?')[0] === path), 60000);
      }

      // A painted base map: the test tiles' colours fill the map's middle.
      mkdirSync(artifactsDir, { recursive: true });
      const file = join(artifactsDir, 'program-base-map.png');
      const g = await geometry(x.display, ids[0]);
      const isTileColour = (hex) => {
        const [r, gr, b] = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
        return r >= 0x90 && r < 0xd0 && gr >= 0xa0 && gr < 0xe0 && b >= 0xb0 && b < 0xf0;
      };
      await waitFor('the base map painted in the window', async () => {
        await screenshot(x.display, file);
        const points = [[0.5, 0.5], [0.45, 0.4], [0.55, 0.6], [0.6, 0.45]];
        const colours = await Promise.all(points.map(([fx, fy]) => pixel(file, Math.round(g.x + g.width * fx), Math.round(g.y + g.height * fy))));
        return colours.filter(isTileColour).length >= 3;
      }, 60000);

      // No failed request: no page request answered 400 or more.
      const failed = log().match(/Requête traitée method=\S+ path=\S+ status=[45]\d\d\n/g) ?? [];
      assert.deepEqual(failed, []);

      await closeWindow(x.display, ids[0]);
      const end = await finished(proc);
      writeFileSync(join(artifactsDir, 'program-base-map.log'), end.stdout + '\n--- stderr\n' + end.rawStderr);
      assert.equal(end.code, 0, end.stderr);
    } finally {
      await cop.close();
    }
  });

  test('SIGTERM and SIGINT end the program as closing its window does', async (t) => {
    for (const signal of ['SIGTERM', 'SIGINT']) {
      await t.test(signal, async () => {
        const home = freshHome();
        homes.push(home);
        const proc = start(program, [], home.env(x.display));
        procs.push(proc);
        await waitFor('the main window', async () => (await visibleWindowsOf(x.display, proc.child.pid)).length > 0);
        const sessionFile = join(home.configDir, 'brelmor-session.json');
        assert.ok(existsSync(sessionFile));
        proc.child.kill(signal);
        const end = await finished(proc);
        assert.equal(end.code, 0, end.stderr);
        assert.equal(end.signal, null);
        assert.ok(!existsSync(sessionFile));
        assert.ok(!existsSync(join(home.configDir, 'brelmor-cookies.db')));
        assert.match(end.stdout, /Fenêtre fermée, fin du programme/);
      });
    }
  });

  test('the page keeps its session when the web view\'s network process restarts', async () => {
    const { home, proc } = startWithTestSettings();
    const reads = (status) =>
      proc.output().stdout.match(new RegExp(`Requête traitée method=GET path=/api/tracks status=${status}\n`, 'g'))?.length ?? 0;
    await waitFor('the page reads the tracks', () => reads(200) >= 1, 30000);
    const network = await waitFor('the network process', () => descendants(proc.child.pid).find((p) => /^WebKitNetwork/.test(p.name)));
    // The session cookie is kept for the run in a private file of its own.
    assert.equal(statSync(join(home.configDir, 'brelmor-cookies.db')).mode & 0o777, 0o600);
    process.kill(network.pid, 'SIGKILL');
    const before = { ok: reads(200), refused: reads(403) };
    // The page polls every 2 s: its next reads go through a new network
    // process, and every one of them passes the guard.
    await waitFor('two more reads of the tracks', () => reads(200) + reads(403) >= before.ok + before.refused + 2, 30000);
    assert.equal(reads(403), before.refused, 'no read was refused');
    assert.ok(descendants(proc.child.pid).some((p) => /^WebKitNetwork/.test(p.name) && p.pid !== network.pid));
    proc.child.kill('SIGTERM');
    assert.equal((await finished(proc)).code, 0);
  });

  test('a junk store file stops the start with status 101 and the store error', async () => {
    const home = freshHome();
    homes.push(home);
    mkdirSync(home.configDir, { recursive: true, mode: 0o700 });
    const store = join(home.configDir, 'brelmor-client.db');
    writeFileSync(store, 'x'.repeat(4096));
    const proc = start(program, [], home.env(x.display));
    procs.push(proc);
    const end = await finished(proc);
    assert.equal(end.code, 101);
    assert.equal(end.stderr, `${SETUP}Base locale inaccessible : ${store}\n`);
    assert.deepEqual(await visibleWindowsOf(x.display, proc.child.pid), []);
    assert.ok(!existsSync(join(home.configDir, 'brelmor-session.json')));
  });

  test('invalid settings: the warning on standard error, the file moved aside, the program runs', async () => {
    const home = freshHome();
    homes.push(home);
    mkdirSync(home.configDir, { recursive: true, mode: 0o700 });
    const settings = join(home.configDir, 'brelmor-client.json');
    writeFileSync(settings, '{"client_id": ', { mode: 0o600 });
    const proc = start(program, [], home.env(x.display));
    procs.push(proc);
    const ids = await waitFor('the main window', async () => {
      const found = await visibleWindowsOf(x.display, proc.child.pid);
      return found.length > 0 ? found : null;
    });
    await closeWindow(x.display, ids[0]);
    const end = await finished(proc);
    assert.equal(end.code, 0, end.stderr);
    assert.equal(end.stderr,
      `Avertissement : échec du chargement de ${settings} (Format JSON invalide dans ${settings}), création des paramètres par défaut\n`);
    assert.ok(JSON.parse(readFileSync(settings, 'utf8')).client_id.startsWith('CLI-'));
  });
});
