// The test COP server (tools/fake_cop_server) as a process on 127.0.0.1,
// with its control port: its addresses, its log of requests, and its end.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const binaryDir = path.resolve(repoRoot, process.env.BRELMOR_BINARY_DIR ?? 'build');

// The account every test server starts with.
export const FAKE_ACCOUNT = { username: 'operateur', password: 'mot de passe', token: 'jt+&=% 1/x?y', id: 'USR-1' };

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
  // A control call; `query` an object, `body` a text or bytes.
  async function control(route, query = {}, body = '') {
    // Percent-encoded ("+" would stay a plus sign for the control port).
    const q = Object.entries(query).map(([k, v]) => `${encodeURIComponent(k)}=${encodeURIComponent(v)}`).join('&');
    const res = await fetch(`${addresses.control}${route}${q ? '?' + q : ''}`, { method: 'POST', body });
    if (!res.ok) throw new Error(`control ${route}: ${res.status}`);
  }
  return {
    ...addresses,
    control,
    // Every request it received, in order.
    async log() {
      const res = await fetch(`${addresses.control}/log`);
      return res.json();
    },
    // The "user" object that the starting account's logins answer from now on.
    setUser: (user) => control('/account', { username: FAKE_ACCOUNT.username, password: FAKE_ACCOUNT.password, token: FAKE_ACCOUNT.token }, JSON.stringify(user)),
    // A value of the server's store: "chat_channels", "relay/<collection>/<id>" …
    store: (key, value) => control('/store', { key }, typeof value === 'string' || value instanceof Uint8Array ? value : JSON.stringify(value)),
    // A server message to every open WebSocket.
    push: (type, payload) => control('/push', {}, JSON.stringify({ type, payload })),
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
