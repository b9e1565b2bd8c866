// The desktop shell run for real under a private X server, with a stand-in
// start-up (tools/shell_probe) whose loopback responder records each request.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, readFileSync, existsSync, statSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import {
  artifactsDir, binaryDir, closeWindow, geometry, pixel, resize, screenshot, startXvfb, visibleWindowsOf,
  xprop,
} from './lib/x_display.mjs';
import { waitFor } from './lib/wait.mjs';
import { finished, start, stop } from './lib/process.mjs';

const probe = resolve(binaryDir, 'tools/shell_probe');
const TITLE = 'Brelmor — Poste de bord tactique';
const PAGE_GREEN = '2E7D32';

// A fresh home with its own folders, so nothing of the machine's user is read
// or written.
function freshHome() {
  const root = mkdtempSync(join(tmpdir(), 'brelmor-shell-'));
  return {
    root,
    configDir: join(root, 'cfg', 'fr.zerlon.brelmor'),
    record: join(root, 'record.txt'),
    env(display, extra = {}) {
      const env = {
        PATH: process.env.PATH,
        HOME: root,
        XDG_CONFIG_HOME: join(root, 'cfg'),
        XDG_DATA_HOME: join(root, 'data'),
        XDG_CACHE_HOME: join(root, 'cache'),
        LANG: 'C.UTF-8',
        NO_COLOR: '1',
        SHELL_PROBE_RECORD: join(root, 'record.txt'),
        // A bus address where none listens: without one, the toolkit would
        // start a session bus of its own that outlives the test.
        DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(root, 'no-bus')}`,
        ...extra,
      };
      if (display) env.DISPLAY = display;
      return env;
    },
    recorded() {
      return existsSync(this.record) ? readFileSync(this.record, 'utf8').split('\n').filter(Boolean) : [];
    },
  };
}

async function theWindow(display, pid) {
  return waitFor('the main window', async () => {
    const ids = await visibleWindowsOf(display, pid);
    return ids.length > 0 ? ids : null;
  });
}

// Asks for a size and waits until the window has `expected`; fails with the
// size it kept when it never gets there.
async function settlesAt(display, id, width, height, expected) {
  await resize(display, id, width, height);
  let last;
  try {
    await waitFor(`the window at ${expected.join('x')}`, async () => {
      last = await geometry(display, id);
      return last.width === expected[0] && last.height === expected[1];
    }, 10000);
  } catch {
    assert.fail(`asked for ${width}x${height}, expected ${expected.join('x')}, the window is ${last.width}x${last.height}`);
  }
}

describe('desktop shell', () => {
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

  test('opens one window after the start-up, sends the session cookie, and closes cleanly', async (t) => {
    const home = freshHome();
    homes.push(home);
    const go = join(home.root, 'go');
    // Extra arguments are not read.
    const proc = start(probe, ['--inconnu', 'valeur'], home.env(x.display, { SHELL_PROBE_HOLD: go }));
    procs.push(proc);
    const pid = proc.child.pid;

    await t.test('no window while the start-up runs', async () => {
      await waitFor('the start-up', () => home.recorded().some((l) => l.startsWith('start ')));
      assert.deepEqual(home.recorded(), [`start ${join(home.configDir, 'brelmor-client.json')}`]);
      assert.equal((statSync(home.configDir).mode & 0o777), 0o700);
      assert.deepEqual(await visibleWindowsOf(x.display, pid), []);
      writeFileSync(go, '');
    });

    let id;
    await t.test('one window with the exact title, role and default size', async () => {
      const ids = await theWindow(x.display, pid);
      assert.equal(ids.length, 1);
      id = ids[0];
      const props = await xprop(x.display, id, '_NET_WM_NAME', 'WM_NAME', 'WM_WINDOW_ROLE');
      assert.match(props, new RegExp(`_NET_WM_NAME\\(UTF8_STRING\\) = "${TITLE}"\\n`));
      assert.match(props, new RegExp(`WM_NAME\\(\\w+\\) = "${TITLE}"\\n`));
      assert.match(props, /WM_WINDOW_ROLE\(STRING\) = "main"/);
      const g = await geometry(x.display, id);
      assert.deepEqual([g.width, g.height], [1600, 950]);
    });

    await t.test('the page was asked for with the session cookie', async () => {
      await waitFor('GET /', () => home.recorded().some((l) => l.startsWith('GET / ')));
      const gets = home.recorded().filter((l) => l.startsWith('GET / '));
      assert.deepEqual(gets, ['GET / cookie=ok']);
    });

    await t.test('the page reaches no native command and cannot read the session cookie', async () => {
      await waitFor('the page report', () => home.recorded().some((l) => l.startsWith('GET /report?')));
      const reports = home.recorded().filter((l) => l.startsWith('GET /report?'));
      // The report itself goes back with the cookie: same-origin requests of the page carry it.
      assert.deepEqual(reports, ['GET /report?webkit=undefined&cookie_visible=false cookie=ok']);
    });

    await t.test('the window carries the 32x32 default icon', async () => {
      const icon = await xprop(x.display, id, '_NET_WM_ICON');
      assert.match(icon, /Icon \(32 x 32\)/);
    });

    await t.test('the minimum size holds when the window is shrunk', async () => {
      const hints = await xprop(x.display, id, 'WM_NORMAL_HINTS');
      assert.match(hints, /program specified minimum size: 1024 by 640/);
      // With no window manager the X server takes any size at once; the
      // shell must bring the window back to its minimum by itself.
      await settlesAt(x.display, id, 500, 300, [1024, 640]);
      // It stays resizable above the minimum.
      await settlesAt(x.display, id, 1200, 700, [1200, 700]);
      await settlesAt(x.display, id, 1600, 950, [1600, 950]);
    });

    await t.test('a screenshot shows the page', async () => {
      mkdirSync(artifactsDir, { recursive: true });
      const file = join(artifactsDir, 'shell-window.png');
      const g = await geometry(x.display, id);
      // The page paints a little after it has been served.
      await waitFor('the page on screen', async () => {
        await screenshot(x.display, file);
        return (await pixel(file, g.x + 800, g.y + 475)) === PAGE_GREEN;
      });
      assert.ok(statSync(file).size > 0);
    });

    await t.test('closing the window ends the program with status 0 and removes the session file', async () => {
      const session = join(home.configDir, 'brelmor-session.json');
      assert.ok(existsSync(session));
      await closeWindow(x.display, id);
      const end = await finished(proc);
      assert.equal(end.code, 0, end.stderr);
      assert.equal(end.stderr, '');
      assert.ok(!existsSync(session));
      assert.ok(existsSync(home.configDir));
      assert.match(end.stdout, / INFO brelmor::shell: Fenêtre principale ouverte url=http:\/\/127\.0\.0\.1:\d+\/\n/);
    });
  });

  test('two programs started at once each get their own window and port', async () => {
    const runs = [freshHome(), freshHome()].map((home) => {
      homes.push(home);
      const proc = start(probe, [], home.env(x.display));
      procs.push(proc);
      return { home, proc };
    });
    const urls = [];
    for (const { home, proc } of runs) {
      const ids = await theWindow(x.display, proc.child.pid);
      assert.equal(ids.length, 1);
      await waitFor('GET /', () => home.recorded().includes('GET / cookie=ok'));
      const session = JSON.parse(readFileSync(join(home.configDir, 'brelmor-session.json'), 'utf8'));
      urls.push(session.url);
      await closeWindow(x.display, ids[0]);
      const end = await finished(proc);
      assert.equal(end.code, 0, end.stderr);
    }
    assert.notEqual(urls[0], urls[1]);
  });

  test('closed or broken standard streams do not stop the program', async (t) => {
    const cases = [
      {
        what: 'standard output and input closed at start',
        launch: (home) => start('/bin/sh', ['-c', 'exec 0<&- 1>&-; exec "$0"', probe], home.env(x.display)),
        stderr: (text) => assert.equal(text, ''),
      },
      {
        what: 'standard output a pipe that nobody reads any more',
        launch: (home) => {
          const proc = start(probe, [], home.env(x.display));
          proc.child.stdout.destroy();
          return proc;
        },
        // The log line is lost, said so on standard error, and the program goes on.
        stderr: (text) => assert.match(text, /^brelmor: ligne de journal perdue : Broken pipe\n/),
      },
    ];
    for (const c of cases) {
      await t.test(c.what, async () => {
        const home = freshHome();
        homes.push(home);
        const proc = c.launch(home);
        procs.push(proc);
        const ids = await theWindow(x.display, proc.child.pid);
        await waitFor('GET /', () => home.recorded().includes('GET / cookie=ok'));
        await closeWindow(x.display, ids[0]);
        const end = await finished(proc);
        assert.equal(end.code, 0, end.stderr);
        c.stderr(end.stderr);
      });
    }
  });

  test('a failed start ends with status 101 and the exact message, before any window', async (t) => {
    const setup = 'Failed to setup app: error encountered during setup hook: ';
    const cases = [
      {
        what: 'no display',
        display: null,
        stderr: () => 'Failed to initialize gtk backend!\n',
        started: false,
      },
      {
        what: 'a file in the way of the configuration folder',
        prepare: (h) => {
          mkdirSync(join(h.root, 'cfg'));
          writeFileSync(h.configDir, 'pas un dossier');
        },
        stderr: (h) => `${setup}Impossible de créer le dossier ${h.configDir} : File exists\n`,
        started: false,
        after: (h) => assert.equal(readFileSync(h.configDir, 'utf8'), 'pas un dossier'),
      },
      {
        what: 'a file as the configuration base folder',
        prepare: (h) => writeFileSync(join(h.root, 'cfg'), ''),
        stderr: (h) => `${setup}Impossible de créer le dossier ${h.configDir} : Not a directory\n`,
        started: false,
      },
      {
        what: 'a failed start-up',
        extra: { SHELL_PROBE_FAIL: 'Base locale inaccessible : /tmp/x/brelmor-client.db' },
        stderr: () => `${setup}Base locale inaccessible : /tmp/x/brelmor-client.db\n`,
        started: true,
      },
      {
        what: 'a start-up answer that is no host and port',
        extra: { SHELL_PROBE_ADDRESS_SUFFIX: '/autre' },
        stderr: (_, text) => {
          assert.match(text, /^Failed to setup app: error encountered during setup hook: adresse d'écoute invalide : 127\.0\.0\.1:\d+\/autre\n$/);
          return text;
        },
        started: true,
        // The secret of a start that opened no window does not stay behind.
        after: (h) => assert.ok(!existsSync(join(h.configDir, 'brelmor-session.json'))),
      },
    ];
    for (const c of cases) {
      await t.test(c.what, async () => {
        const home = freshHome();
        homes.push(home);
        c.prepare?.(home);
        const display = c.display === null ? null : x.display;
        const proc = start(probe, [], home.env(display, c.extra ?? {}));
        procs.push(proc);
        const end = await finished(proc);
        assert.equal(end.code, 101);
        assert.equal(end.stderr, c.stderr(home, end.stderr));
        assert.equal(home.recorded().some((l) => l.startsWith('start ')), c.started);
        assert.ok(!home.recorded().some((l) => l.startsWith('GET ')));
        c.after?.(home);
      });
    }
  });
});
