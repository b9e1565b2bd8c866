// The program's own local server for browser tests: the headless runner
// (tools/brelmor_headless) started on a fresh settings folder, serving the
// real built-in files behind the real guard. The browser context gets the
// session cookie, as the program's window does. Answers for API routes that
// the program does not serve yet come from `api`, through the browser's
// request interception; every request the page makes is recorded.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { waitFor } from './wait.mjs';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const binaryDir = path.resolve(repoRoot, process.env.BRELMOR_BINARY_DIR ?? 'build');
const runner = path.join(binaryDir, 'tools/brelmor_headless');

const sessions = new Map();  // origin -> session

// One value read from the store file of a server started here.
export function storeValue(server, query) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', path.join(server.dir, 'brelmor-client.db'), query], {
    encoding: 'utf8',
  }).trim();
}

// Waits until `query` on the store gives `want`: what the program writes
// after answering (its relay cache) lands a moment later.
export async function storeUntil(server, query, want) {
  let got;
  await waitFor(
    () => `${query}: ${JSON.stringify(got)}, not ${JSON.stringify(want)}`,
    () => (got = storeValue(server, query)) === want,
  );
}

// The program's update answer once it holds `version` from the COP server.
export async function announced(server, version) {
  let last;
  return waitFor(
    () => `the program never took the version ${JSON.stringify(version)}: ${JSON.stringify(last?.body)}`,
    async () => {
      last = await server.call('GET', '/api/app-update');
      return last.body.latest === version && last;
    },
  );
}

// The session of a server started here, for the browser helpers.
export function sessionFor(origin) {
  return sessions.get(origin);
}

// A stand-in for Node's response object that a canned `api` answer writes
// into; the browser then receives exactly that.
function cannedResponse() {
  const out = { status: 200, headers: {}, body: '', aborted: false };
  const res = {
    out,
    // Dropping the connection without an answer.
    socket: {
      destroy() {
        out.aborted = true;
      },
    },
    writeHead(status, headers = {}) {
      out.status = status;
      for (const [k, v] of Object.entries(headers)) out.headers[k.toLowerCase()] = String(v);
      return this;
    },
    end(body) {
      if (body !== undefined) out.body = body;
    },
    destroy() {
      out.aborted = true;
    },
  };
  return res;
}

// Settings for a station of the tests: both sources on the built-in
// simulator and no link to a COP server.
export const testSettings = {
  client_id: 'CLI-0a1b2c',
  vessel_name: 'Vedette Iroise',
  callsign: 'IROISE',
  server_url: 'http://127.0.0.1:9/',
  ws_url: 'ws://127.0.0.1:9/ws',
  gps_source: 'simulation',
  gps_baudrate: 4800,
  ais_source: 'simulation',
  ais_baudrate: 38400,
  offline_mode: true,
  username: 'operateur',
  record_nmea: false,
};

