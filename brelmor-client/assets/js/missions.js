// The mission journal ("Journaux de mission"): the missions filtered by unit
// and status, a status control per mission for those who manage tactics,
// and the ways into the editor, the navigation sheet, the map, the
// completion form, deletion and the landmark catalogue.

let missionList = [];
// The journal's reads: one that a newer read or a write of the missions has
// overtaken is set aside. The missions on the map are another list, read
// in an order of their own.
const missionListReads = listReads(missionWrites);
let missionListShown = { table: null, html: '' };

function missionBubbles() {
  return typeof tacticalBubbles !== 'undefined' && Array.isArray(tacticalBubbles) ? tacticalBubbles : [];
}

// The current user's bubble: the one he coordinates, else the one he is a
// unit of; nothing without a profile or a matching bubble.
function currentUserBubble() {
  const profile = currentProfileOrNull();
  if (!profile) return null;
  const bubbles = missionBubbles();
  return bubbles.find((b) => b && b.osc_id === profile.id) ||
    bubbles.find((b) => b && Array.isArray(b.unit_ids) && b.unit_ids.includes(profile.id)) ||
    null;
}

// Units offered by the filter and the editor: every unit to a supervisor,
// the units of his bubble to anyone else.
function visibleUnitsForFilter() {
  if (missionIsSupervisor()) return unitProfiles();
  const bubble = currentUserBubble();
  if (!bubble || !Array.isArray(bubble.unit_ids)) return [];
  return unitProfiles().filter((p) => bubble.unit_ids.includes(p.id));
}

function unitOptionsHtml(selected) {
  return visibleUnitsForFilter()
    .map((p) => '<option value="' + escHtml(p.id) + '"' + (p.id === selected ? ' selected' : '') + '>' +
      escHtml(unitName(p.id)) + '</option>')
    .join('');
}

function statusOptionsHtml(selected) {
  return MISSION_STATUSES.map((s) => '<option value="' + s.value + '"' + (s.value === selected ? ' selected' : '') + '>' +
    s.label + '</option>').join('');
}

function openMissions() {
  const body = openOverlay('missions-overlay', 'Journaux de mission', 'max-w-4xl');
  body.innerHTML = '<div id="missions-bar" class="flex flex-wrap items-center gap-2"></div>' +
    '<div id="missions-table" class="space-y-1.5"></div>';
  setMissionJournalBar('', '');
  return refreshMissionList();
}

// The open journal drawn again for the rights of the account just read:
// its bar (when they changed it, keeping the filters' choices) and its
// list, read again.
function redrawMissionJournal() {
  if (!document.getElementById('missions-bar')) return undefined;
  const chosen = (id) => (document.getElementById(id) || {}).value || '';
  setMissionJournalBar(chosen('mf-unit'), chosen('mf-status'));
  return refreshMissionList();
}

// The filters and actions of the journal, by the user's rights; a bar that
// would not change is left alone (an open list in it stays open).
function setMissionJournalBar(unit, status) {
  const el = document.getElementById('missions-bar');
  const manage = missionCanManage();
  let bar = '';
  if (manage) {
    bar += '<select id="mf-unit" class="field-input rounded px-2 py-1" data-on-change="refreshMissionList()">' +
      '<option value="">Toutes les unités</option>' + unitOptionsHtml(unit) + '</select>';
  }
  bar += '<select id="mf-status" class="field-input rounded px-2 py-1" data-on-change="refreshMissionList()">' +
    '<option value="">Tous les statuts</option>' + statusOptionsHtml(status) + '</select>';
  if (missionIsSupervisor()) {
    bar += '<button type="button" class="btn-outline px-2 py-1 rounded" data-on-click="openLandmarkCatalog()">Amers et feux</button>';
  }
  if (manage) {
    bar += '<button type="button" class="btn-primary px-2 py-1 rounded" data-on-click="openMissionEditor()">+ Nouvelle mission</button>';
  }
  if (el.dataset.shown === bar) return;
  el.dataset.shown = bar;
  el.innerHTML = bar;
}

function missionListQuery() {
  const params = new URLSearchParams();
  const unit = document.getElementById('mf-unit');
  const status = document.getElementById('mf-status');
  if (unit && unit.value) params.append('unit_id', unit.value);
  if (status && status.value) params.append('status', status.value);
  const q = params.toString();
  return '/api/v1/missions' + (q ? '?' + q : '');
}

