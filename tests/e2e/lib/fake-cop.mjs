// The test COP server (tools/fake_cop_server) as a process on 127.0.0.1,
// with its control port: its addresses, its log of requests, and its end.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const binaryDir = path.resolve(repoRoot, process.env.BRELMOR_BINARY_DIR ?? 'build');

// The account every test server starts with.
export const FAKE_ACCOUNT = { username: 'operateur', password: 'mot de passe' };

// `serverVersion`: the version its `welcome` announces.
export async function startFakeCop({ serverVersion } = {}) {
  const args = serverVersion === undefined ? [] : ['--server-version', serverVersion];
  const child = spawn(path.join(binaryDir, 'tools/fake_cop_server'), args, { stdio: ['ignore', 'pipe', 'pipe'] });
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
    // Every request it received, in order.
    async log() {
      const res = await fetch(`${addresses.control}/log`);
      return res.json();
    },
    // A POST to its control port (see tools/fake_cop_server/fake_cop_server.h).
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

// Settings of a station linked to `cop` with the test account's name.
export function linkedSettings(cop) {
  return { server_url: cop.url, ws_url: cop.ws_url, offline_mode: false, username: FAKE_ACCOUNT.username };
}

// Gives the program started on `linkedSettings` the test account's password
// through its local API (never into the file), and waits until it has
// logged in to the test COP server.
export async function logIn(server) {
  const held = await server.call('GET', '/api/config');
  const saved = await server.call('POST', '/api/config', { ...held.body, password: FAKE_ACCOUNT.password });
  if (saved.status !== 200) throw new Error(`settings not saved: ${saved.status} ${JSON.stringify(saved.body)}`);
  for (let i = 0; i < 400; i++) {
    const account = await server.call('GET', '/api/account');
    if (account.body.user) return;
    await new Promise((ok) => setTimeout(ok, 50));
  }
  throw new Error('no login to the test COP server within 20 s');
}
