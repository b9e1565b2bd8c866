// The tactical tracks of the page: the periodic reading of the track list,
// the list of tracks of interest, one marker per track with its popup, the
// colour rules, and the track form (create, edit, delete, copy).

// "48.380N, 4.490W": unsigned values with the hemisphere letters.
function formatLatLon(lat, lon, decimals) {
  return Math.abs(lat).toFixed(decimals) + (lat >= 0 ? 'N' : 'S') + ', ' +
    Math.abs(lon).toFixed(decimals) + (lon >= 0 ? 'E' : 'W');
}

function newTrackId() {
  return 'TRK-' + Math.random().toString(36).substring(2, 9).toUpperCase();
}

function pageRoleTest(name) {
  const fn = globalThis[name];
  return typeof fn === 'function' ? !!fn() : false;
}

function currentProfileOrNull() {
  return typeof currentProfile !== 'undefined' && currentProfile ? currentProfile : null;
}

// The name under which the local API records this station's edits.
function currentAuthorName() {
  const profile = currentProfileOrNull();
  if (profile) return profile.callsign || profile.display_name || '';
  return config.callsign || '';
}

function ownTrackId() {
  return 'OWN-' + (config.client_id || '');
}

// "12.0 kts" and "180°", or "--" for what a position lacks.
function speedText(pos) {
  return pos.speed_knots !== null && pos.speed_knots !== undefined ? Number(pos.speed_knots).toFixed(1) + ' kts' : '--';
}

function courseText(pos) {
  return pos.course_deg !== null && pos.course_deg !== undefined ? Number(pos.course_deg).toFixed(0) + '°' : '--';
}

// The display values of a track, escaped for mark-up.
function trackDisplay(t) {
  const pos = t.position || {};
  return {
    label: escHtml(t.label),
    color: getClassificationColor(t.classification, t.track_type, t),
    mmsi: t.mmsi ? escHtml(t.mmsi) : 'Non équipé',
    type: escHtml(inferStanag1166(t)),
    flag: escHtml(t.nationality || 'UNK'),
    source: escHtml(t.source_id || 'LOCAL'),
    classification: escHtml(t.classification),
    speed: speedText(pos),
    course: courseText(pos),
  };
}

function getClassificationColor(classification, type, track) {
  const t = track || {};
  if (type === 'ownship') return '#0284C7';
  const label = String(t.label || '').toUpperCase();
  const callsign = String(t.callsign || '').toUpperCase();
  const vt = String(t.vessel_type || '').toLowerCase();
  const stanag = String(t.stanag1166 || '').toUpperCase();
  const has = (...words) => words.some((w) => vt.includes(w));
  if (classification === 'hostile' || label.includes('WARSHIP') || callsign.includes('WARSHIP') || has('warship', 'military')) {
    return '#EF4444';
  }
  if (classification === 'suspect') return '#F59E0B';
  if (classification === 'friendly') return '#10B981';
  if (has('fishing') || stanag === 'TU') return '#FF8000';
  if (has('tanker')) return '#990000';
  if (has('cargo', 'merchant') || stanag === 'TM' || stanag === 'TMB') return '#00A859';
  if (has('passenger', 'ferry')) return '#0066CC';
  if (has('sailing', 'pleasure', 'yacht') || stanag === 'YAC' || stanag === 'MYAC') return '#990099';
  if (has('high speed', 'hsc')) return '#E5A100';
  if (has('tug', 'towing', 'pilot', 'sar', 'law enforcement')) return '#00CCCC';
  return { friendly: '#10B981', hostile: '#EF4444', suspect: '#F59E0B', neutral: '#38BDF8' }[classification] || '#94A3B8';
}

// The page's writes of tracks (saves, deletions, merges): a list read begun
// before one of them was answered is set aside, and so is one that a newer
// read has overtaken.
const trackWrites = listWrites();
const trackReads = listReads(trackWrites);

async function refreshTracks() {
  const read = trackReads.begin();
  let list;
  try {
    const res = await fetch('/api/tracks');
    list = await res.json();
    if (!Array.isArray(list)) throw new Error('réponse inattendue');
  } catch (e) {
    console.error('Fetch tracks error', e);
    return;
  }
  if (!read.fresh()) return;
  const next = {};
  for (const t of list) {
    if (t && typeof t.id === 'string') next[t.id] = t;
  }
  tracks = next;
  // The form's copy of its track follows the list while the list has it.
  editedTrack();
  const own = tracks[ownTrackId()];
  if (own && own.position) {
    ownship.position = own.position;
    updateOwnshipMarker();
  }
  renderTracks();
  if (trackFormRightsOwed) applyTrackFormRights();
}

