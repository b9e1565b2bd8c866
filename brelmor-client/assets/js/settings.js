// The station's settings, edited through the local API from the settings
// panel and from the quick configuration window; the header's identity; the
// suggestions for the NMEA source fields; the server test; and the merging
// of two tracks from the track form.

const MERGE_RADIUS_NM = 25;
const MERGE_MAX_CANDIDATES = 40;

function setText(id, text) {
  const el = document.getElementById(id);
  if (el) el.textContent = text;
}

function setValue(id, value) {
  const el = document.getElementById(id);
  if (el) el.value = value === null || value === undefined ? '' : value;
}

function setChecked(id, checked) {
  const el = document.getElementById(id);
  if (el) el.checked = !!checked;
}

function fieldText(id) {
  return document.getElementById(id).value.trim();
}

async function loadConfig() {
  let loaded;
  try {
    const res = await fetch('/api/config');
    if (!res.ok) throw new Error('HTTP ' + res.status);
    loaded = await res.json();
    if (!loaded || typeof loaded !== 'object' || Array.isArray(loaded)) throw new Error('réponse inattendue');
  } catch (e) {
    console.error('Config fetch failed', e);
    return;
  }
  config = loaded;
  setText('header-vessel-name', config.vessel_name || 'Poste de Bord');
  setText('header-callsign', config.callsign || 'CALLSIGN');
  setText('header-client-id', config.client_id || 'CLI-001');
  for (const prefix of ['set', 'cfg']) {
    setValue(prefix + '-server-url', config.server_url);
    setValue(prefix + '-vessel-name', config.vessel_name);
    setValue(prefix + '-callsign', config.callsign);
    setValue(prefix + '-client-id', config.client_id);
    setValue(prefix + '-gps-source', config.gps_source || 'simulation');
    setValue(prefix + '-ais-source', config.ais_source || 'simulation');
    setChecked(prefix + '-offline-mode', config.offline_mode);
  }
  setChecked('set-record-nmea', config.record_nmea);
  setValue('set-username', config.username);
  setValue('set-password', '');
  loadNmeaPortsDatalist();
}

async function loadNmeaPortsDatalist() {
  try {
    const res = await fetch('/api/serial-ports');
    if (!res.ok) return;
    const body = await res.json();
    const values = [];
    for (const v of [...(body.serial_ports || []), ...(body.presets || [])]) {
      if (typeof v === 'string' && !values.includes(v)) values.push(v);
    }
    const list = document.getElementById('datalist-nmea-sources');
    list.replaceChildren(
      ...values.map((v) => {
        const option = document.createElement('option');
        option.value = v;
        return option;
      }),
    );
  } catch (e) {
    // The suggestions stay as they were.
  }
}

function showHealthResult(text, colour) {
  const el = document.getElementById('set-health-result');
  el.textContent = text;
  el.classList.remove('text-emerald-400', 'text-rose-400', 'text-slate-400');
  el.classList.add(colour);
}

async function testServerHealth() {
  showHealthResult('Test de connexion en cours...', 'text-slate-400');
  let address = fieldText('set-server-url');
  if (address.endsWith('/')) address = address.slice(0, -1);
  try {
    const res = await fetch(address + '/health');
    if (!res.ok) {
      showHealthResult('✘ Erreur HTTP : ' + res.status, 'text-rose-400');
      return;
    }
    const body = await res.json();
    showHealthResult(
      '✔ Santé serveur : OK (' + ((body && body.service) || 'brelmor') + ' v' + ((body && body.version) || '0.1.0') + ')',
      'text-emerald-400',
    );
  } catch (e) {
    showHealthResult('✘ Serveur injoignable', 'text-rose-400');
  }
}

// Posts the whole settings; resolves to null on success, else to the text
// of the failure (the local API's refusal, or no answer at all).
async function postConfig(next) {
  try {
    const res = await fetch('/api/config', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(next),
    });
    if (res.ok) return null;
    let text = '';
    try {
      text = (await res.text()).trim();
    } catch (e) {
      text = '';
    }
    return text || 'HTTP ' + res.status;
  } catch (e) {
    return 'le poste ne répond pas';
  }
}

