// The test COP server (tools/fake_cop_server) as a process on 127.0.0.1,
// with its control port: its addresses, its log of requests, and its end.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { waitFor } from './wait.mjs';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const binaryDir = path.resolve(repoRoot, process.env.BRELMOR_BINARY_DIR ?? 'build');

// The account every test server starts with.
export const FAKE_ACCOUNT = { username: 'operateur', password: 'mot de passe', token: 'jt+&=% 1/x?y', id: 'USR-1' };

// `serverVersion`: the version its `welcome` announces.
export async function startFakeCop({ serverVersion } = {}) {
  const args = serverVersion === undefined ? [] : ['--server-version', serverVersion];
  const program = path.join(binaryDir, 'tools/fake_cop_server');
  const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stderr.on('data', (d) => (err += d));
  const addresses = await new Promise((ok, fail) => {
    const timer = setTimeout(() => fail(new Error('the test COP server gave no address within 60 s: ' + err)), 60_000);
    child.stdout.on('data', (d) => {
      out += d;
      const line = out.split('\n').find((l) => l.startsWith('{'));
      if (line && out.includes('\n')) {
        clearTimeout(timer);
        ok(JSON.parse(line));
      }
    });
    child.on('exit', (code) => fail(new Error(`the test COP server ended with ${code}: ${err}`)));
    // Not built, or not runnable: said in the error, not left unhandled.
    child.on('error', (e) => {
      clearTimeout(timer);
      fail(new Error(`the test COP server ${program} could not start: ${e.message}`));
    });
  });
  // A POST to the control port with `query` members and a text body.
  const control = async (route, query = {}, body = '') => {
    // Percent-encoded throughout: the control port reads no "+" as a blank.
    const q = Object.entries(query).map(([k, v]) => `${encodeURIComponent(k)}=${encodeURIComponent(String(v))}`).join('&');
    const res = await fetch(`${addresses.control}${route}${q ? '?' + q : ''}`, { method: 'POST', body });
    if (!res.ok) throw new Error(`control ${route}: ${res.status}`);
  };
  const text = (v) => (typeof v === 'string' || v instanceof Uint8Array ? v : JSON.stringify(v));
  return {
    ...addresses,
    // The control port's address (`control` is the call).
    controlUrl: addresses.control,
    control,
    // Every request it received, in order (after the entry numbered `after`).
    async log(after = 0) {
      const res = await fetch(`${addresses.control}/log?after=${after}`);
      return res.json();
    },
    // The HTTP requests it received of a method and a path (query left out).
    async received(method, path) {
      return (await this.log()).filter((e) => e.kind === 'http' && e.method === method && e.target.split('?')[0] === path);
    },
    // The answer to the `nth` request of `path` from now on (0: every one):
    // { action: 'answer' | 'delay' | 'hold' | 'stall' | 'close' | 'reset',
    // status, delay_ms, hold, method, body }; a delay or a hold with a body
    // answers that body after it, without one the server's route answers.
    // A hold keeps the request unanswered until `release(hold)`; its name
    // `hold` defaults to "hold".
    script: (path, { nth = 1, body = '', ...rest } = {}) => control('/script', { path, nth, ...rest }, text(body)),
    // How many requests are held now under `name` ('' every name).
    async held(name = '') {
      const res = await fetch(`${addresses.control}/held?hold=${encodeURIComponent(name)}`);
      return (await res.json()).count;
    },
    // Waits until at least `count` requests are held under `name`; the
    // server answers as soon as they are, and this throws after `limitMs`.
    async waitHeld(name, count = 1, limitMs = 30_000) {
      const q = `hold=${encodeURIComponent(name)}&count=${count}&wait_ms=${limitMs}`;
      const res = await fetch(`${addresses.control}/held?${q}`);
      const held = (await res.json()).count;
      if (held < count) {
        throw new Error(`the test COP server holds ${held} request(s) named "${name}", not ${count}, after ${limitMs} ms`);
      }
      return held;
    },
    // How many WebSockets it holds open now.
    async openWebsockets() {
      const res = await fetch(`${addresses.control}/open-websockets`);
      return (await res.json()).count;
    },
    // Answers every request held under `name` ('' every name).
    release: (name = '') => control('/release', { hold: name }),
    clearScripts: () => control('/scripts/clear'),
    // A value of its in-memory store: "relay/<collection>/<id>" holds the
    // items of the API routes (missions, landmarks, profiles, bubbles).
    store: (key, value) => control('/store', { key }, text(value)),
    // An account that may log in, with the profile its login answers.
    addAccount: ({ username, password, token }, user) => control('/account', { username, password, token }, text(user)),
    // The "user" object that the starting account's logins answer from now on.
    setUser: (user) => control('/account', { username: FAKE_ACCOUNT.username, password: FAKE_ACCOUNT.password, token: FAKE_ACCOUNT.token }, text(user)),
    // A frame to every open WebSocket: a whole frame, or a type and its payload.
    push: (frame, payload) => control('/push', {}, text(payload === undefined ? frame : { type: frame, payload })),
    // Stops listening (every connection dropped), then listens again.
    down: () => control('/down'),
    up: () => control('/up'),
    // A request of the server's own API with the starting account's token.
    get: (route) => fetch(addresses.url + route, { headers: { authorization: 'Bearer ' + FAKE_ACCOUNT.token } }),
    close: () =>
      new Promise((done) => {
        if (child.exitCode !== null || child.signalCode !== null) return done();
        child.on('exit', () => done());
        child.kill('SIGTERM');
      }),
  };
}

// Settings of a station linked to `cop` with the test account's name, and
// `more` over them.
export function copSettings(cop, more = {}) {
  return { server_url: cop.url, ws_url: cop.ws_url, offline_mode: false, username: FAKE_ACCOUNT.username, ...more };
}

// Gives the program the account's password (and `more` settings) through its
// local API (never in the file), then waits until it holds a session with
// the COP server; answers the session's user.
export async function logIn(server, more = {}) {
  const held = await server.call('GET', '/api/config');
  const saved = await server.call('POST', '/api/config', { ...held.body, password: FAKE_ACCOUNT.password, ...more });
  if (saved.status !== 200) throw new Error('settings refused: ' + JSON.stringify(saved.body));
  return waitFor('no login to the test COP server', async () => (await server.call('GET', '/api/account')).body.user);
}
