// Headless Chromium (Debian's) driven by playwright-core, kept off every
// network but the loopback one.
import { chromium } from 'playwright-core';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { sessionFor } from './client-server.mjs';

export const chromiumArgs = [
  '--no-sandbox',
  '--disable-gpu',
  '--use-gl=swiftshader',
  '--enable-unsafe-swiftshader',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  // No name is ever resolved outside the machine.
  '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
];

// Launches the browser; playwright gives it a new, empty profile folder that
// it removes on close.
export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.BRELMOR_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: chromiumArgs,
  });
}

// Opens the page at `url` in a new context of the given viewport and collects
// what the page did: every request, every uncaught page error, console lines.
export async function openPage(browser, url, { width = 1600, height = 900, beforeLoad } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, locale: 'fr-FR', timezoneId: 'Europe/Paris' });
  // A page of the program's own server gets its session cookie and canned answers.
  await sessionFor(new URL(url).origin)?.attach(context);
  const page = await context.newPage();
  const seen = { requests: [], pageErrors: [], console: [] };
  page.on('request', (r) => seen.requests.push(r.url()));
  page.on('pageerror', (e) => seen.pageErrors.push(e.message));
  page.on('console', (m) => seen.console.push(`${m.type()}: ${m.text()}`));
  if (beforeLoad) await beforeLoad(page);
  await page.goto(url, { waitUntil: 'load' });
  // Let the fonts settle (no timer or frame wait: a test may hold the page's clock).
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  return { context, page, seen, close: () => context.close() };
}

// Options of every browser test: a test that hangs fails instead of
// holding the suite. The bound leaves room for a machine shared with other
// builds and browsers, where a page takes several times as long to load.
export const limits = { timeout: 240_000 };

// Where tests keep screenshots and other artifacts.
export function artifactPath(name) {
  const dir = process.env.BRELMOR_ARTIFACTS || path.resolve('test-artifacts');
  mkdirSync(dir, { recursive: true });
  return path.join(dir, name);
}
