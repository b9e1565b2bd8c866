// The account block, the avatar and the track photo gallery in Chromium
// against the program's own local server linked to the test COP server: the
// images cut and reduced in the page and what the server receives of them,
// the account block by the server's profile, the photo gallery with its
// removal rights, refusals reported to the operator, and photos added
// while the link is down sent once when it returns.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, limits } from './lib/browser.mjs';
import { makeTrack } from './lib/absent-routes.mjs';
import { FAKE_ACCOUNT, startFakeCop } from './lib/fake-cop.mjs';
import { logInAgain, openProgramPage, readAccountInPage, waitForDialogs } from './lib/page-session.mjs';
import { waitFor } from './lib/wait.mjs';

let browser;
let cop;
let s;
const XSS = '<img src=x onerror="window.__xss=1">';
const stamp = '2026-12-01T00:00:00Z';

const photos = [
  { id: 'PH-OWN', taken_by: 'ALPHA', taken_at: '2026-12-01T10:00:00Z' },
  { id: 'PH-OTHER', taken_by: XSS, taken_at: '2026-12-02T11:30:00Z' },
];

function profile(fields) {
  return { id: FAKE_ACCOUNT.id, username: FAKE_ACCOUNT.username, display_name: 'Opérateur Un', role: 'unit', callsign: 'ALPHA', created_at: stamp, last_active: stamp, ...fields };
}

before(async () => {
  browser = await launchBrowser();
  cop = await startFakeCop();
  await cop.setUser(profile({}));
  s = await openProgramPage(browser, {
    cop,
    tracks: [
      makeTrack({ id: 'TRK-PHOTOS', label: 'Chalutier ' + XSS, photos }),
      makeTrack({ id: 'TRK-BARE', label: 'Sans photo' }),
      makeTrack({ id: 'TRK-FIRST', label: 'Première photo', latitude: 48.35, longitude: -4.3 }),
    ],
    expect: ['TRK-PHOTOS', 'TRK-BARE', 'TRK-FIRST'],
  });
  // Every object address the page makes and releases, from now on.
  await s.page.evaluate(() => {
    window.__objectUrls = { made: [], released: [] };
    const make = URL.createObjectURL.bind(URL);
    const release = URL.revokeObjectURL.bind(URL);
    URL.createObjectURL = (o) => {
      const url = make(o);
      window.__objectUrls.made.push(url);
      return url;
    };
    URL.revokeObjectURL = (url) => {
      window.__objectUrls.released.push(url);
      release(url);
    };
  });
});
after(async () => {
  await s?.close();
  await cop?.close();
  await browser?.close();
});

// A JPEG of w x h pixels made in the page: a green middle between a red
// band on the left and a blue band on the right, each `band` pixels wide.
// Each picture is made once for the file: a large one takes the page
// seconds to draw and encode.
const jpegs = new Map();
function jpeg(w, h, band = 0) {
  const key = `${w}x${h}/${band}`;
  if (!jpegs.has(key)) jpegs.set(key, drawJpeg(w, h, band));
  return jpegs.get(key);
}

