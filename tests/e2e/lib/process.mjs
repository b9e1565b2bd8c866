// Child processes of the tests: started, collected, and always ended.
//
// A program with a window has helper processes of its web view (web and
// network processes) that share its standard error. They may outlive it for
// a moment and write there what they meet on the way out (a display that
// went away, another test's X server): those lines are theirs, not the
// program's, so `stderr` leaves them out (`rawStderr` keeps everything).
// Each child leads its own process group, and the group is ended with it, so
// that no helper lingers to write into a later test.
import { spawn } from 'node:child_process';

// "(WebKitWebProcess:1234): Gtk-WARNING **: …", and the blank line GLib
// writes before a warning.
const HELPER_LINE = /^\((?:WebKit\w*Process|bwrap|xdg-dbus-proxy)(?::\d+)?\): /;

export function ownStderr(text) {
  const lines = text.split('\n');
  const kept = [];
  for (const line of lines) {
    if (HELPER_LINE.test(line)) {
      if (kept.length > 0 && kept[kept.length - 1] === '') kept.pop();
      continue;
    }
    kept.push(line);
  }
  return kept.join('\n');
}

function endGroup(child) {
  try {
    process.kill(-child.pid, 'SIGKILL');
  } catch {
    // already gone
  }
}

// Starts `file` and collects its output; `exited` resolves to
// { code, signal, stdout, stderr, rawStderr }.
export function start(file, args, env) {
  const child = spawn(file, args, { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (d) => (stdout += d));
  child.stderr.on('data', (d) => (stderr += d));
  // The program itself has ended: what is left of its group goes too, so
  // that its output streams close now rather than when a helper gives up.
  child.on('exit', () => endGroup(child));
  const exited = new Promise((done) => {
    child.on('close', (code, signal) =>
      done({ code, signal, stdout, stderr: ownStderr(stderr), rawStderr: stderr }));
  });
  return { child, exited, output: () => ({ stdout, stderr }) };
}

// Waits for the process to end; after `limitMs` it is killed and the wait fails.
export async function finished(proc, limitMs = 30000) {
  let timer;
  const late = new Promise((_, fail) => {
    timer = setTimeout(() => {
      proc.child.kill('SIGKILL');
      endGroup(proc.child);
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
  if (!proc) return;
  if (proc.child.exitCode === null && proc.child.signalCode === null) proc.child.kill('SIGKILL');
  endGroup(proc.child);
}
