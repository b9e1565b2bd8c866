// Makes the relay to the COP server visible and safe for every module at
// once. The page's fetch is wrapped: a write that the relay kept for later
// becomes an error carrying the relay's French text (so no module mistakes it
// for a success), and a banner shows the date of a cached read, the number of
// writes waiting and the server's last refusal of a replayed write.

const nativeFetch = window.fetch.bind(window);

const relayNotice = { cachedAt: null, pending: 0, lastReject: null };

const relayBanner = document.createElement('div');
relayBanner.id = 'relay-offline-banner';
relayBanner.className = 'hidden fixed bottom-3 left-1/2 -translate-x-1/2 z-50 max-w-xl px-3 py-1.5 ' +
  'rounded border border-amber-500 bg-amber-950/90 text-amber-300 text-xs font-mono cursor-pointer';
relayBanner.title = 'Cliquer pour effacer le refus affiché';
document.body.appendChild(relayBanner);

function renderRelayBanner() {
  const parts = [];
  if (relayNotice.cachedAt) {
    parts.push('Copie locale du ' + new Date(relayNotice.cachedAt).toLocaleString('fr-FR'));
  }
  if (relayNotice.pending) {
    parts.push(relayNotice.pending + " saisie(s) en attente d'envoi");
  }
  if (relayNotice.lastReject) {
    parts.push('Refus du serveur : ' + relayNotice.lastReject);
  }
  relayBanner.textContent = parts.join(' • ');
  relayBanner.classList.toggle('hidden', parts.length === 0);
}

async function refreshRelayStatus() {
  try {
    const res = await nativeFetch('/api/relay/status');
    // Only the relay's own count is shown: an error answer (its store
    // unreadable) must not read as "nothing waiting".
    if (res.status !== 200) throw new Error('HTTP ' + res.status);
    const status = await res.json();
    relayNotice.pending = (status && status.pending) || 0;
    relayNotice.lastReject = (status && status.last_reject) || null;
    renderRelayBanner();
  } catch (err) {
    console.error('Relay status error', err);
  }
}

function relayRequestUrl(input) {
  if (typeof input === 'string') return input;
  if (input && typeof input.url === 'string') return input.url;
  return String(input);
}

function relayRequestIsRead(input, init) {
  let method = init && init.method;
  if (!method && input && typeof input === 'object' && typeof input.method === 'string') method = input.method;
  return !method || String(method).toUpperCase() === 'GET';
}

window.fetch = async function (input, init) {
  const res = await nativeFetch(input, init);
  const url = relayRequestUrl(input);
  if (!url.includes('/api/v1/') || url.includes('/api/v1/tiles/')) return res;

  if (res.headers.get('x-brelmor-queued')) {
    let body = {};
    try {
      body = (await res.clone().json()) || {};
    } catch (_) {
      body = {};
    }
    refreshRelayStatus();
    const kept = new Error((body && body.message) || 'Saisie conservée sur le poste.');
    // The write is in the relay's outbox: callers treat it as accepted and
    // must not send it again.
    kept.relayQueued = true;
    throw kept;
  }

  const cachedAt = res.headers.get('x-brelmor-cache');
  if (cachedAt) {
    relayNotice.cachedAt = cachedAt;
  } else if (res.ok && relayRequestIsRead(input, init)) {
    relayNotice.cachedAt = null;
  }
  renderRelayBanner();
  return res;
};

relayBanner.addEventListener('click', async () => {
  try {
    await nativeFetch('/api/relay/status', { method: 'DELETE' });
  } catch (_) {
    // No answer: the refusal stays on screen until the relay confirms.
    return;
  }
  relayNotice.lastReject = null;
  renderRelayBanner();
});

refreshRelayStatus();
setInterval(refreshRelayStatus, 10000);
