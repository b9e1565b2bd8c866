// The photo of the logged-in user's own unit: shown as a round badge (or his
// initials), chosen from a file, cut to a centred 96 px square in the page
// and sent as a JPEG data URL; "Retirer" removes it.

const AVATAR_SIDE = 96;
const AVATAR_QUALITY = 0.8;

// Decodes an image file into an element that can be drawn on a canvas. The
// object address made for the decoding is released once it is done.
function decodeImageFile(file) {
  return new Promise((resolve, reject) => {
    let url;
    try {
      url = URL.createObjectURL(file);
    } catch (_) {
      reject(new Error('Image illisible.'));
      return;
    }
    const image = new Image();
    image.onload = () => {
      URL.revokeObjectURL(url);
      if (!image.naturalWidth || !image.naturalHeight) reject(new Error('Image illisible.'));
      else resolve(image);
    };
    image.onerror = () => {
      URL.revokeObjectURL(url);
      reject(new Error('Image illisible.'));
    };
    image.src = url;
  });
}

// An avatar address the page may show: a data URL of an image, or an
// http(s) or same-origin address; anything else shows the initials.
function avatarImageAddress(avatar) {
  if (typeof avatar !== 'string' || !avatar) return null;
  if (/^data:image\//i.test(avatar) || /^https?:\/\//i.test(avatar)) return avatar;
  if (avatar.startsWith('/') && !avatar.startsWith('//')) return avatar;
  return null;
}

function avatarInnerHtml(profile) {
  const address = profile ? avatarImageAddress(profile.avatar) : null;
  if (address) {
    return '<img src="' + escHtml(address) + '" alt="" class="w-full h-full object-cover">';
  }
  return escHtml(profileInitials(profile));
}

function setAvatar(elementId, profile) {
  const el = document.getElementById(elementId);
  if (!el) return;
  el.style.overflow = 'hidden';
  el.innerHTML = avatarInnerHtml(profile);
}

// The largest centred square of the image, drawn at 96 x 96 px and encoded
// as a JPEG data URL.
async function resizeToAvatar(file) {
  const image = await decodeImageFile(file);
  const w = image.naturalWidth;
  const h = image.naturalHeight;
  const side = Math.min(w, h);
  const canvas = document.createElement('canvas');
  canvas.width = AVATAR_SIDE;
  canvas.height = AVATAR_SIDE;
  canvas.getContext('2d').drawImage(image, (w - side) / 2, (h - side) / 2, side, side, 0, 0, AVATAR_SIDE, AVATAR_SIDE);
  const url = canvas.toDataURL('image/jpeg', AVATAR_QUALITY);
  if (!url.startsWith('data:image/jpeg')) throw new Error('Image illisible.');
  return url;
}

async function saveAvatar(avatar) {
  const res = await fetch('/api/v1/profiles/' + encodeURIComponent(currentProfile.id) + '/avatar', {
    method: 'POST',
    headers: getAuthHeaders(),
    body: JSON.stringify({ avatar }),
  });
  if (!res.ok) throw new Error('Image refusée par le serveur.');
  const profile = await res.json();
  if (!profile || typeof profile !== 'object') throw new Error('Image refusée par le serveur.');
  currentProfile = profile;
  applyCurrentProfile();
}

async function onAvatarFileChosen(input) {
  const file = input && input.files && input.files[0];
  if (input) input.value = '';
  if (!file || !currentProfile) return;
  try {
    await saveAvatar(await resizeToAvatar(file));
  } catch (e) {
    alert(e && e.message ? e.message : String(e));
  }
}

async function removeAvatar() {
  if (!currentProfile) return;
  try {
    await saveAvatar(null);
  } catch (e) {
    alert(e && e.message ? e.message : String(e));
  }
}

registerActions({ onAvatarFileChosen, removeAvatar });
