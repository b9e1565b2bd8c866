// A loopback HTTP server that serves exactly the program's built-in files
// (the routes of brelmor-client/assets/embedded-assets.txt, same paths, same
// content types, same bytes), so that the page can be tested in a browser
// on its own. Tests may answer API paths with canned replies through `api`.
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

const contentTypes = {
  js: 'application/javascript; charset=utf-8',
  css: 'text/css; charset=utf-8',
  html: 'text/html; charset=utf-8',
  woff2: 'font/woff2',
};

// The built-in routes in registration order: [{ group, route, type, bytes }].
export function loadEmbeddedRoutes() {
  const manifest = readFileSync(path.join(repoRoot, 'brelmor-client/assets/embedded-assets.txt'), 'utf8');
  const routes = [];
  for (const raw of manifest.split('\n')) {
    const line = raw.trim();
    if (!line || line.startsWith('#')) continue;
    const [group, route, type, source] = line.split(/\s+/);
    routes.push({ group, route, type: contentTypes[type], bytes: readFileSync(path.join(repoRoot, source)) });
  }
  return routes;
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

// Starts the server on 127.0.0.1 and an ephemeral port. `api(request, res)`
// may answer a request (and return true) before the built-in files are
// looked at; `request` is { method, path, query, headers, body }.
export async function startAssetServer({ api } = {}) {
  const routes = new Map(loadEmbeddedRoutes().map((r) => [r.route, r]));
  const requests = [];
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const body = await readBody(req);
    const request = { method: req.method, path: url.pathname, query: url.search, headers: req.headers, body };
    requests.push(request);
    if (api && (await api(request, res))) return;
    const asset = routes.get(url.pathname);
    if (!asset) {
      res.writeHead(404, { 'Content-Length': 0 });
      res.end();
      return;
    }
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, { 'Content-Length': 0 });
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': asset.type, 'Content-Length': asset.bytes.length });
    res.end(req.method === 'HEAD' ? undefined : asset.bytes);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    url: origin + '/',
    requests,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(resolve);
      }),
  };
}

// Writes a JSON answer; `headers` are added to the Content-Type.
export function sendJson(res, status, value, headers = {}) {
  const text = value === undefined ? '' : JSON.stringify(value);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text), ...headers });
  res.end(text);
}
