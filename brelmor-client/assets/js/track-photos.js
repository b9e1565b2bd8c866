// The photo gallery of a track: the track's photos fetched through the
// relay, a full-size viewer, the addition of a photo (reduced in the page to
// 1280 px on its longer side) and the removal of one. Without the link the
// relay keeps additions and removals and sends them when it returns.

const PHOTO_MAX_SIDE = 1280;
const PHOTO_QUALITY = 0.8;

let photoBlobUrls = [];
// Bumped at every opening and closing, so that an image arriving for a
// gallery that is gone makes no object address.
let trackPhotosGeneration = 0;

// The relay adds the credentials: a photo request carries no header.
function photoAuthHeader() {
  const headers = { ...getAuthHeaders() };
  delete headers['Content-Type'];
  return headers;
}

function currentAuthor() {
  return currentAuthorName();
}

function canDeletePhoto(photo) {
  if (isCurrentSupervisor()) return true;
  const author = currentAuthor();
  return !!author && !!photo && photo.taken_by === author;
}

function photoDateText(takenAt) {
  const date = takenAt ? new Date(takenAt) : null;
  if (!date || Number.isNaN(date.getTime())) return takenAt ? String(takenAt) : '';
  return date.toLocaleString('fr-FR');
}

function trackPhotoCellHtml(trackId, photo) {
  const remove = canDeletePhoto(photo)
    ? ' <button type="button" class="photo-remove ml-1 px-1.5 py-0.5 rounded bg-rose-600 hover:bg-rose-500 text-white text-[10px]"' +
      ' data-track="' + escHtml(trackId) + '" data-photo="' + escHtml(photo.id) + '"' +
      ' data-on-click="deleteTrackPhoto(this.dataset.track, this.dataset.photo)">Retirer</button>'
    : '';
  return '<figure class="track-photo rounded border border-hairline overflow-hidden bg-black">' +
    '<img alt="Photo de la piste" title="Agrandir" data-photo-id="' + escHtml(photo.id) + '"' +
    ' data-on-click="showFullPhoto(this.dataset.photoId)" class="w-full max-h-64 object-contain bg-black cursor-zoom-in">' +
    '<figcaption class="px-2 py-1 text-[11px] text-slate-300">' + escHtml(photo.taken_by) + ' · ' +
    escHtml(photoDateText(photo.taken_at)) + remove + '</figcaption></figure>';
}

function trackPhotosHtml(track) {
  const photos = Array.isArray(track.photos) ? track.photos.filter((p) => p && p.id !== undefined && p.id !== null) : [];
  const grid = photos.length
    ? photos.map((p) => trackPhotoCellHtml(track.id, p)).join('')
    : '<p class="text-xs text-slate-400">Aucune photo pour cette piste.</p>';
  return '<div class="bracket relative w-full max-w-2xl max-h-[90vh] overflow-y-auto bg-panel border border-hairline rounded p-4 space-y-3">' +
    '<div class="flex items-start justify-between gap-3">' +
    '<h3 class="font-display font-semibold text-base">Photos — ' + escHtml(track.label || track.id) + '</h3>' +
    '<button type="button" aria-label="Fermer" title="Fermer" data-on-click="closeTrackPhotos()" class="text-slate-400 hover:text-white">✕</button></div>' +
    '<label class="track-photo-add btn-primary inline-block px-3 py-1.5 rounded text-xs cursor-pointer">📷 Ajouter une photo' +
    '<input type="file" accept="image/*" capture="environment" class="hidden" data-track="' + escHtml(track.id) + '"' +
    ' data-on-change="addTrackPhoto(this)"></label>' +
    '<div class="track-photo-status hidden text-[11px] text-amber-300"></div>' +
    '<div id="track-photos-grid" class="grid grid-cols-1 sm:grid-cols-2 gap-2">' + grid + '</div></div>';
}

async function trackForPhotos(id) {
  if (tracks[id]) return tracks[id];
  const res = await fetch('/api/v1/tracks/' + encodeURIComponent(id));
  if (!res.ok) throw new Error('Piste introuvable.');
  return res.json();
}

async function openTrackPhotos(id) {
  let track;
  try {
    track = await trackForPhotos(id);
  } catch (e) {
    console.error('Track photos error', e);
    return;
  }
  if (!track) return;
  closeTrackPhotos();
  const overlay = document.createElement('div');
  overlay.id = 'track-photos-overlay';
  overlay.className = 'fixed inset-0 flex items-center justify-center p-3';
  overlay.style.cssText = 'background:rgba(0,0,0,0.7);z-index:3000';
  overlay.innerHTML = trackPhotosHtml(track);
  document.body.appendChild(overlay);
  for (const image of overlay.querySelectorAll('#track-photos-grid img[data-photo-id]')) {
    loadPhotoInto(image, image.dataset.photoId, true);
  }
}

function closeTrackPhotos() {
  trackPhotosGeneration++;
  const overlay = document.getElementById('track-photos-overlay');
  if (overlay) overlay.remove();
  for (const url of photoBlobUrls) URL.revokeObjectURL(url);
  photoBlobUrls = [];
}

