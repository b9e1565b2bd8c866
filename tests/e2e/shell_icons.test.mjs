// The committed icons are exactly what the project's drawing script makes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';
import { join } from 'node:path';
import { repoRoot } from './lib/x_display.mjs';
import { ICON_FILES, drawRadar, scanlines } from '../../src/main/icons/draw_icons.mjs';

const iconDir = join(repoRoot, 'src/main/icons');

// Width, height, colour type and inflated scanlines of a PNG file.
function readPng(buf) {
  assert.deepEqual([...buf.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  let at = 8;
  const idat = [];
  let header;
  while (at < buf.length) {
    const len = buf.readUInt32BE(at);
    const type = buf.toString('ascii', at + 4, at + 8);
    const data = buf.subarray(at + 8, at + 8 + len);
    if (type === 'IHDR') header = { width: data.readUInt32BE(0), height: data.readUInt32BE(4), depth: data[8], colour: data[9] };
    if (type === 'IDAT') idat.push(data);
    at += 12 + len;
  }
  return { ...header, raw: inflateSync(Buffer.concat(idat)) };
}

test('each PNG icon has its size and the drawn pixels', () => {
  const sizes = Object.fromEntries(ICON_FILES);
  assert.deepEqual(sizes, { '32x32.png': 32, '128x128.png': 128, '128x128@2x.png': 256, 'icon.png': 512 });
  for (const [name, size] of ICON_FILES) {
    const png = readPng(readFileSync(join(iconDir, name)));
    assert.deepEqual([png.width, png.height, png.depth, png.colour], [size, size, 8, 6], name);
    assert.ok(png.raw.equals(scanlines(size, drawRadar(size))), `${name} differs from the drawing`);
  }
});

test('the 32x32 picture is a radar scope on a dark rounded square', () => {
  const px = drawRadar(32);
  const at = (x, y) => [...px.subarray((y * 32 + x) * 4, (y * 32 + x) * 4 + 4)];
  for (const [x, y] of [[0, 0], [31, 0], [0, 31], [31, 31]]) assert.equal(at(x, y)[3], 0, 'clear corners');
  assert.deepEqual(at(2, 16), [0x18, 0x1f, 0x27, 255]);
  const hue = (x, y) => {
    const [r, g, b] = at(x, y);
    return r > g && r > b ? 'red' : g > r && g > b ? 'green' : b > r && b > g ? 'blue' : 'grey';
  };
  assert.equal(hue(21, 8), 'green');   // near the sweep, upper right
  assert.equal(hue(9, 22), 'red');     // amber: red leads green
  assert.ok(at(9, 22)[1] > 100, 'amber has green too');
  assert.equal(hue(23, 23), 'red');
  assert.ok(at(23, 23)[1] < 100, 'red is not amber');
});

test('icon.ico holds the drawing at 16, 32, 48 and 256 pixels', () => {
  const ico = readFileSync(join(iconDir, 'icon.ico'));
  assert.deepEqual([ico.readUInt16LE(0), ico.readUInt16LE(2)], [0, 1]);
  const count = ico.readUInt16LE(4);
  const sizes = [];
  for (let i = 0; i < count; i++) {
    const e = 6 + 16 * i;
    const size = ico[e] === 0 ? 256 : ico[e];
    const png = readPng(ico.subarray(ico.readUInt32LE(e + 12), ico.readUInt32LE(e + 12) + ico.readUInt32LE(e + 8)));
    assert.equal(png.width, size);
    assert.ok(png.raw.equals(scanlines(size, drawRadar(size))), `${size} px entry differs from the drawing`);
    sizes.push(size);
  }
  assert.deepEqual(sizes, [16, 32, 48, 256]);
});