function trackCardHtml(t) {
  const d = trackDisplay(t);
  const id = escHtml(t.id);
  const pos = t.position || {};
  return (
    '<div class="track-card p-2 rounded border border-hairline bg-base/60 hover:border-accent-600 cursor-pointer space-y-1" ' +
    'data-track="' + id + '" data-on-click="focusTrack(this.dataset.track)">' +
    '<div class="flex items-center gap-2">' +
    '<span class="track-dot inline-block w-2.5 h-2.5 rounded-full shrink-0" style="background:' + d.color + '"></span>' +
    '<span class="track-label font-semibold truncate flex-1">' + d.label + '</span>' +
    '<span class="text-[10px] px-1 rounded border border-hairline font-mono">' + d.type + '</span>' +
    '<span class="text-[10px] px-1 rounded border border-hairline font-mono">' + d.flag + '</span>' +
    '<button type="button" title="Modifier la piste" class="track-edit-btn px-1 hover:text-white" data-track="' + id +
    '" data-on-click="editTrackFromList(this.dataset.track, event)">✏️</button>' +
    '</div>' +
    '<div class="flex justify-between text-[11px] text-slate-300"><span>MMSI : <span class="readout">' + d.mmsi +
    '</span></span><span>Vitesse : <span class="readout">' + d.speed + '</span></span></div>' +
    '<div class="flex justify-between text-[11px] text-slate-400"><span>Pos : <span class="track-pos readout">' +
    formatLatLon(pos.latitude, pos.longitude, 3) + '</span></span><span>Source : ' + d.source + '</span></div>' +
    '</div>'
  );
}

// What a track's popup shows that can change, as plain text by name: an open
// popup is brought up to date by these texts alone.
function trackPopupFigures(t) {
  const pos = t.position || {};
  const photos = Array.isArray(t.photos) ? t.photos.length : 0;
  const type = String(inferStanag1166(t) ?? '');
  return {
    label: t.label === null || t.label === undefined ? '' : String(t.label),
    badge: type,
    type,
    flag: String(t.nationality || 'UNK'),
    mmsi: t.mmsi ? String(t.mmsi) : 'Non équipé',
    source: String(t.source_id || 'LOCAL'),
    classification: t.classification === null || t.classification === undefined ? '' : String(t.classification),
    position: formatLatLon(pos.latitude, pos.longitude, 4),
    motion: speedText(pos) + ' | Cap ' + courseText(pos),
    remarks: t.remarks ? String(t.remarks) : '',
    // Always a button, so that a track without photos can get its first
    // one from the gallery; the count shows once there is one.
    photos: photos > 0 ? '📷 ' + photos : '📷',
  };
}

function trackPopupHtml(t) {
  const f = trackPopupFigures(t);
  const id = escHtml(t.id);
  const figure = (name, tag = 'span', attrs = '') =>
    '<' + tag + ' data-figure="' + name + '"' + attrs + '>' + escHtml(f[name]) + '</' + tag + '>';
  const line = (name, key) => '<div><b>' + name + '</b> ' + figure(key) + '</div>';
  const button = (action, text, title, name) =>
    '<button type="button" class="px-1.5 py-0.5 rounded border border-slate-400 text-[11px]" data-track="' + id + '"' +
    (title ? ' title="' + title + '"' : '') + (name ? ' data-figure="' + name + '"' : '') +
    ' data-on-click="' + action + '">' + escHtml(text) + '</button>';
  return (
    '<div class="track-popup text-xs text-slate-900 space-y-0.5" style="min-width:220px" data-track="' + id + '">' +
    '<div class="flex items-start justify-between gap-2"><div>' + figure('label', 'div', ' class="font-bold"') +
    '<div class="font-mono text-[10px]">ID: ' + id + '</div></div>' +
    figure('badge', 'span', ' class="text-[10px] px-1 rounded border border-slate-400 font-mono"') + '</div>' +
    line('Type STANAG 1166 :', 'type') +
    line('Pavillon (1059) :', 'flag') +
    line('MMSI :', 'mmsi') +
    line('Diffusé par :', 'source') +
    line('Classification :', 'classification') +
    line('Position :', 'position') +
    line('Cinématique :', 'motion') +
    figure('remarks', 'div', ' class="italic"' + (f.remarks ? '' : ' hidden')) +
    '<div class="flex flex-wrap gap-1 pt-1">' +
    button('traceTrackRoute(this.dataset.track)', 'Route') +
    button('startMeasureFromTrack(this.dataset.track)', 'Mesurer', 'Mesurer distance et azimut depuis cette piste') +
    button('openTrackPhotos(this.dataset.track)', f.photos, 'Photos de la piste (liaison COP, copie locale hors ligne)', 'photos') +
    button('copyTrackInfo(this.dataset.track, this)', 'Copier', 'Copier les détails de la piste') +
    button('openTrackModalForEdit(this.dataset.track)', 'Modifier') +
    '</div></div>'
  );
}

