// The account block, the avatar and the track photo gallery in Chromium
// against the program's own local server: the images cut and reduced in the
// page, the account block by profile, the photo gallery with its removal
// rights, and refusals of the local API reported to the operator.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, limits } from './lib/browser.mjs';
import { makeTrack } from './lib/absent-routes.mjs';
import { openProgramPage, waitForDialogs } from './lib/page-session.mjs';

let browser;
let s;
const XSS = '<img src=x onerror="window.__xss=1">';

const photos = [
  { id: 'PH-OWN', taken_by: 'IROISE', taken_at: '2026-12-01T10:00:00Z' },
  { id: 'PH-OTHER', taken_by: XSS, taken_at: '2026-12-02T11:30:00Z' },
];

before(async () => {
  browser = await launchBrowser();
  s = await openProgramPage(browser, {
    tracks: [
      makeTrack({ id: 'TRK-PHOTOS', label: 'Chalutier ' + XSS, photos }),
      makeTrack({ id: 'TRK-BARE', label: 'Sans photo' }),
    ],
    expect: ['TRK-PHOTOS', 'TRK-BARE'],
  });
});
after(async () => {
  await s?.close();
  await browser?.close();
});

// A JPEG of w x h pixels made in the page: a green middle between a red
// band on the left and a blue band on the right, each `band` pixels wide.
async function jpeg(w, h, band = 0) {
  const base64 = await s.page.evaluate(async ([w, h, band]) => {
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    const g = c.getContext('2d');
    g.fillStyle = '#00ff00';
    g.fillRect(0, 0, w, h);
    g.fillStyle = '#ff0000';
    g.fillRect(0, 0, band, h);
    g.fillStyle = '#0000ff';
    g.fillRect(w - band, 0, band, h);
    const blob = await new Promise((r) => c.toBlob(r, 'image/jpeg', 0.9));
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }, [w, h, band]);
  return Buffer.from(base64, 'base64');
}

function inPage(fn, arg) {
  return s.page.evaluate(fn, arg);
}

test('the avatar: a 4000 x 3000 photo becomes its centred square at 96 px; a file that is no image is refused', limits, async () => {
  const bytes = await jpeg(4000, 3000, 500);
  const out = await inPage(async (b64) => {
    const raw = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
    const url = await resizeToAvatar(new File([raw], 'photo.jpg', { type: 'image/jpeg' }));
    const img = new Image();
    await new Promise((ok, fail) => { img.onload = ok; img.onerror = fail; img.src = url; });
    const c = document.createElement('canvas');
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const at = (x, y) => [...g.getImageData(x, y, 1, 1).data.slice(0, 3)];
    let refused = null;
    try {
      await resizeToAvatar(new File(['pas une image'], 'notes.txt', { type: 'text/plain' }));
    } catch (e) {
      refused = e.message;
    }
    return { prefix: url.slice(0, 23), size: [img.naturalWidth, img.naturalHeight], corners: [at(1, 1), at(94, 94), at(1, 94), at(94, 1)], refused };
  }, bytes.toString('base64'));
  assert.equal(out.prefix, 'data:image/jpeg;base64,');
  assert.deepEqual(out.size, [96, 96]);
  // Only the green middle is kept: no red or blue band reaches the square.
  for (const [r, g, b] of out.corners) assert.ok(g > 200 && r < 60 && b < 60, `corner ${[r, g, b]}`);
  assert.equal(out.refused, 'Image illisible.');
});

test('photos are reduced to 1280 px on their longer side; a small one keeps its size', limits, async () => {
  for (const [w, h, want] of [[4000, 3000, [1280, 960]], [3000, 4000, [960, 1280]], [800, 600, [800, 600]]]) {
    const bytes = await jpeg(w, h);
    const got = await inPage(async (b64) => {
      const raw = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
      const blob = await resizeToJpeg(new File([raw], 'p.jpg', { type: 'image/jpeg' }));
      const bitmap = await createImageBitmap(blob);
      return [blob.type, bitmap.width, bitmap.height];
    }, bytes.toString('base64'));
    assert.deepEqual(got, ['image/jpeg', ...want], `${w}x${h}`);
  }
});

