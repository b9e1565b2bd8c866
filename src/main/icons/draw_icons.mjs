// Draws the program's icons: a radar scope on a dark rounded square.
//
//   node src/main/icons/draw_icons.mjs [output-folder]
//
// Writes 32x32.png, 128x128.png, 128x128@2x.png, icon.png (512 px) and
// icon.ico (PNG entries of 16, 32, 48 and 256 px) into the folder (by default
// the folder of this script). The pictures are computed, not painted by hand,
// so they can be drawn again at any size; every PNG row uses filter 0, so two
// runs give the same pixels whatever zlib compresses them.
import { deflateSync } from 'node:zlib';
import { writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const BACKGROUND = [0x18, 0x1f, 0x27];
const RING = [0x3b, 0x82, 0xf6];
const SWEEP = [0x93, 0xc5, 0xfd];
const CENTRE = [0xcb, 0xd5, 0xe1];
const GREEN = [0x22, 0xc5, 0x5e];
const AMBER = [0xf5, 0x9e, 0x0b];
const RED = [0xef, 0x44, 0x44];

// Coverage of one sample point (u, v in 0..1, v downwards) by each layer, in
// painting order. Each layer is [colour, test(u, v) -> boolean].
function layers() {
  const cx = 0.5, cy = 0.5;
  const dist = (u, v, x, y) => Math.hypot(u - x, v - y);
  const ring = (r, w) => (u, v) => Math.abs(dist(u, v, cx, cy) - r) <= w / 2;
  const disc = (x, y, r) => (u, v) => dist(u, v, x, y) <= r;
  // The sweep: a segment from the centre towards the upper right, at 45 degrees.
  const angle = -Math.PI / 4;
  const ex = cx + 0.38 * Math.cos(angle), ey = cy + 0.38 * Math.sin(angle);
  const sweep = (u, v) => {
    const dx = ex - cx, dy = ey - cy;
    const t = Math.max(0, Math.min(1, ((u - cx) * dx + (v - cy) * dy) / (dx * dx + dy * dy)));
    return dist(u, v, cx + t * dx, cy + t * dy) <= 0.022;
  };
  return [
    [RING, ring(0.13, 0.03)],
    [RING, ring(0.25, 0.03)],
    [RING, ring(0.37, 0.03)],
    [SWEEP, sweep],
    [CENTRE, disc(cx, cy, 0.045)],
    [GREEN, disc(0.66, 0.25, 0.05)],
    [AMBER, disc(0.28, 0.70, 0.05)],
    [RED, disc(0.72, 0.72, 0.05)],
  ];
}

// The rounded square that holds everything; outside it the picture is clear.
function inSquare(u, v) {
  const r = 0.18, m = 0.02;
  const x = Math.min(Math.max(u, m + r), 1 - m - r);
  const y = Math.min(Math.max(v, m + r), 1 - m - r);
  return Math.hypot(u - x, v - y) <= r && u >= m && u <= 1 - m && v >= m && v <= 1 - m;
}

// RGBA pixels, rows from the top, 4x4 samples per pixel for smooth edges.
export function drawRadar(size) {
  const pixels = Buffer.alloc(size * size * 4);
  const all = layers();
  const grid = 4;
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let sy = 0; sy < grid; sy++) {
        for (let sx = 0; sx < grid; sx++) {
          const u = (px + (sx + 0.5) / grid) / size;
          const v = (py + (sy + 0.5) / grid) / size;
          if (!inSquare(u, v)) continue;
          let colour = BACKGROUND;
          for (const [c, hit] of all) if (hit(u, v)) colour = c;
          r += colour[0]; g += colour[1]; b += colour[2]; a += 1;
        }
      }
      const o = (py * size + px) * 4;
      if (a > 0) {
        pixels[o] = Math.round(r / a);
        pixels[o + 1] = Math.round(g / a);
        pixels[o + 2] = Math.round(b / a);
      }
      pixels[o + 3] = Math.round((255 * a) / (grid * grid));
    }
  }
  return pixels;
}

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(buf) {
  let c = 0xffffffff;
  for (const byte of buf) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

// The scanlines of a PNG image (one filter byte 0, then the row), before
// compression: what two drawings must agree on.
export function scanlines(size, pixels) {
  const raw = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) {
    raw[y * (size * 4 + 1)] = 0;
    pixels.copy(raw, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  }
  return raw;
}

export function encodePng(size, pixels) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8;  // bits per channel
  header[9] = 6;  // RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(scanlines(size, pixels), { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// An ICO file whose entries are PNG images.
export function encodeIco(sizes) {
  const images = sizes.map((s) => encodePng(s, drawRadar(s)));
  const head = Buffer.alloc(6);
  head.writeUInt16LE(0, 0);
  head.writeUInt16LE(1, 2);
  head.writeUInt16LE(sizes.length, 4);
  const entries = [];
  let offset = 6 + 16 * sizes.length;
  sizes.forEach((s, i) => {
    const e = Buffer.alloc(16);
    e[0] = s >= 256 ? 0 : s;
    e[1] = s >= 256 ? 0 : s;
    e.writeUInt16LE(1, 4);   // colour planes
    e.writeUInt16LE(32, 6);  // bits per pixel
    e.writeUInt32LE(images[i].length, 8);
    e.writeUInt32LE(offset, 12);
    offset += images[i].length;
    entries.push(e);
  });
  return Buffer.concat([head, ...entries, ...images]);
}

export const ICON_FILES = [
  ['32x32.png', 32],
  ['128x128.png', 128],
  ['128x128@2x.png', 256],
  ['icon.png', 512],
];

export function drawAll(folder) {
  mkdirSync(folder, { recursive: true });
  for (const [name, size] of ICON_FILES) writeFileSync(join(folder, name), encodePng(size, drawRadar(size)));
  writeFileSync(join(folder, 'icon.ico'), encodeIco([16, 32, 48, 256]));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  drawAll(process.argv[2] ?? dirname(fileURLToPath(import.meta.url)));
}