// Colour, shape and rotation of a marker's disc, from its track; applied at
// creation and again at every refresh so that a reclassified or turning
// track is drawn as it now is.
function styleTrackMarker(el, t) {
  const icon = el.querySelector('.ship-icon');
  const pos = t.position || {};
  icon.style.background = getClassificationColor(t.classification, t.track_type, t);
  icon.style.borderRadius = t.track_type === 'ownship' ? '50%' : '4px';
  icon.style.transform = 'rotate(' + (Number(pos.course_deg) || 0) + 'deg)';
}

function createShipMarkerElement() {
  const el = document.createElement('div');
  el.className = 'ship-marker';
  el.innerHTML =
    '<div class="ship-icon" style="position:relative;width:20px;height:20px;border:2px solid #fff;' +
    'box-shadow:0 0 6px rgba(0,0,0,0.7);box-sizing:border-box">' +
    '<span style="position:absolute;left:50%;top:-7px;transform:translateX(-50%);width:0;height:0;' +
    'border-left:4px solid transparent;border-right:4px solid transparent;border-bottom:6px solid #fff"></span></div>';
  return el;
}

// A marker's popup content is built when the popup opens and kept current
// only while it is open: a thousand popups rebuilt at every refresh would
// cost more than the whole rest of the refresh.
function upsertTrackMarker(t) {
  const pos = t.position || {};
  if (!canPlace(pos, t.id)) {
    if (mapMarkers[t.id]) {
      mapMarkers[t.id].remove();
      delete mapMarkers[t.id];
    }
    return;
  }
  let marker = mapMarkers[t.id];
  if (!marker) {
    const el = createShipMarkerElement();
    el.dataset.track = t.id;
    const id = t.id;
    const popup = new maplibregl.Popup({ offset: 15, maxWidth: '320px' });
    popup.on('open', () => {
      if (tracks[id]) showTrackPopup(popup, tracks[id], true);
    });
    marker = new maplibregl.Marker({ element: el }).setLngLat([pos.longitude, pos.latitude]).setPopup(popup).addTo(map);
    mapMarkers[t.id] = marker;
  } else {
    const at = marker.getLngLat();
    if (at.lng !== pos.longitude || at.lat !== pos.latitude) marker.setLngLat([pos.longitude, pos.latitude]);
    const popup = marker.getPopup();
    if (popup.isOpen()) showTrackPopup(popup, t, false);
  }
  styleTrackMarker(marker.getElement(), t);
}

// An open popup is brought up to date in place: only the texts that changed
// are written, and its buttons stay the same elements, so that a press held
// on one across a refresh still ends in a click. It is drawn whole when it
// opens, or when what it holds is not this track's popup.
function showTrackPopup(popup, t, opening) {
  const el = popup.getElement();
  const root = el ? el.querySelector('.track-popup') : null;
  if (opening || !root || root.dataset.track !== t.id) {
    popup.setHTML(trackPopupHtml(t));
    return;
  }
  const figures = trackPopupFigures(t);
  for (const node of root.querySelectorAll('[data-figure]')) {
    const text = figures[node.dataset.figure];
    if (text === undefined) continue;
    if (node.textContent !== text) node.textContent = text;
    if (node.dataset.figure === 'remarks') node.hidden = text === '';
  }
}

function trackMatchesFilter(t, needle) {
  if (!needle) return true;
  return (
    String(t.label || '').toLowerCase().includes(needle) ||
    (t.mmsi !== null && t.mmsi !== undefined && String(t.mmsi).includes(needle)) ||
    String(t.stanag1166 || '').toLowerCase().includes(needle) ||
    String(t.nationality || '').toLowerCase().includes(needle)
  );
}