async function accountAs(user) {
  s.absent.state.account = { user, channels: [] };
  s.absent.state.profiles = [];
  s.absent.state.bubbles = [];
  await inPage(() => fetchAccount());
  return inPage(() => ({
    name: document.getElementById('account-name').textContent,
    badge: document.getElementById('account-avatar').textContent,
    image: document.querySelector('#account-avatar img')?.getAttribute('src') ?? null,
    actions: !document.getElementById('account-avatar-actions').classList.contains('hidden'),
    remove: !document.getElementById('account-avatar-remove').classList.contains('hidden'),
  }));
}

test('the account block by profile; a refused avatar is reported', limits, async () => {
  const dot = 'data:image/jpeg;base64,/9j/';
  try {
    let v = await accountAs({ id: 'usr-1', username: 'op', display_name: 'Vedette Iroise', callsign: '', role: 'unit' });
    assert.deepEqual(v, { name: 'Vedette Iroise', badge: 'VE', image: null, actions: true, remove: false });
    v = await accountAs({ id: 'usr-1', username: 'op', display_name: XSS, callsign: XSS, role: 'unit', avatar: dot });
    assert.deepEqual(v, { name: XSS, badge: '', image: dot, actions: true, remove: true });
    v = await accountAs({ id: 'usr-1', username: 'op', display_name: 'x', role: 'unit', avatar: 'javascript:alert(1)' });
    assert.deepEqual([v.badge, v.image], ['X', null]);

    // A file that is no image, then an image the local API refuses.
    const before = s.dialogs.length;
    await s.page.setInputFiles('#account-avatar-input', { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('texte') });
    await waitForDialogs(s, before + 1);
    assert.equal(s.dialogs.at(-1).message, 'Image illisible.');
    await s.page.setInputFiles('#account-avatar-input', { name: 'p.jpg', mimeType: 'image/jpeg', buffer: await jpeg(400, 300) });
    await waitForDialogs(s, before + 2);
    assert.equal(s.dialogs.at(-1).message, 'Image refusée par le serveur.');
    const sent = s.server.requests.find((r) => r.method === 'POST' && r.path === '/api/v1/profiles/usr-1/avatar');
    assert.match(JSON.parse(sent.body).avatar, /^data:image\/jpeg;base64,/);
    // The input is cleared, so the same file can be chosen again.
    assert.equal(await s.page.inputValue('#account-avatar-input'), '');

    v = await accountAs(null);
    assert.deepEqual(v.name, 'Hors ligne : photo modifiable une fois la liaison COP ouverte.');
    assert.equal(v.actions, false);
  } finally {
    s.absent.state.account = null;
    await inPage(() => { currentProfile = null; });
  }
  assert.equal(await inPage(() => window.__xss), undefined);
});

function gallery() {
  return inPage(() => {
    const overlays = document.querySelectorAll('#track-photos-overlay');
    const o = overlays[0];
    if (!o) return null;
    return {
      count: overlays.length,
      title: o.querySelector('h3').textContent,
      empty: o.querySelector('#track-photos-grid p')?.textContent ?? null,
      captions: [...o.querySelectorAll('figcaption')].map((f) => f.textContent),
      removable: [...o.querySelectorAll('.photo-remove')].map((b) => b.dataset.photo),
      add: o.querySelector('.track-photo-add').textContent,
      input: ['accept', 'capture', 'type'].map((n) => [n, o.querySelector('.track-photo-add input').getAttribute(n)]),
      zIndex: getComputedStyle(o).zIndex,
    };
  });
}

