// The test COP server (tools/fake_cop_server) as a process on 127.0.0.1,
// with its control port: its addresses, its log of requests, and its end.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const binaryDir = path.resolve(repoRoot, process.env.BRELMOR_BINARY_DIR ?? 'build');

// The account every test server starts with.
export const FAKE_ACCOUNT = { username: 'operateur', password: 'mot de passe' };

export async function startFakeCop() {
  const child = spawn(path.join(binaryDir, 'tools/fake_cop_server'), [], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stderr.on('data', (d) => (err += d));
  const addresses = await new Promise((ok, fail) => {
    const timer = setTimeout(() => fail(new Error('the test COP server gave no address: ' + err)), 20000);
    child.stdout.on('data', (d) => {
      out += d;
      const line = out.split('\n').find((l) => l.startsWith('{'));
      if (line && out.includes('\n')) {
        clearTimeout(timer);
        ok(JSON.parse(line));
      }
    });
    child.on('exit', (code) => fail(new Error(`the test COP server ended with ${code}: ${err}`)));
  });
  return {
    ...addresses,
    // Every request it received, in order (after the entry numbered `after`).
    async log(after = 0) {
      const res = await fetch(`${addresses.control}/log?after=${after}`);
      return res.json();
    },
    // A call of the control port (see control.cpp): `/down`, `/up`,
    // `/script?path=…&status=…`, `/push` with a frame as body…
    async control(route, body = '') {
      const res = await fetch(`${addresses.control}${route}`, { method: 'POST', body });
      if (res.status !== 200) throw new Error(`control ${route}: ${res.status}`);
    },
    close: () =>
      new Promise((done) => {
        if (child.exitCode !== null || child.signalCode !== null) return done();
        child.on('exit', () => done());
        child.kill('SIGTERM');
      }),
  };
}

// Settings for a headless runner that links to `cop` (the password is given
// by logIn, through the local API, never in the file).
export function linkedSettings(cop, more = {}) {
  return { server_url: cop.url, ws_url: cop.ws_url, offline_mode: false, username: FAKE_ACCOUNT.username, ...more };
}

// Gives the runner `server` the account's password (and `more` settings) and
// waits, up to 20 s, until it is logged in to the test COP server.
export async function logIn(server, more = {}) {
  const held = await server.call('GET', '/api/config');
  const saved = await server.call('POST', '/api/config', { ...held.body, ...more, password: FAKE_ACCOUNT.password });
  if (saved.status !== 200) throw new Error('settings refused: ' + JSON.stringify(saved.body));
  for (let i = 0; i < 400; i++) {
    const account = await server.call('GET', '/api/account');
    if (account.body.user) return;
    await new Promise((ok) => setTimeout(ok, 50));
  }
  throw new Error('no login to the test COP server');
}
