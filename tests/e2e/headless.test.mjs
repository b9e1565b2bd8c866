// The headless runner that the browser tests use: the client without its
// window, on a settings path of the test's choosing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { binaryDir } from './lib/x_display.mjs';
import { waitFor } from './lib/wait.mjs';
import { finished, start, stop } from './lib/process.mjs';

const runner = resolve(binaryDir, 'tools/brelmor_headless');

test('prints its address, writes the session file, serves, and stops on SIGTERM', async (t) => {
  for (const signal of ['SIGTERM', 'SIGINT']) {
    await t.test(signal, async () => {
      const dir = mkdtempSync(join(tmpdir(), 'brelmor-headless-test-'));
      const proc = start(runner, [join(dir, 'sub', 'brelmor-client.json')], { PATH: process.env.PATH, HOME: dir, BRELMOR_LOG: 'warn' });
      try {
        const address = await waitFor('the address', () => proc.output().stdout.match(/^(127\.0\.0\.1:\d+)\n/m)?.[1]);
        const sessionFile = join(dir, 'sub', 'brelmor-session.json');
        assert.equal(statSync(sessionFile).mode & 0o777, 0o600);
        const session = JSON.parse(readFileSync(sessionFile, 'utf8'));
        assert.equal(session.url, `http://${address}/`);
        const res = await fetch(session.url + 'api/health', { headers: { 'x-brelmor-token': session.token } });
        assert.equal(res.status, 200);
        assert.equal((await res.json()).service, 'brelmor-client');
        assert.equal((await fetch(session.url + 'api/health')).status, 403);

        proc.child.kill(signal);
        const end = await finished(proc);
        assert.equal(end.code, 0, end.stderr);
        assert.ok(!existsSync(sessionFile));
        assert.ok(existsSync(join(dir, 'sub', 'brelmor-client.db')));
      } finally {
        stop(proc);
        rmSync(dir, { recursive: true, force: true });
      }
    });
  }
});