// The cards last drawn, in list order: [{ id, html }].
let renderedTrackCards = [];

// Draws the list of cards. When the same tracks are listed in the same
// order, only the cards whose content changed are replaced, so that a
// refresh of a long list touches few elements.
function renderTrackCards(shown) {
  const list = document.getElementById('tracks-list');
  if (shown.length === 0) {
    list.innerHTML = '<div class="text-center text-xs text-slate-400 py-4">Aucune piste d\'intérêt trouvée.</div>';
    renderedTrackCards = [];
    return;
  }
  renderedTrackCards = renderKeyedItems(list, shown.map((t) => ({ id: t.id, html: trackCardHtml(t) })), renderedTrackCards);
}

function renderTracks() {
  const ofInterest = Object.values(tracks).filter((t) => t.track_type !== 'ownship');
  document.getElementById('badge-tracks-count').textContent = ofInterest.length;
  document.getElementById('nav-tracks-count').textContent = ofInterest.length;
  const needle = document.getElementById('filter-tracks-input').value.trim().toLowerCase();
  // The filter narrows the list only: every track keeps its marker where
  // the track is.
  renderTrackCards(ofInterest.filter((t) => trackMatchesFilter(t, needle)));
  for (const t of ofInterest) upsertTrackMarker(t);
  for (const id of Object.keys(mapMarkers)) {
    if (id === 'OWNSHIP' || tracks[id]) continue;
    mapMarkers[id].remove();
    delete mapMarkers[id];
  }
  const ownId = ownTrackId();
  for (const t of Object.values(tracks)) {
    if (t.track_type === 'ownship' && t.id !== ownId) upsertTrackMarker(t);
  }
  updateFilters();
}

function filterTracksList() {
  renderTracks();
}

// A click on a card: show the map, fly to the track and open or close its
// popup.
function focusTrack(id) {
  const t = tracks[id];
  if (!t || !t.position) return;
  revealMapOnMobile();
  map.flyTo({ center: [t.position.longitude, t.position.latitude], zoom: 12.5 });
  if (mapMarkers[id]) mapMarkers[id].togglePopup();
}

function editTrackFromList(id, event) {
  if (event) event.stopPropagation();
  openTrackModalForEdit(id);
}

function toggleTrackModal(show) {
  document.getElementById('modal-track').classList.toggle('hidden', !show);
}

function setField(id, value) {
  document.getElementById(id).value = value;
}

function openTrackModalForCreate(lat, lon) {
  const latitude = typeof lat === 'number' && Number.isFinite(lat) ? lat : 48.385;
  const longitude = typeof lon === 'number' && Number.isFinite(lon) ? lon : -4.492;
  setField('trk-id', '');
  setField('trk-label', '');
  setField('trk-stanag1166', 'TU');
  setField('trk-stanag1059', 'UNK');
  setField('trk-lat', latitude.toFixed(6));
  setField('trk-lon', longitude.toFixed(6));
  setField('trk-speed', '12.0');
  setField('trk-course', '180');
  setField('trk-mmsi', '');
  setField('trk-classification', 'suspect');
  // A new track is the operator's own: its classification is always open
  // to choice, whatever the last edit of another author's track set.
  document.getElementById('trk-classification').disabled = false;
  setField('trk-remarks', 'Navire non répondant AIS');
  trackFormCopy = null;
  document.getElementById('modal-track-title').textContent = 'Créer une piste d\'intérêt manuelle';
  document.getElementById('modal-track-subtitle').textContent = 'Position issue du clic droit ou saisie manuelle';
  document.getElementById('btn-delete-track').classList.add('hidden');
  populateMergeTargets(null);
  toggleTrackModal(true);
}

function openTrackModalForEdit(id) {
  const t = tracks[id];
  if (!t) return;
  const pos = t.position || {};
  document.getElementById('modal-track-title').textContent = 'Modifier la piste : ' + (t.label || '');
  document.getElementById('modal-track-subtitle').textContent =
    'ID : ' + t.id + ' • Diffusé par : ' + (t.source_id || config.client_id || 'LOCAL');
  setField('trk-id', t.id);
  setField('trk-label', t.label || '');
  setField('trk-stanag1166', inferStanag1166(t));
  setField('trk-stanag1059', t.nationality || 'UNK');
  setField('trk-lat', Number(pos.latitude).toFixed(6));
  setField('trk-lon', Number(pos.longitude).toFixed(6));
  setField('trk-speed', pos.speed_knots !== null && pos.speed_knots !== undefined ? pos.speed_knots : '0');
  setField('trk-course', pos.course_deg !== null && pos.course_deg !== undefined ? pos.course_deg : '0');
  setField('trk-mmsi', t.mmsi ? t.mmsi : '');
  setField('trk-classification', t.classification || 'unknown');
  setField('trk-remarks', t.remarks || '');
  trackFormCopy = t;
  applyTrackFormRights();
  toggleTrackModal(true);
}

