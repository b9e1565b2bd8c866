// A banner shown when the remote server announces a newer version of the
// station's software, with a button that opens the download page in the
// desktop's browser. Once closed, it stays away until the page is reloaded.

let updateBannerDismissed = false;

function openDownloadPage() {
  fetch('/api/app-update/open', { method: 'POST' }).catch((e) => console.error('Update open error', e));
}

function dismissUpdateBanner() {
  const banner = document.getElementById('app-update-banner');
  if (banner) banner.remove();
  updateBannerDismissed = true;
}

function showUpdateBanner(latest, current) {
  const banner = document.createElement('div');
  banner.id = 'app-update-banner';
  banner.setAttribute('role', 'alert');
  banner.className =
    'fixed top-2 left-1/2 -translate-x-1/2 flex items-center gap-2 px-3 py-2 rounded border border-amber-500 ' +
    'bg-amber-950 text-amber-200 text-xs';
  banner.style.zIndex = '9999';
  const text = document.createElement('span');
  text.textContent = 'Mise à jour disponible : v' + latest + ' (installée : v' + current + ').';
  const download = document.createElement('button');
  download.type = 'button';
  download.className = 'px-2 py-1 rounded bg-amber-500 text-slate-900 font-semibold';
  download.textContent = 'Télécharger';
  download.addEventListener('click', openDownloadPage);
  const close = document.createElement('button');
  close.type = 'button';
  close.className = 'px-1 text-amber-200 hover:text-white';
  close.textContent = '✕';
  close.setAttribute('aria-label', 'Masquer');
  close.addEventListener('click', dismissUpdateBanner);
  banner.append(text, download, close);
  document.body.appendChild(banner);
}

async function refreshUpdateBanner() {
  if (updateBannerDismissed || document.getElementById('app-update-banner')) return;
  try {
    const res = await fetch('/api/app-update');
    const info = await res.json();
    if (info && info.outdated === true && info.latest) showUpdateBanner(info.latest, info.current);
  } catch (e) {
    // A failed check is tried again at the next turn.
  }
}

refreshUpdateBanner();
setInterval(refreshUpdateBanner, 60000);

registerActions({ refreshUpdateBanner, openDownloadPage, dismissUpdateBanner });
