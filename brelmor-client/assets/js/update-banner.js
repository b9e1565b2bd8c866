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
  // A strip of its own right below the header: it covers nothing, so the
  // link state, the status blocks and the tabs stay in sight, and the side
  // panel and the map make room for it.
  banner.className =
    'shrink-0 flex items-center justify-center gap-2 px-3 py-1.5 border-y border-amber-500 ' +
    'bg-amber-950 text-amber-200 text-xs';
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
  const header = document.getElementById('app-header');
  if (header) header.after(banner);
  else document.body.appendChild(banner);
}

async function refreshUpdateBanner() {
  if (updateBannerDismissed || document.getElementById('app-update-banner')) return;
  try {
    const res = await fetch('/api/app-update');
    const info = await res.json();
    // Another check may have shown the banner, or the operator closed it,
    // while this one waited for its answer.
    if (updateBannerDismissed || document.getElementById('app-update-banner')) return;
    if (info && info.outdated === true && info.latest) showUpdateBanner(info.latest, info.current);
  } catch (e) {
    // A failed check is tried again at the next turn.
  }
}

refreshUpdateBanner();
setInterval(refreshUpdateBanner, 60000);

registerActions({ refreshUpdateBanner, openDownloadPage, dismissUpdateBanner });
