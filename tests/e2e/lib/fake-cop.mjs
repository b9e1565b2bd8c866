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
    // Every request it received, in order.
    async log() {
      const res = await fetch(`${addresses.control}/log`);
      return res.json();
    },
    // A POST to the control port (see fake_cop_server.h): `query` an object,
    // `body` the text sent.
    async control(route, query = {}, body = '') {
      // Blanks as %20: the control port reads no "+".
      const q = Object.entries(query).map(([k, v]) => `${k}=${encodeURIComponent(v)}`).join('&');
      const res = await fetch(`${addresses.control}${route}?${q}`, { method: 'POST', body });
      if (!res.ok) throw new Error(`control ${route}: ${res.status}`);
    },
    // The nth request of `path` (of `method` only, when given) from now on
    // (0: every one) answered with `status` and `body`.
    script(path, { method = '', nth = 1, status = 200, body = '' } = {}) {
      return this.control('/script', { path, method, nth, status }, body);
    },
    // A value of the server's store (the weather grid is "weather_grid").
    store(key, value) {
      return this.control('/store', { key }, value);
    },
    // Stops listening and drops every connection; `up` listens again on the same port.
    down() {
      return this.control('/down');
    },
    up() {
      return this.control('/up');
    },
    close: () =>
      new Promise((done) => {
        if (child.exitCode !== null || child.signalCode !== null) return done();
        child.on('exit', () => done());
        child.kill('SIGTERM');
      }),
  };
}