// With `settings`, the settings file is written first: `testSettings` with
// those members over it (`true` for `testSettings` as they stand). Without,
// the program makes its own defaults. `prepare(dir)` runs before the start,
// for a test that puts files of its own in the folder. With `intercept`
// false, a browser context gets the session cookie only: every request goes
// to the program untouched, and `requests` stays empty. `wrap` is a command
// (and its arguments) the runner is started through.
export async function startClientServer({ api, settings, prepare, intercept = true, wrap = [] } = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), 'brelmor-headless-'));
  const settingsFile = path.join(dir, 'brelmor-client.json');
  if (settings) {
    const text = JSON.stringify({ ...testSettings, ...(settings === true ? {} : settings) }, null, 2);
    writeFileSync(settingsFile, text, { mode: 0o600 });
  }
  // The desktop's URL opener is a stub first on the search path: it writes
  // down the addresses it is given, one a line, and opens nothing.
  const bin = path.join(dir, 'bin');
  const openedFile = path.join(dir, 'xdg-open.log');
  mkdirSync(bin);
  writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedFile}'\n`, { mode: 0o755 });
  if (prepare) prepare(dir);
  const [file, ...args] = [...wrap, runner, settingsFile];
  const child = spawn(file, args, {
    env: { PATH: `${bin}:${process.env.PATH}`, HOME: dir, LANG: 'C.UTF-8', NO_COLOR: '1', BRELMOR_LOG: 'warn' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const address = await new Promise((ok, fail) => {
    const timer = setTimeout(() => fail(new Error('the headless runner gave no address within 60 s: ' + stderr)), 60_000);
    child.stdout.on('data', (d) => {
      stdout += d;
      const m = stdout.match(/^(127\.0\.0\.1:\d+)$/m);
      if (m) {
        clearTimeout(timer);
        ok(m[1]);
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      fail(new Error(`the headless runner ended with ${code}: ${stderr}`));
    });
    // Not built, or not runnable: said in the error, not left unhandled.
    child.on('error', (e) => {
      clearTimeout(timer);
      fail(new Error(`the headless runner ${runner} could not start: ${e.message}`));
    });
  });
  const session = JSON.parse(readFileSync(path.join(dir, 'brelmor-session.json'), 'utf8'));
  const origin = `http://${address}`;
  const requests = [];

  const server = {
    origin,
    url: origin + '/',
    token: session.token,
    // Headers for a request made outside the browser.
    headers: { 'x-brelmor-token': session.token },
    requests,
    dir,
    settingsFile,
    // The program's log so far (warn and above).
    log: () => stdout,
    // The addresses the program handed to the URL opener, in order.
    opened: () => (existsSync(openedFile) ? readFileSync(openedFile, 'utf8').split('\n').filter(Boolean) : []),
    // A request made outside the browser: the answer's status and body
    // (parsed when it is JSON).
    async call(method, route, body) {
      const headers = { ...this.headers };
      if (body !== undefined) headers['content-type'] = 'application/json';
      let res;
      try {
        res = await fetch(origin + route, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
      } catch (e) {
        // fetch says only "fetch failed": what failed is in its cause.
        const cause = e.cause ? ` (${e.cause.code ?? ''} ${e.cause.message ?? e.cause})` : '';
        throw new Error(`${method} ${route}: ${e.message}${cause}`, { cause: e });
      }
      const text = await res.text();
      let parsed = text;
      if ((res.headers.get('content-type') || '').includes('json')) parsed = JSON.parse(text);
      return { status: res.status, body: parsed };
    },
    // Gives a browser context the session cookie and the canned answers.
    async attach(context) {
      await context.addCookies([
        { name: 'brelmor_session', value: session.token, domain: '127.0.0.1', path: '/', httpOnly: true, sameSite: 'Strict' },
      ]);
      if (!intercept) return;
      await context.route(`${origin}/**`, async (route) => {
        const r = route.request();
        const url = new URL(r.url());
        const request = {
          method: r.method(),
          path: url.pathname,
          query: url.search,
          headers: await r.allHeaders(),
          body: r.postData() ?? '',
        };
        requests.push(request);
        if (api) {
          const res = cannedResponse();
          if (await api(request, res)) {
            if (res.out.aborted) return route.abort('connectionreset');
            return route.fulfill({ status: res.out.status, headers: res.out.headers, body: res.out.body });
          }
        }
        return route.continue();
      });
    },
    // What the runner has written so far (its log lines go to stdout).
    output: () => ({ stdout, stderr }),
    // Kills the runner with SIGKILL, leaving its folder as it was.
    crash: () =>
      new Promise((done) => {
        if (child.exitCode !== null || child.signalCode !== null) return done();
        child.on('exit', () => done());
        child.kill('SIGKILL');
      }),
    close: () =>
      new Promise((done) => {
        sessions.delete(origin);
        const finish = () => {
          rmSync(dir, { recursive: true, force: true });
          done();
        };
        if (child.exitCode !== null || child.signalCode !== null) return finish();
        child.on('exit', finish);
        child.kill('SIGTERM');
      }),
  };
  sessions.set(origin, server);
  return server;
}
