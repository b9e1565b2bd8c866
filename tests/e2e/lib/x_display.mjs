// A private X server for the window tests, and the few X tools they use
// (xdotool, xwininfo, xprop, import, convert from Debian's packages).
import { spawn, execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { resolve } from 'node:path';
import { waitFor } from './wait.mjs';

const run = promisify(execFile);

export const repoRoot = resolve(new URL('../../..', import.meta.url).pathname);
export const binaryDir = resolve(repoRoot, process.env.BRELMOR_BINARY_DIR ?? 'build');
export const artifactsDir = resolve(process.env.BRELMOR_ARTIFACTS ?? 'test-artifacts');

// Starts a private Xvfb for one test file and keeps it until `stop`;
// resolves to { display, stop } once it answers clients.
//
// - The server picks a free display number itself (-displayfd): no fixed
//   number can collide with the other X servers of a shared machine.
// - -noreset: by default an X server resets whenever its last client leaves,
//   and a client that connects during that reset is dropped. The tests'
//   short-lived X tools (one xdotool per poll) leave the server without
//   clients many times a second, so a program starting just then would fail
//   to open its display.
// - No TCP listener, no authorisation file: only local clients reach it.
export async function startXvfb() {
  const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let log = '';
  proc.stderr.on('data', (d) => { log = (log + d).slice(-4000); });
  const number = await new Promise((ok, fail) => {
    let text = '';
    proc.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) ok(text.trim());
    });
    proc.on('exit', (code, signal) => fail(new Error(`Xvfb ended with ${code ?? signal} before giving its display:\n${log}`)));
  });
  const display = `:${number}`;
  // The number comes once the server is set up; one full client round trip
  // proves it before any test relies on it.
  await waitFor(`Xvfb ${display} answering clients`, async () => {
    try {
      await run('xdpyinfo', [], { env: xEnv(display), timeout: 10000 });
      return true;
    } catch {
      if (proc.exitCode !== null || proc.signalCode !== null) throw new Error(`Xvfb ${display} ended:\n${log}`);
      return false;
    }
  });
  // A server that goes away under a running file says so, with its last
  // words, beside the tests that will fail for it.
  let stopping = false;
  proc.on('exit', (code, signal) => {
    if (!stopping) console.error(`Xvfb ${display} ended with ${code ?? signal} while its tests ran:\n${log}`);
  });
  return {
    display,
    stop: () => new Promise((done) => {
      stopping = true;
      if (proc.exitCode !== null || proc.signalCode !== null) return done();
      proc.on('exit', done);
      proc.kill('SIGTERM');
    }),
  };
}

export function xEnv(display) {
  return { PATH: process.env.PATH, DISPLAY: display, LANG: 'C.UTF-8' };
}

async function tool(display, cmd, args) {
  try {
    const { stdout } = await run(cmd, args, { env: xEnv(display) });
    return stdout;
  } catch (e) {
    if (e.code === 1 && cmd === 'xdotool') return '';  // "nothing found"
    throw e;
  }
}

// The mapped windows whose _NET_WM_PID is `pid`.
export async function visibleWindowsOf(display, pid) {
  const out = await tool(display, 'xdotool', ['search', '--onlyvisible', '--pid', String(pid)]);
  return out.split('\n').filter(Boolean);
}

export async function geometry(display, id) {
  const out = await tool(display, 'xwininfo', ['-id', id]);
  const num = (label) => Number(out.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
  return { x: num('Absolute upper-left X'), y: num('Absolute upper-left Y'), width: num('Width'), height: num('Height') };
}

export async function xprop(display, id, ...names) {
  return tool(display, 'xprop', ['-id', id, ...names]);
}

export async function resize(display, id, width, height) {
  await tool(display, 'xdotool', ['windowsize', id, String(width), String(height)]);
}

// Turns the mouse wheel `notches` times at (x, y) of a window: down (away
// from the user) with a positive count, up with a negative one.
export async function wheel(display, id, x, y, notches) {
  const button = notches > 0 ? '5' : '4';
  await tool(display, 'xdotool', ['mousemove', '--window', id, String(x), String(y)]);
  await tool(display, 'xdotool', ['click', '--repeat', String(Math.abs(notches)), '--delay', '150', button]);
}

// The close a window manager's close button sends.
export async function closeWindow(display, id) {
  await tool(display, resolve(binaryDir, 'tools/x_close_window'), [id]);
}

export async function screenshot(display, file) {
  await tool(display, 'import', ['-window', 'root', file]);
}

// How many distinct colours a picture file holds.
export async function colourCount(file) {
  const { stdout } = await run('convert', [file, '-format', '%k', 'info:']);
  return Number(stdout.trim());
}

// "RRGGBB" of one pixel of a picture file.
export async function pixel(file, x, y) {
  const { stdout } = await run('convert', [file, '-format', `%[hex:p{${x},${y}}]`, 'info:']);
  return stdout.trim().slice(0, 6).toUpperCase();
}
