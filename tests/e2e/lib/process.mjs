// Child processes of the tests: started, collected, and always ended.
import { spawn } from 'node:child_process';

// Starts `file` and collects its output; `exited` resolves to
// { code, signal, stdout, stderr }.
export function start(file, args, env) {
  const child = spawn(file, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (d) => (stdout += d));
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((done) => {
    child.on('close', (code, signal) => done({ code, signal, stdout, stderr }));
  });
  return { child, exited, output: () => ({ stdout, stderr }) };
}

// Waits for the process to end; after `limitMs` it is killed and the wait fails.
export async function finished(proc, limitMs = 30000) {
  let timer;
  const late = new Promise((_, fail) => {
    timer = setTimeout(() => {
      proc.child.kill('SIGKILL');
      fail(new Error(`process still running after ${limitMs} ms`));
    }, limitMs);
  });
  try {
    return await Promise.race([proc.exited, late]);
  } finally {
    clearTimeout(timer);
  }
}

export function stop(proc) {
  if (proc && proc.child.exitCode === null && proc.child.signalCode === null) proc.child.kill('SIGKILL');
}