function missionRowHtml(m, manage) {
  const id = escHtml(m.id);
  let status;
  if (manage) {
    status = '<select class="field-input rounded px-1 py-0.5" data-mission="' + id +
      '" data-on-change="setMissionStatus(this.dataset.mission, this.value)">' + statusOptionsHtml(m.status) + '</select>';
  } else {
    status = missionStatusBadge(m.status);
  }
  const count = Array.isArray(m.waypoints) ? m.waypoints.length : 0;
  const actions = [
    '<button type="button" class="hover:underline" data-mission="' + id + '" data-on-click="openMissionEditor(this.dataset.mission)">' +
      (manage ? 'Modifier' : 'Consulter') + '</button>',
    '<button type="button" class="hover:underline" data-mission="' + id + '" data-on-click="openMissionSheet(this.dataset.mission)">Fiche</button>',
    '<button type="button" class="hover:underline" data-mission="' + id + '" data-on-click="showMissionOnMap(this.dataset.mission)">Carte</button>',
  ];
  if (manage && m.status === 'sent') {
    actions.push('<button type="button" class="hover:underline" data-mission="' + id +
      '" data-on-click="openMissionComplete(this.dataset.mission)">Terminer</button>');
  }
  if (manage) {
    actions.push('<button type="button" class="hover:underline text-rose-400" data-mission="' + id +
      '" data-on-click="deleteMission(this.dataset.mission)">Supprimer</button>');
  }
  return '<div class="mission-row p-2 rounded border border-hairline bg-base/60 space-y-1" ' +
    'style="content-visibility:auto;contain-intrinsic-size:auto 64px" data-mission="' + id + '">' +
    '<div class="flex items-center justify-between gap-2"><div class="min-w-0 truncate"><b>' + escHtml(m.title) + '</b> · ' +
    escHtml(unitName(m.unit_id)) + ' · ' + escHtml(missionDateLabel(m.scheduled_at)) + '</div>' + status + '</div>' +
    '<div class="flex items-center justify-between gap-2 text-slate-400"><span>' + count + ' waypoint(s)' +
    (m.sent_at ? ' · envoyée le ' + escHtml(missionDateLabel(m.sent_at)) : '') + '</span>' +
    '<span class="mission-actions">' + actions.join(' · ') + '</span></div></div>';
}

function renderMissionList() {
  const table = document.getElementById('missions-table');
  if (!table) return;
  const manage = missionCanManage();
  setMissionTable(table, missionList.length
    ? missionList.map((m) => missionRowHtml(m, manage)).join('')
    : '<div class="text-slate-400">Aucune mission.</div>');
}

// A read that brings the same list leaves the rows (and an open status list)
// alone.
function setMissionTable(table, html) {
  if (missionListShown.table === table && missionListShown.html === html) return;
  missionListShown = { table, html };
  table.innerHTML = html;
}

async function refreshMissionList() {
  const table = document.getElementById('missions-table');
  if (!table) return;
  const status = document.getElementById('mf-status');
  if (status && status.value === 'done' && !missionDisplayOn()) clearMissionOverlay();
  const read = missionListReads.begin();
  let list;
  try {
    list = await missionFetch(missionListQuery());
  } catch (e) {
    if (!read.fresh()) return;
    const el = document.getElementById('missions-table');
    if (el) setMissionTable(el, '<div class="text-rose-400">' + escHtml(e.message) + '</div>');
    return;
  }
  // The list from before a write the page has made: the read that follows
  // the write shows the list.
  if (!read.fresh()) return;
  missionList = Array.isArray(list) ? list : [];
  renderMissionList();
}

// After a change the missions on the map and the journal are read again,
// whether the server took the change, refused it or the relay kept it.
async function afterMissionChange(promise, onDone) {
  try {
    await promise;
    if (onDone) onDone();
    syncMissionMapOverlay();
  } catch (e) {
    alert(e.message);
  }
  await refreshMissionList();
}

function setMissionStatus(id, status) {
  return afterMissionChange(missionSend(missionPath(id, '/status'), 'POST', { status }));
}

function deleteMission(id) {
  if (!confirm('Supprimer définitivement cette mission ?')) return undefined;
  return afterMissionChange(missionFetch(missionPath(id), { method: 'DELETE' }), () => unpinMission(id));
}

function showMissionOnMap(id) {
  const m = missionList.find((x) => x && x.id === id);
  if (!m) return;
  closeOverlay('missions-overlay');
  showMissionOverlay(m);
  showMissionRoute(m.waypoints, true);
  revealMapOnMobile();
}

registerActions({ openMissions, refreshMissionList, setMissionStatus, deleteMission, showMissionOnMap });