// The track the form was opened for, as the page last held it. The page's
// list can lack it for a while (the program rebuilds its picture after a
// new login; a read answered late) or for good (the new account's picture
// has no such track): a save and the rights shown then start from this
// copy, so that what the form does not show (type, authors, source, photos,
// trail, call sign, vessel type) is neither lost nor taken over.
let trackFormCopy = null;

// The track the open form edits: the one held, else the form's copy; null
// for a new track.
function editedTrack() {
  const id = document.getElementById('trk-id').value;
  if (!id) return null;
  if (tracks[id]) trackFormCopy = tracks[id];
  return trackFormCopy && trackFormCopy.id === id ? trackFormCopy : null;
}

// Whether the form of a held track was last given rights while its track
// was missing from `tracks`: the next read that brings the track back
// applies them whole.
let trackFormRightsOwed = false;

// The parts of the form of a held track that follow the user's rights: the
// classification, the deletion and the merge choice. A form for a new
// track has none of them to change. After a new login the program rebuilds
// its picture, so the account can arrive while the edited track is missing
// from the list: the classification and the deletion follow at once, on
// the form's copy of the track; the merge choice, which is made among the
// tracks listed, when the track comes back.
function applyTrackFormRights() {
  const id = document.getElementById('trk-id').value;
  if (!id) {
    trackFormRightsOwed = false;
    return;
  }
  const t = tracks[id];
  trackFormRightsOwed = !t;
  const manager = pageRoleTest('canManageTactics');
  document.getElementById('trk-classification').disabled = !manager;
  document.getElementById('btn-delete-track').classList.toggle('hidden', !trackDeletable(editedTrack()));
  if (!t) {
    if (!manager) hideMergeChoice();
    return;
  }
  // A target already chosen stays chosen while it is still offered.
  const merge = document.getElementById('trk-merge-target');
  const chosen = merge.value;
  populateMergeTargets(manager ? t : null);
  if ([...merge.options].some((o) => o.value === chosen)) merge.value = chosen;
}

function readNumberOr(id, fallback) {
  const v = parseFloat(document.getElementById(id).value);
  return Number.isFinite(v) ? v : fallback;
}

// The track the form describes. An edit starts from the track edited (the
// one held, else the form's copy) so that what the form does not show
// (photos, vessel type, authors, source, trail) goes back as it was.
function trackFromForm() {
  const id = document.getElementById('trk-id').value;
  const held = editedTrack();
  const now = new Date().toISOString();
  const mmsiText = document.getElementById('trk-mmsi').value.trim();
  const speed = readNumberOr('trk-speed', 0);
  const course = readNumberOr('trk-course', 0);
  const remarks = document.getElementById('trk-remarks').value.trim();
  const track = {
    id: id || newTrackId(),
    track_type: held ? held.track_type : 'manual',
    classification: document.getElementById('trk-classification').value,
    label: document.getElementById('trk-label').value.trim() || 'Contact Tactique',
    callsign: held && held.callsign !== undefined ? held.callsign : null,
    mmsi: mmsiText ? parseInt(mmsiText, 10) : null,
    vessel_type: held && held.vessel_type !== undefined ? held.vessel_type : null,
    stanag1166: document.getElementById('trk-stanag1166').value,
    nationality: document.getElementById('trk-stanag1059').value,
    position: {
      latitude: parseFloat(document.getElementById('trk-lat').value),
      longitude: parseFloat(document.getElementById('trk-lon').value),
      altitude_m: null,
      speed_knots: speed,
      course_deg: course,
      heading_deg: course,
      timestamp: now,
    },
    trail: held && Array.isArray(held.trail) ? held.trail : [],
    remarks: remarks || null,
    source_id: (held && held.source_id) || config.client_id || 'CLIENT',
    updated_at: now,
  };
  if (held) {
    for (const key of ['created_by', 'modified_by', 'photos']) {
      if (held[key] !== undefined) track[key] = held[key];
    }
  }
  return track;
}