async function loadPhotoInto(image, photoId, thumb) {
  const generation = trackPhotosGeneration;
  let blob;
  try {
    const res = await fetch('/api/v1/photos/' + encodeURIComponent(photoId) + (thumb ? '?size=thumb' : ''), {
      headers: photoAuthHeader(),
    });
    if (!res.ok) return;
    blob = await res.blob();
  } catch (e) {
    console.error('Photo fetch error', e);
    return;
  }
  if (generation !== trackPhotosGeneration || !image.isConnected) return;
  const url = URL.createObjectURL(blob);
  photoBlobUrls.push(url);
  image.src = url;
}

function showFullPhoto(photoId) {
  const overlay = document.getElementById('track-photos-overlay');
  if (!overlay) return;
  const viewer = document.createElement('div');
  viewer.className = 'track-photo-viewer fixed inset-0 flex items-center justify-center cursor-zoom-out';
  viewer.style.cssText = 'background:rgba(0,0,0,0.9);z-index:3100';
  const image = document.createElement('img');
  image.alt = 'Photo de la piste';
  image.className = 'max-w-full max-h-full object-contain';
  viewer.appendChild(image);
  viewer.addEventListener('click', () => viewer.remove());
  overlay.appendChild(viewer);
  loadPhotoInto(image, photoId, false);
}

// The image at most 1280 px on its longer side, as JPEG bytes.
async function resizeToJpeg(file) {
  const image = await decodeImageFile(file);
  const w = image.naturalWidth;
  const h = image.naturalHeight;
  const scale = Math.min(1, PHOTO_MAX_SIDE / Math.max(w, h));
  const canvas = document.createElement('canvas');
  canvas.width = Math.round(w * scale);
  canvas.height = Math.round(h * scale);
  canvas.getContext('2d').drawImage(image, 0, 0, canvas.width, canvas.height);
  const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', PHOTO_QUALITY));
  if (!blob) throw new Error('Image illisible.');
  return blob;
}

// Holds the gallery's addition while a photo is on its way, and for good
// once the relay has kept one for later: a second click sends nothing.
function lockPhotoAddition(input, text) {
  const label = input.closest('.track-photo-add');
  input.disabled = true;
  if (label) label.classList.add('opacity-50', 'pointer-events-none');
  const status = document.querySelector('#track-photos-overlay .track-photo-status');
  if (status && text) {
    status.textContent = text;
    status.classList.remove('hidden');
  }
}

function unlockPhotoAddition(input) {
  const label = input.closest('.track-photo-add');
  input.disabled = false;
  if (label) label.classList.remove('opacity-50', 'pointer-events-none');
}

async function photoRefusalText(res) {
  try {
    const body = await res.json();
    if (body && body.error) return String(body.error);
  } catch (_) {
    // No readable error: the general text below.
  }
  return 'Envoi impossible.';
}

async function addTrackPhoto(input) {
  const file = input && input.files && input.files[0];
  if (!file || input.disabled) return;
  const trackId = input.dataset.track;
  input.value = '';
  lockPhotoAddition(input, 'Envoi de la photo…');
  let keepLocked = false;
  try {
    const jpeg = await resizeToJpeg(file);
    const res = await fetch('/api/v1/tracks/' + encodeURIComponent(trackId) + '/photos', {
      method: 'POST',
      headers: { ...photoAuthHeader(), 'Content-Type': 'image/jpeg' },
      body: jpeg,
    });
    if (!res.ok) throw new Error(await photoRefusalText(res));
    const track = await res.json();
    if (track && typeof track === 'object' && track.id) tracks[track.id] = track;
    keepLocked = true;
    openTrackPhotos(trackId);
  } catch (e) {
    if (e && e.relayQueued) {
      keepLocked = true;
      lockPhotoAddition(input, e.message);
    }
    alert(e && e.message ? e.message : String(e));
  } finally {
    if (!keepLocked) {
      unlockPhotoAddition(input);
      const status = document.querySelector('#track-photos-overlay .track-photo-status');
      if (status) status.classList.add('hidden');
    }
  }
}

async function deleteTrackPhoto(trackId, photoId) {
  let res;
  try {
    res = await fetch('/api/v1/tracks/' + encodeURIComponent(trackId) + '/photos/' + encodeURIComponent(photoId), {
      method: 'DELETE',
      headers: photoAuthHeader(),
    });
  } catch (e) {
    alert(e && e.message ? e.message : String(e));
    return;
  }
  if (!res.ok) {
    alert('Suppression impossible.');
    return;
  }
  const track = tracks[trackId];
  if (track && Array.isArray(track.photos)) track.photos = track.photos.filter((p) => !p || p.id !== photoId);
  openTrackPhotos(trackId);
}

registerActions({ openTrackPhotos, closeTrackPhotos, showFullPhoto, addTrackPhoto, deleteTrackPhoto });
