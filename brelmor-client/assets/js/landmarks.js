// The catalogue of landmarks and lights ("amers et feux") that missions
// refer to, kept on the server by the supervisor: a form above the list.

let landmarkDraft = null;
// While a save is on its way "Ajouter" sends nothing more; a creation the
// relay kept for later leaves the form on a new draft, so that a second
// click does not send it again.
let landmarkSaving = false;
let landmarkMessage = null;

function newLandmarkDraft() {
  const c = map.getCenter();
  return { name: '', latitude: c.lat, longitude: c.lng, light: '' };
}

async function openLandmarkCatalog() {
  if (!missionIsSupervisor()) return;
  // A read overtaken by a write leaves the drawing to the read after it.
  if (!(await loadLandmarkCatalog())) return;
  landmarkDraft = newLandmarkDraft();
  landmarkSaving = false;
  landmarkMessage = null;
  renderLandmarkOverlay();
}

function renderLandmarkOverlay() {
  const body = openOverlay('landmarks-overlay', 'Amers et feux', 'max-w-3xl');
  body.innerHTML = '<div id="lm-form" class="space-y-2"></div><div id="lm-table"></div>';
  renderLandmarkForm();
  renderLandmarkTable();
}

function renderLandmarkForm() {
  const form = document.getElementById('lm-form');
  const d = landmarkDraft;
  if (!form || !d) return;
  const field = (label, id, value, extra = '') => '<label class="block"><span class="block text-slate-400">' + label + '</span>' +
    '<input id="' + id + '" type="text" value="' + escHtml(value) + '" ' + extra + ' class="field-input w-full rounded px-2 py-1"></label>';
  form.innerHTML = '<div class="grid grid-cols-2 md:grid-cols-4 gap-2">' +
    field('Nom', 'lm-name', d.name, 'maxlength="40"') +
    field('Latitude', 'lm-lat', missionDm(d.latitude, true)) +
    field('Longitude', 'lm-lon', missionDm(d.longitude, false)) +
    field('Feu (vide = amer de jour)', 'lm-light', d.light || '', 'maxlength="40" placeholder="Oc (4) WRG 12s"') + '</div>' +
    '<div class="flex flex-wrap items-center gap-2">' +
    '<button id="lm-save" type="button" class="btn-primary px-3 py-1 rounded" data-on-click="saveLandmark()"' + (landmarkSaving ? ' disabled' : '') +
    '>' + (d.id ? 'Enregistrer' : 'Ajouter') + '</button>' +
    '<button type="button" class="btn-outline px-3 py-1 rounded" data-on-click="pickLandmarkOnMap()">Position sur la carte</button>' +
    (d.id ? '<button type="button" class="btn-outline px-3 py-1 rounded" data-on-click="editLandmark()">Annuler</button>' : '') +
    '<span id="lm-msg" class="' + (landmarkMessage && landmarkMessage.queued ? 'text-amber-300' : 'text-rose-400') + '">' +
    escHtml(landmarkMessage ? landmarkMessage.text : '') + '</span></div>';
}

function renderLandmarkTable() {
  const table = document.getElementById('lm-table');
  if (!table) return;
  if (!landmarkCatalog.length) {
    table.innerHTML = '<div class="text-slate-400">Aucun amer : ajoutez ceux relevés sur les fiches.</div>';
    return;
  }
  table.innerHTML = '<table class="w-full text-left"><thead><tr class="text-slate-400"><th>Nom</th><th>Position</th><th>Feu</th>' +
    '<th></th></tr></thead><tbody>' +
    landmarkCatalog.map((l) => {
      const id = escHtml(l.id);
      return '<tr class="lm-row border-t border-hairline" data-landmark="' + id + '"><td>' + escHtml(l.name) + '</td><td>' +
        escHtml(missionDm(l.latitude, true) + ' ' + missionDm(l.longitude, false)) + '</td><td>' + escHtml(l.light || '—') + '</td>' +
        '<td class="whitespace-nowrap"><button type="button" class="px-1 hover:underline" data-landmark="' + id +
        '" data-on-click="editLandmark(this.dataset.landmark)">Modifier</button> ' +
        '<button type="button" class="px-1 hover:underline text-rose-400" data-landmark="' + id +
        '" data-on-click="deleteLandmark(this.dataset.landmark)">Supprimer</button></td></tr>';
    }).join('') + '</tbody></table>';
}

function editLandmark(id) {
  const l = id ? landmarkCatalog.find((x) => x && x.id === id) : null;
  landmarkDraft = l ? JSON.parse(JSON.stringify(l)) : newLandmarkDraft();
  landmarkMessage = null;
  renderLandmarkForm();
}

// The form over the draft: the typed name, light and coordinates, with the
// reason for each coordinate that was refused.
function readLandmarkForm() {
  const d = { ...landmarkDraft };
  const value = (id) => (document.getElementById(id) || {}).value ?? '';
  d.name = String(value('lm-name')).trim();
  const lat = readCoord(value('lm-lat'), true, 'Latitude');
  const lon = readCoord(value('lm-lon'), false, 'Longitude');
  d.latitude = lat.error ? NaN : lat.value;
  d.longitude = lon.error ? NaN : lon.value;
  const light = String(value('lm-light')).trim();
  if (light) d.light = light;
  else delete d.light;
  return { draft: d, errors: [lat.error, lon.error].filter(Boolean) };
}

async function saveLandmark() {
  if (landmarkSaving || !landmarkDraft) return;
  const { draft, errors } = readLandmarkForm();
  const isNew = !draft.id;
  if (!draft.name || !Number.isFinite(draft.latitude) || !Number.isFinite(draft.longitude)) {
    landmarkDraft = draft;
    landmarkMessage = { text: ['Nom et position valides requis.', ...errors].join(' ') };
    setLandmarkMessage();
    return;
  }
  landmarkSaving = true;
  document.getElementById('lm-save')?.setAttribute('disabled', '');
  try {
    if (isNew) await missionSend('/api/v1/landmarks', 'POST', draft);
    else await missionSend('/api/v1/landmarks/' + encodeURIComponent(draft.id), 'PUT', draft);
  } catch (e) {
    landmarkSaving = false;
    landmarkDraft = isQueuedWrite(e) && isNew ? newLandmarkDraft() : draft;
    landmarkMessage = { text: e.message, queued: isQueuedWrite(e) };
    renderLandmarkForm();
    return;
  }
  landmarkSaving = false;
  await openLandmarkCatalog();
}

function setLandmarkMessage() {
  const el = document.getElementById('lm-msg');
  if (!el) return;
  el.textContent = landmarkMessage ? landmarkMessage.text : '';
}

async function deleteLandmark(id) {
  if (!confirm('Supprimer cet amer du catalogue ?')) return;
  try {
    await missionFetch('/api/v1/landmarks/' + encodeURIComponent(id), { method: 'DELETE' });
  } catch (e) {
    alert(e.message);
    return;
  }
  await openLandmarkCatalog();
}

function pickLandmarkOnMap() {
  if (!landmarkDraft) return;
  landmarkDraft = readLandmarkForm().draft;
  setOverlayHidden('landmarks-overlay', true);
  startMissionPick(
    "Cliquez sur la position de l'amer",
    (lat, lon) => {
      landmarkDraft.latitude = lat;
      landmarkDraft.longitude = lon;
      stopMissionPick(true);
    },
    () => {
      setOverlayHidden('landmarks-overlay', false);
      renderLandmarkForm();
    },
  );
}

registerActions({ openLandmarkCatalog, editLandmark, saveLandmark, deleteLandmark, pickLandmarkOnMap });