async function drawJpeg(w, h, band) {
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

// The size of an avatar data URL and the colours near its four corners.
function avatarPixels(url) {
  return inPage(async (address) => {
    const img = new Image();
    await new Promise((ok, fail) => { img.onload = ok; img.onerror = fail; img.src = address; });
    const c = document.createElement('canvas');
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const at = (x, y) => [...g.getImageData(x, y, 1, 1).data.slice(0, 3)];
    return { size: [img.naturalWidth, img.naturalHeight], corners: [at(1, 1), at(94, 94), at(1, 94), at(94, 1)] };
  }, url);
}

test('the avatar: a 4000 x 3000 photo becomes its centred square at 96 px; a file that is no image is refused', limits, async () => {
  const bytes = await jpeg(4000, 3000, 500);
  const out = await inPage(async (b64) => {
    const raw = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
    const url = await resizeToAvatar(new File([raw], 'photo.jpg', { type: 'image/jpeg' }));
    let refused = null;
    try {
      await resizeToAvatar(new File(['pas une image'], 'notes.txt', { type: 'text/plain' }));
    } catch (e) {
      refused = e.message;
    }
    return { url, refused };
  }, bytes.toString('base64'));
  assert.equal(out.url.slice(0, 23), 'data:image/jpeg;base64,');
  const pixels = await avatarPixels(out.url);
  assert.deepEqual(pixels.size, [96, 96]);
  // Only the green middle is kept: no red or blue band reaches the square.
  for (const [r, g, b] of pixels.corners) assert.ok(g > 200 && r < 60 && b < 60, `corner ${[r, g, b]}`);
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

// The server's profile for the account becomes `user`; the program logs
// in again and the page reads the account, as its 30 s timer does.
async function accountAs(user) {
  await cop.setUser(user);
  await logInAgain(s.server, cop, (u) =>
    u.display_name === user.display_name && (u.callsign ?? '') === (user.callsign ?? '') && (u.avatar ?? null) === (user.avatar ?? null) && u.role === user.role);
  await readAccountInPage(s.page);
  return accountBlock();
}

function accountBlock() {
  return inPage(() => ({
    name: document.getElementById('account-name').textContent,
    badge: document.getElementById('account-avatar').textContent,
    image: document.querySelector('#account-avatar img')?.getAttribute('src') ?? null,
    actions: !document.getElementById('account-avatar-actions').classList.contains('hidden'),
    remove: !document.getElementById('account-avatar-remove').classList.contains('hidden'),
  }));
}

// The avatars the server received, in order (null for a removal).
async function avatarsReceived() {
  return (await cop.log())
    .filter((e) => e.kind === 'http' && e.method === 'POST' && e.target === `/api/v1/profiles/${FAKE_ACCOUNT.id}/avatar`)
    .map((e) => JSON.parse(e.body).avatar);
}

test('the account block by the server profile; the avatar reaches the server, is removed, a refusal is reported', limits, async () => {
  const dot = 'data:image/jpeg;base64,/9j/';
  let v = await accountAs(profile({ display_name: 'Vedette Iroise', callsign: '' }));
  assert.deepEqual(v, { name: 'Vedette Iroise', badge: 'VE', image: null, actions: true, remove: false });
  v = await accountAs(profile({ display_name: XSS, callsign: XSS, avatar: dot }));
  assert.deepEqual(v, { name: XSS, badge: '', image: dot, actions: true, remove: true });
  v = await accountAs(profile({ display_name: 'x', callsign: '', avatar: 'javascript:alert(1)' }));
  assert.deepEqual([v.badge, v.image], ['X', null]);
  v = await accountAs(profile({}));
  assert.deepEqual(v, { name: 'ALPHA', badge: 'AL', image: null, actions: true, remove: false });

  // A 4000 x 3000 photo goes to the server as its centred square at 96 px.
  await s.page.setInputFiles('#account-avatar-input', { name: 'photo.jpg', mimeType: 'image/jpeg', buffer: await jpeg(4000, 3000, 500) });
  const [sent] = await waitFor('no avatar reached the server', async () => {
    const list = await avatarsReceived();
    return list.length ? list : null;
  });
  assert.equal(sent.slice(0, 23), 'data:image/jpeg;base64,');
  const seen = await avatarPixels(sent);
  assert.deepEqual(seen.size, [96, 96]);
  for (const [r, g, b] of seen.corners) assert.ok(g > 200 && r < 60 && b < 60, `corner ${[r, g, b]}`);
  // The server's answer is the profile shown, and "Retirer" with it.
  await s.page.waitForFunction((url) => document.querySelector('#account-avatar img')?.getAttribute('src') === url, sent, { timeout: 10_000 });
  assert.equal((await accountBlock()).remove, true);
  assert.equal(await s.page.inputValue('#account-avatar-input'), '');

  // "Retirer": the server gets null and answers the profile without a photo.
  await s.page.click('#nav-btn-settings');
  await s.page.click('#account-avatar-remove');
  await waitFor('no removal reached the server', async () => (await avatarsReceived()).length === 2);
  assert.equal((await avatarsReceived())[1], null);
  await s.page.waitForFunction(() => !document.querySelector('#account-avatar img'), null, { timeout: 10_000 });
  assert.deepEqual(await accountBlock(), { name: 'ALPHA', badge: 'AL', image: null, actions: true, remove: false });

  // A file that is no image, then an image the server refuses.
  const before = s.dialogs.length;
  await s.page.setInputFiles('#account-avatar-input', { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('texte') });
  await waitForDialogs(s, before + 1);
  assert.equal(s.dialogs.at(-1).message, 'Image illisible.');
  await cop.control('/script', { path: `/api/v1/profiles/${FAKE_ACCOUNT.id}/avatar`, status: 500 }, '{"error":"Stockage plein"}');
  await s.page.setInputFiles('#account-avatar-input', { name: 'p.jpg', mimeType: 'image/jpeg', buffer: await jpeg(400, 300) });
  await waitForDialogs(s, before + 2);
  assert.equal(s.dialogs.at(-1).message, 'Image refusée par le serveur.');
  assert.equal((await avatarsReceived()).length, 3);
  await cop.control('/scripts/clear');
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

// Width and height of JPEG bytes, from the first frame header.
function jpegSize(bytes) {
  for (let i = 2; i + 9 < bytes.length; ) {
    if (bytes[i] !== 0xff) {
      i++;
      continue;
    }
    const marker = bytes[i + 1];
    if (marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker)) return [bytes.readUInt16BE(i + 7), bytes.readUInt16BE(i + 5)];
    i += 2 + bytes.readUInt16BE(i + 2);
  }
  return null;
}

// The photo uploads the server received for a track, in order.
async function uploads(trackId) {
  return (await cop.log()).filter((e) => e.kind === 'http' && e.method === 'POST' && e.target === `/api/v1/tracks/${trackId}/photos`);
}

// The bytes the server keeps for an upload (it names each photo after its
// track and size).
async function storedPhoto(trackId, upload) {
  const length = Object.entries(upload.headers).find(([k]) => k.toLowerCase() === 'content-length')[1];
  const id = `P-${trackId}-${length}`;
  const res = await cop.get(`/api/v1/photos/${id}`);
  assert.equal(res.status, 200);
  return { id, bytes: Buffer.from(await res.arrayBuffer()) };
}

// Waits until every image of the gallery shows the bytes fetched for it.
function thumbnailsShown() {
  return s.page.waitForFunction(
    () => [...document.querySelectorAll('#track-photos-grid img')].every((i) => i.src.startsWith('blob:') && i.complete && i.naturalWidth > 0),
    null,
    { timeout: 10_000 },
  );
}

async function signIn(user) {
  await cop.setUser(user);
  await logInAgain(s.server, cop, (u) => u.role === user.role && u.callsign === user.callsign);
  await readAccountInPage(s.page);
}

test('the photo gallery through the server: thumbnails, removal rights by role, additions at their size, every image address released', limits, async () => {
  await cop.store('relay/photos/PH-OWN', await jpeg(320, 240));
  await cop.store('relay/photos/PH-OTHER', await jpeg(240, 320));
  await signIn(profile({}));
  try {
    await inPage(() => openTrackPhotos('TRK-BARE'));
    let g = await gallery();
    assert.equal(g.title, 'Photos — Sans photo');
    assert.equal(g.empty, 'Aucune photo pour cette piste.');
    assert.equal(g.add, '📷 Ajouter une photo');
    assert.deepEqual(g.input, [['accept', 'image/*'], ['capture', 'environment'], ['type', 'file']]);
    assert.equal(g.zIndex, '3000');

    // A plain unit, ALPHA, removes only his own photos.
    await inPage(() => openTrackPhotos('TRK-PHOTOS'));
    g = await gallery();
    assert.equal(g.count, 1);
    assert.equal(g.title, 'Photos — Chalutier ' + XSS);
    const dates = await inPage((list) => list.map((p) => new Date(p.taken_at).toLocaleString('fr-FR')), photos);
    assert.deepEqual(g.captions, ['ALPHA · ' + dates[0] + ' Retirer', XSS + ' · ' + dates[1]]);
    assert.deepEqual(g.removable, ['PH-OWN']);
    // The thumbnails come from the server, through the relay.
    await thumbnailsShown();
    const asked = (await cop.log()).filter((e) => e.kind === 'http' && e.method === 'GET').map((e) => e.target);
    for (const id of ['PH-OWN', 'PH-OTHER']) assert.ok(asked.includes(`/api/v1/photos/${id}?size=thumb`), id);

    // A supervisor removes any photo.
    await signIn(profile({ role: 'supervisor', callsign: 'PC' }));
    await inPage(() => openTrackPhotos('TRK-PHOTOS'));
    g = await gallery();
    assert.equal(g.count, 1);
    assert.deepEqual(g.removable, ['PH-OWN', 'PH-OTHER']);
    await thumbnailsShown();

    // The full-size viewer opens inside the gallery and a click removes it.
    await s.page.click('#track-photos-grid img[data-photo-id="PH-OWN"]', { force: true });
    assert.equal(await inPage(() => document.querySelectorAll('#track-photos-overlay .track-photo-viewer').length), 1);
    await waitFor('the full image was not asked', async () => (await cop.log()).some((e) => e.kind === 'http' && e.target === '/api/v1/photos/PH-OWN'));
    await s.page.click('#track-photos-overlay .track-photo-viewer');
    assert.equal(await inPage(() => document.querySelectorAll('#track-photos-overlay .track-photo-viewer').length), 0);

    // A removal reaches the server and the gallery drops the photo.
    await s.page.click('.photo-remove[data-photo="PH-OTHER"]');
    await s.page.waitForFunction(() => !document.querySelector('.photo-remove[data-photo="PH-OTHER"]'), null, { timeout: 10_000 });
    assert.ok((await cop.log()).some((e) => e.kind === 'http' && e.method === 'DELETE' && e.target === '/api/v1/tracks/TRK-PHOTOS/photos/PH-OTHER'));
    assert.equal((await cop.get('/api/v1/photos/PH-OTHER')).status, 404);

    // Additions: a large photo is kept by the server at 1280 px on its
    // longer side, a small one at its own size.
    for (const [w, h, want] of [[4000, 3000, [1280, 960]], [800, 600, [800, 600]]]) {
      const before = (await uploads('TRK-BARE')).length;
      await inPage(() => openTrackPhotos('TRK-BARE'));
      await s.page.setInputFiles('#track-photos-overlay .track-photo-add input', { name: 'p.jpg', mimeType: 'image/jpeg', buffer: await jpeg(w, h) });
      const list = await waitFor('no upload reached the server', async () => {
        const l = await uploads('TRK-BARE');
        return l.length > before ? l : null;
      });
      assert.equal(list.length, before + 1);
      assert.equal(list.at(-1).headers['Content-Type'] ?? list.at(-1).headers['content-type'], 'image/jpeg');
      const { id, bytes } = await storedPhoto('TRK-BARE', list.at(-1));
      assert.deepEqual(jpegSize(bytes), want, `${w}x${h}`);
      // The server's track comes back and the gallery opens on it.
      await s.page.waitForFunction((photo) => !!document.querySelector(`#track-photos-grid img[data-photo-id="${photo}"]`), id, { timeout: 10_000 });
    }

    await s.page.click('#track-photos-overlay button[aria-label="Fermer"]');
    assert.equal(await gallery(), null);
    const urls = await inPage(() => window.__objectUrls);
    assert.ok(urls.made.length >= 4, JSON.stringify(urls));
    assert.deepEqual(urls.made.filter((u) => !urls.released.includes(u)), []);
  } finally {
    await inPage(() => closeTrackPhotos());
  }
  assert.equal(await inPage(() => window.__xss), undefined);
  assert.deepEqual(s.seen.pageErrors, []);
});

// The buttons of the track's popup, opened if it is not.
function popupButtons(id) {
  return inPage((track) => {
    const marker = mapMarkers[track];
    if (!marker.getPopup().isOpen()) marker.togglePopup();
    return [...marker.getPopup().getElement().querySelectorAll('.track-popup button')].map((b) => b.textContent);
  }, id);
}

test('a track without photos: its popup’s "📷" opens the gallery, whose addition sends the first photo; the popup then reads "📷 1"', limits, async () => {
  await signIn(profile({}));
  try {
    assert.deepEqual(await popupButtons('TRK-FIRST'), ['Route', 'Mesurer', '📷', 'Copier', 'Modifier']);
    await s.page.click('.maplibregl-popup .track-popup button[data-track="TRK-FIRST"]:text-is("📷")');
    await s.page.waitForSelector('#track-photos-overlay');
    const g = await gallery();
    assert.equal(g.title, 'Photos — Première photo');
    assert.equal(g.empty, 'Aucune photo pour cette piste.');
    assert.equal(g.add, '📷 Ajouter une photo');

    const dialogs = s.dialogs.length;
    await s.page.setInputFiles('#track-photos-overlay .track-photo-add input', { name: 'p.jpg', mimeType: 'image/jpeg', buffer: await jpeg(800, 600) });
    const [upload] = await waitFor('no upload reached the server', async () => {
      const l = await uploads('TRK-FIRST');
      return l.length ? l : null;
    });
    const { id, bytes } = await storedPhoto('TRK-FIRST', upload);
    assert.deepEqual(jpegSize(bytes), [800, 600]);
    // The gallery opens again on the server's answer, with the new photo.
    await s.page.waitForFunction((photo) => !!document.querySelector(`#track-photos-grid img[data-photo-id="${photo}"]`), id, { timeout: 10_000 });
    assert.equal(s.dialogs.length, dialogs, 'no alert');

    // The server sends the track with its photo to the stations; the
    // popup, still open under the gallery, counts it.
    const held = (await s.server.call('GET', '/api/tracks/TRK-FIRST')).body;
    const now = new Date().toISOString();
    await cop.push('track_update', { ...held, photos: [{ id, taken_by: 'ALPHA', taken_at: now }], updated_at: now });
    await s.page.click('#track-photos-overlay button[aria-label="Fermer"]');
    await s.page.waitForFunction(
      () => [...mapMarkers['TRK-FIRST'].getPopup().getElement().querySelectorAll('.track-popup button')].some((b) => b.textContent === '📷 1'),
      null,
      { timeout: 30_000 },
    );
    assert.deepEqual(await popupButtons('TRK-FIRST'), ['Route', 'Mesurer', '📷 1', 'Copier', 'Modifier']);
  } finally {
    await inPage(() => {
      closeTrackPhotos();
      if (mapMarkers['TRK-FIRST'].getPopup().isOpen()) mapMarkers['TRK-FIRST'].togglePopup();
    });
  }
  assert.deepEqual(s.seen.pageErrors, []);
});

test('offline, a photo added twice is sent once when the link returns; a removal waits too', { timeout: 120_000 }, async () => {
  const kept = 'Liaison COP hors ligne : saisie conservée sur le poste, envoyée au retour de la liaison.';
  await signIn(profile({}));
  const sentBefore = (await uploads('TRK-PHOTOS')).length;
  await cop.control('/down');
  try {
    await inPage(() => openTrackPhotos('TRK-PHOTOS'));
    // The removal is kept: the notice, and the photo stays listed.
    const before = s.dialogs.length;
    await s.page.click('.photo-remove[data-photo="PH-OWN"]');
    await waitForDialogs(s, before + 1);
    assert.equal(s.dialogs.at(-1).message, kept);
    assert.deepEqual((await gallery()).removable, ['PH-OWN']);

    // The addition is kept: the notice, and the control locked.
    await s.page.setInputFiles('#track-photos-overlay .track-photo-add input', { name: 'p.jpg', mimeType: 'image/jpeg', buffer: await jpeg(900, 700) });
    await waitForDialogs(s, before + 2);
    assert.equal(s.dialogs.at(-1).message, kept);
    const locked = await inPage(() => {
      const input = document.querySelector('#track-photos-overlay .track-photo-add input');
      return { disabled: input.disabled, pointer: getComputedStyle(input.closest('.track-photo-add')).pointerEvents };
    });
    assert.deepEqual(locked, { disabled: true, pointer: 'none' });
    // A second choice of file on the locked control sends nothing.
    await inPage(async (b64) => {
      const raw = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
      const input = document.querySelector('#track-photos-overlay .track-photo-add input');
      const files = new DataTransfer();
      files.items.add(new File([raw], 'p.jpg', { type: 'image/jpeg' }));
      input.files = files.files;
      await addTrackPhoto(input);
    }, (await jpeg(900, 700)).toString('base64'));
    assert.equal(s.dialogs.length, before + 2);
    assert.ok((await s.server.call('GET', '/api/relay/status')).body.pending >= 2);
  } finally {
    await cop.control('/up');
  }
  await s.server.call('POST', '/api/sync/reconnect');
  await waitFor('the relay kept its rows', async () => (await s.server.call('GET', '/api/relay/status')).body.pending === 0, 90_000);
  assert.equal((await uploads('TRK-PHOTOS')).length, sentBefore + 1);
  assert.ok((await cop.log()).some((e) => e.kind === 'http' && e.method === 'DELETE' && e.target === '/api/v1/tracks/TRK-PHOTOS/photos/PH-OWN'));
  await inPage(() => closeTrackPhotos());
  assert.deepEqual(s.seen.pageErrors, []);
});