test('the photo gallery: captions, removal rights by role, one gallery at a time', limits, async () => {
  try {
    await inPage(() => openTrackPhotos('TRK-BARE'));
    let g = await gallery();
    assert.equal(g.title, 'Photos — Sans photo');
    assert.equal(g.empty, 'Aucune photo pour cette piste.');
    assert.equal(g.add, '📷 Ajouter une photo');
    assert.deepEqual(g.input, [['accept', 'image/*'], ['capture', 'environment'], ['type', 'file']]);
    assert.equal(g.zIndex, '3000');

    // A plain unit named IROISE removes only his own photos.
    await inPage(() => openTrackPhotos('TRK-PHOTOS'));
    g = await gallery();
    assert.equal(g.count, 1);
    assert.equal(g.title, 'Photos — Chalutier ' + XSS);
    const dates = await inPage((list) => list.map((p) => new Date(p.taken_at).toLocaleString('fr-FR')), photos);
    assert.deepEqual(g.captions, ['IROISE · ' + dates[0] + ' Retirer', XSS + ' · ' + dates[1]]);
    assert.deepEqual(g.removable, ['PH-OWN']);

    // Every thumbnail is asked of the relay.
    for (const id of ['PH-OWN', 'PH-OTHER']) {
      assert.ok(s.server.requests.some((r) => r.path === '/api/v1/photos/' + id && r.query === '?size=thumb'), id);
    }

    // A supervisor removes any photo.
    s.absent.state.account = { user: { id: 'usr-2', username: 'pc', display_name: 'PC', role: 'supervisor' }, channels: [] };
    s.absent.state.profiles = [];
    s.absent.state.bubbles = [];
    await inPage(() => fetchAccount());
    await inPage(() => openTrackPhotos('TRK-PHOTOS'));
    g = await gallery();
    assert.deepEqual(g.removable, ['PH-OWN', 'PH-OTHER']);

    // The full-size viewer opens inside the gallery and a click removes it.
    await s.page.click('#track-photos-grid img[data-photo-id="PH-OWN"]', { force: true });
    assert.equal(await inPage(() => document.querySelectorAll('#track-photos-overlay .track-photo-viewer').length), 1);
    assert.ok(s.server.requests.some((r) => r.path === '/api/v1/photos/PH-OWN' && r.query === ''));
    await s.page.click('#track-photos-overlay .track-photo-viewer');
    assert.equal(await inPage(() => document.querySelectorAll('#track-photos-overlay .track-photo-viewer').length), 0);

    // Without a COP session the relay keeps the removal for later: its notice
    // is shown and the photo stays listed until the server has it.
    const kept = 'Liaison COP hors ligne : saisie conservée sur le poste, envoyée au retour de la liaison.';
    const before = s.dialogs.length;
    await s.page.click('.photo-remove[data-photo="PH-OTHER"]');
    await waitForDialogs(s, before + 1);
    assert.equal(s.dialogs.at(-1).message, kept);
    assert.deepEqual((await gallery()).removable, ['PH-OWN', 'PH-OTHER']);

    // An addition kept by the relay shows the same notice and locks the
    // control, so that a second click queues nothing more.
    await s.page.setInputFiles('#track-photos-overlay .track-photo-add input', { name: 'p.jpg', mimeType: 'image/jpeg', buffer: await jpeg(900, 700) });
    await waitForDialogs(s, before + 2);
    assert.equal(s.dialogs.at(-1).message, kept);
    const upload = s.server.requests.find((r) => r.method === 'POST' && r.path === '/api/v1/tracks/TRK-PHOTOS/photos');
    assert.equal(upload.headers['content-type'], 'image/jpeg');
    assert.equal(await inPage(() => document.querySelector('#track-photos-overlay .track-photo-add input').disabled), true);

    await s.page.click('#track-photos-overlay button[aria-label="Fermer"]');
    assert.equal(await gallery(), null);
  } finally {
    s.absent.state.account = null;
    await inPage(() => { currentProfile = null; closeTrackPhotos(); });
  }
  assert.equal(await inPage(() => window.__xss), undefined);
  assert.deepEqual(s.seen.pageErrors, []);
});
