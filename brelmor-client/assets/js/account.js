// What the page knows of the user logged in to the COP server: his profile
// and role, his chat channels, the unit profiles and the tactical bubbles,
// the role tests that decide what he may do, and the account block of the
// settings panel. Without a session there is no profile and the page acts
// as for a plain unit.

let currentProfile = null;
let chatChannels = [];
let userProfiles = [];
let tacticalBubbles = [];

const SUPERVISOR_ROLES = ['supervisor', 'superviseur', 'admin'];
const OSC_ROLES = ['osc', 'coordonnateur', 'coordinator'];
const ACCOUNT_OFFLINE_TEXT = 'Hors ligne : photo modifiable une fois la liaison COP ouverte.';

// The local relay adds the session's credentials itself: the page never
// holds a token.
function getAuthHeaders() {
  return { 'Content-Type': 'application/json' };
}

function currentRole() {
  return currentProfile && currentProfile.role ? String(currentProfile.role).toLowerCase() : '';
}

function isCurrentSupervisor() {
  return SUPERVISOR_ROLES.includes(currentRole());
}

function isCurrentOsc() {
  return OSC_ROLES.includes(currentRole());
}

function canManageTactics() {
  return isCurrentSupervisor() || isCurrentOsc();
}

function applyRoleVisibility() {
  const button = document.getElementById('btn-draw-zones');
  if (button) button.classList.toggle('hidden', !canManageTactics());
}

function profileInitials(profile) {
  const p = profile || {};
  const name = p.callsign || p.display_name || p.username || '?';
  return String(name).substring(0, 2).toUpperCase();
}

function applyCurrentProfile() {
  const name = document.getElementById('account-name');
  const actions = document.getElementById('account-avatar-actions');
  const remove = document.getElementById('account-avatar-remove');
  if (!currentProfile) {
    if (name) name.textContent = ACCOUNT_OFFLINE_TEXT;
    if (actions) actions.classList.add('hidden');
    return;
  }
  const p = currentProfile;
  if (name) name.textContent = p.callsign || p.display_name || p.username || '';
  if (actions) actions.classList.remove('hidden');
  if (remove) remove.classList.toggle('hidden', !p.avatar);
  setAvatar('account-avatar', p);
  applyRoleVisibility();
}

function chatChannelName(id) {
  const channel = chatChannels.find((c) => c && c.id === id);
  return channel && channel.name ? channel.name : id;
}

// The unit profiles; a refused read keeps the former list, an unreadable
// answer or no answer is an error for the account refresh.
async function fetchUnitProfiles() {
  const res = await fetch('/api/v1/profiles', { headers: getAuthHeaders() });
  if (!res.ok) return;
  const list = await res.json();
  if (Array.isArray(list)) userProfiles = list;
}

async function fetchBubbles() {
  let res;
  try {
    res = await fetch('/api/v1/bubbles', { headers: getAuthHeaders() });
  } catch (e) {
    console.error('Bubbles fetch error', e);
    tacticalBubbles = [];
    return;
  }
  if (!res.ok) return;
  try {
    const list = await res.json();
    if (Array.isArray(list)) tacticalBubbles = list;
  } catch (e) {
    console.error('Bubbles fetch error', e);
  }
}

// The account's reads: the answer of one that a newer read has overtaken is
// dropped, so the account never goes back in time.
const accountReads = listReads();

// Reads the account; answers whether what it read is the account shown.
async function fetchAccount() {
  const read = accountReads.begin();
  try {
    const res = await fetch('/api/account');
    if (!res.ok) throw new Error('HTTP ' + res.status);
    const account = await res.json();
    if (!account || typeof account !== 'object') throw new Error('réponse inattendue');
    if (!read.fresh()) return false;
    currentProfile = account.user && typeof account.user === 'object' ? account.user : null;
    chatChannels = Array.isArray(account.channels) ? account.channels : [];
    if (currentProfile) {
      await Promise.all([fetchUnitProfiles(), fetchBubbles()]);
      if (!read.fresh()) return false;
      if (typeof startMissionDisplay === 'function') {
        try {
          startMissionDisplay();
        } catch (e) {
          console.error('startMissionDisplay error', e);
        }
      }
    }
  } catch (e) {
    console.error('Account fetch error', e);
    return false;
  }
  applyCurrentProfile();
  updateChatChannelOptions();
  if (currentProfile) redrawRightsPanels();
  return true;
}

// The panels that show what the user may do, drawn again for the account
// just read: the mission journal when it is open (a closed one is drawn
// afresh when opened) and the track form, open or not (its classification,
// deletion and merge).
function redrawRightsPanels() {
  runPageHook('redrawMissionJournal');
  runPageHook('applyTrackFormRights');
}

registerActions({ fetchAccount });