async function saveSettingsFromModule() {
  const next = Object.assign({}, config, {
    server_url: fieldText('set-server-url'),
    vessel_name: fieldText('set-vessel-name'),
    client_id: fieldText('set-client-id'),
    gps_source: fieldText('set-gps-source'),
    ais_source: fieldText('set-ais-source'),
    callsign: fieldText('set-callsign').toUpperCase(),
    offline_mode: document.getElementById('set-offline-mode').checked,
    record_nmea: document.getElementById('set-record-nmea').checked,
    username: fieldText('set-username') || null,
    password: document.getElementById('set-password').value || null,
  });
  const failure = await requestLogin(() => postConfig(next));
  if (failure) {
    // The fields keep what was typed so that nothing is lost.
    alert('✘ Échec de l\'enregistrement des réglages : ' + failure);
    return;
  }
  await loadConfig();
  updateOwnshipMarker();
  // A new server or account changes who is logged in, and so what he may do.
  runPageHook('fetchAccount');
  alert('Réglages enregistrés avec succès dans brelmor-client.json !');
}

function openConfigModal() {
  document.getElementById('modal-config').classList.remove('hidden');
}

function closeConfigModal() {
  document.getElementById('modal-config').classList.add('hidden');
}

function setConfigStatus(text, colour) {
  const el = document.getElementById('cfg-status-msg');
  el.textContent = text;
  el.classList.remove('text-emerald-400', 'text-rose-400');
  el.classList.add(colour);
}

async function saveConfig(event) {
  if (event) event.preventDefault();
  const next = Object.assign({}, config, {
    vessel_name: fieldText('cfg-vessel-name'),
    client_id: fieldText('cfg-client-id'),
    server_url: fieldText('cfg-server-url'),
    gps_source: fieldText('cfg-gps-source'),
    ais_source: fieldText('cfg-ais-source'),
    callsign: fieldText('cfg-callsign').toUpperCase(),
    offline_mode: document.getElementById('cfg-offline-mode').checked,
  });
  const failure = await requestLogin(() => postConfig(next));
  if (failure) {
    setConfigStatus('✘ Erreur lors de la sauvegarde : ' + failure, 'text-rose-400');
    return;
  }
  setConfigStatus('✔ Enregistré dans brelmor-client.json !', 'text-emerald-400');
  setTimeout(closeConfigModal, 1000);
  await loadConfig();
  updateOwnshipMarker();
  runPageHook('fetchAccount');
}

function greatCircleMeters(lat1, lon1, lat2, lon2) {
  if (typeof haversineDistanceMeters === 'function') return haversineDistanceMeters(lat1, lon1, lat2, lon2);
  return measureDistanceMeters(lat1, lon1, lat2, lon2);
}

function hideMergeChoice() {
  document.getElementById('trk-merge-section').classList.add('hidden');
  document.getElementById('trk-merge-target').replaceChildren();
}

// Fills the merge choice with the tracks within 25 NM of t, nearest first.
function populateMergeTargets(t) {
  if (!t || t.track_type === 'ownship' || !t.position) {
    hideMergeChoice();
    return;
  }
  const candidates = [];
  for (const other of Object.values(tracks)) {
    if (other.id === t.id || other.track_type === 'ownship' || !other.position) continue;
    const nm =
      greatCircleMeters(t.position.latitude, t.position.longitude, other.position.latitude, other.position.longitude) /
      METERS_PER_NM;
    if (nm <= MERGE_RADIUS_NM) candidates.push({ track: other, nm });
  }
  candidates.sort((a, b) => a.nm - b.nm);
  const kept = candidates.slice(0, MERGE_MAX_CANDIDATES);
  if (kept.length === 0) {
    hideMergeChoice();
    return;
  }
  const select = document.getElementById('trk-merge-target');
  select.replaceChildren(
    ...kept.map(({ track, nm }) => {
      const option = document.createElement('option');
      option.value = track.id;
      const tag = track.mmsi ? 'MMSI ' + track.mmsi : track.id;
      option.textContent = (track.label || '') + ' (' + tag + ') — ' + nm.toFixed(2) + ' NM';
      return option;
    }),
  );
  document.getElementById('trk-merge-section').classList.remove('hidden');
}

async function mergeCurrentTrack() {
  const source = document.getElementById('trk-id').value;
  const target = document.getElementById('trk-merge-target').value;
  if (!source || !target || source === target) return;
  const targetTrack = tracks[target];
  const name = (targetTrack && targetTrack.label) || target;
  if (!confirm('Fusionner cette piste avec « ' + name + ' » ?')) return;
  let res;
  try {
    res = await trackWrites.write(() =>
      fetch('/api/tracks/merge', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ source_id: source, target_id: target }),
      }),
    );
  } catch (e) {
    alert('Erreur réseau lors de la fusion.');
    return;
  }
  if (!res.ok) {
    alert('Fusion impossible.');
    return;
  }
  toggleTrackModal(false);
  refreshTracks();
}

registerActions({
  loadConfig,
  testServerHealth,
  saveSettingsFromModule,
  openConfigModal,
  closeConfigModal,
  saveConfig,
  loadNmeaPortsDatalist,
  mergeCurrentTrack,
});