// Saves the form. A refusal of the local API is shown with its text and the
// form stays open so that the operator can correct it.
async function submitTrackForm() {
  const track = trackFromForm();
  let res;
  try {
    res = await trackWrites.write(() =>
      fetch('/api/tracks', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(track),
      }),
    );
  } catch (e) {
    console.error('Track save error', e);
    alert('Enregistrement impossible : le poste ne répond pas.');
    return;
  }
  if (!res.ok) {
    let text = '';
    try {
      text = (await res.text()).trim();
    } catch (e) {
      text = '';
    }
    alert(text || 'Piste refusée (HTTP ' + res.status + ').');
    return;
  }
  toggleTrackModal(false);
  refreshTracks();
}

function trackDeletable(t) {
  if (!t || t.track_type === 'ais') return false;
  const supervisor = pageRoleTest('isCurrentSupervisor');
  if (t.track_type === 'ownship') return supervisor;
  if (pageRoleTest('canManageTactics') || supervisor) return true;
  const author = currentAuthorName();
  return !!t.created_by && t.created_by === author;
}

// Deletes the edited track. A refused deletion is shown and leaves the form
// and the marker in place.
async function deleteCurrentTrack() {
  const id = document.getElementById('trk-id').value;
  if (!id) return;
  if (!confirm('Voulez-vous supprimer cette piste d\'intérêt ?')) return;
  let res;
  try {
    res = await trackWrites.write(() => fetch('/api/tracks/' + encodeURIComponent(id), { method: 'DELETE' }));
  } catch (e) {
    console.error('Track delete error', e);
    alert('Suppression impossible : le poste ne répond pas.');
    return;
  }
  if (!res.ok) {
    let text = '';
    try {
      const body = await res.text();
      if (res.status === 403) {
        const parsed = JSON.parse(body);
        text = parsed && parsed.error ? String(parsed.error) : '';
      } else {
        text = body.trim();
      }
    } catch (e) {
      text = '';
    }
    alert(text || 'Suppression refusée.');
    return;
  }
  if (mapMarkers[id]) {
    mapMarkers[id].remove();
    delete mapMarkers[id];
  }
  toggleTrackModal(false);
  refreshTracks();
}

function trackInfoText(t) {
  const d = (v, f) => (v === null || v === undefined || v === '' ? f : v);
  const pos = t.position || {};
  const lines = [
    d(t.label, '') + ' (ID: ' + t.id + ')',
    'Type STANAG : ' + inferStanag1166(t),
    'Pavillon : ' + d(t.nationality, 'UNK'),
  ];
  if (t.mmsi) lines.push('MMSI : ' + t.mmsi);
  lines.push('Diffusé par : ' + d(t.source_id, 'LOCAL'));
  lines.push('Classification : ' + d(t.classification, ''));
  lines.push('Position : ' + formatLatLon(pos.latitude, pos.longitude, 4));
  lines.push('Cinématique : ' + speedText(pos) + ' | Cap ' + courseText(pos));
  if (t.remarks) lines.push('Remarques : ' + t.remarks);
  return lines.join('\n');
}

async function copyTrackInfo(id, button) {
  const t = tracks[id];
  if (!t || !navigator.clipboard || !navigator.clipboard.writeText) return;
  try {
    await navigator.clipboard.writeText(trackInfoText(t));
  } catch (e) {
    return;
  }
  if (button) {
    const former = button.textContent;
    button.textContent = 'Copié !';
    setTimeout(() => {
      button.textContent = former;
    }, 1800);
  }
}

// Functions of later modules that the popup names; until they exist the
// button does nothing.
function startMeasureFromTrackAction(id) {
  if (typeof startMeasureFromTrack === 'function') startMeasureFromTrack(id);
}

function openTrackPhotosAction(id) {
  if (typeof openTrackPhotos === 'function') openTrackPhotos(id);
}

registerActions({
  refreshTracks,
  filterTracksList,
  focusTrack,
  editTrackFromList,
  openTrackModalForCreate,
  openTrackModalForEdit,
  toggleTrackModal,
  submitTrackForm,
  deleteCurrentTrack,
  copyTrackInfo,
  startMeasureFromTrack: startMeasureFromTrackAction,
  openTrackPhotos: openTrackPhotosAction,
});
