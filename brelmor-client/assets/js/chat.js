// The operational chat and the fleet of the side panel: the messages and
// units the local API holds (what the COP link received and what this
// station sent), the channel choice by role, and the message form.

const CHAT_NO_MESSAGE = 'Aucun message sur ce canal.';
const CHAT_SUPERVISOR_CHANNEL = 'usr-superviseur';

function newChatMessageId() {
  return 'MSG-' + Math.random().toString(36).substring(2, 9).toUpperCase();
}

function chatChannelsHeld() {
  return typeof chatChannels !== 'undefined' && Array.isArray(chatChannels) ? chatChannels : [];
}

function chatChannelLabel(id) {
  if (typeof chatChannelName === 'function') return chatChannelName(id);
  const channel = chatChannelsHeld().find((c) => c && c.id === id);
  return channel && channel.name ? channel.name : id;
}

function chatRoleTest(name) {
  const fn = globalThis[name];
  return typeof fn === 'function' ? !!fn() : false;
}

function isChatChannelId(value) {
  return typeof value === 'string' && value.startsWith('CH-');
}

// Which of the held messages the chosen channel shows: all of them for the
// general channel, those of a "CH-" channel, and for a unit's direct
// channel the general messages, those of that channel and those the unit sent.
function messagesOfChannel(list, channel) {
  if (channel === 'GENERAL') return list;
  if (isChatChannelId(channel)) return list.filter((m) => m && m.channel === channel);
  return list.filter((m) => m && (m.channel === 'GENERAL' || m.channel === channel || m.sender_id === channel));
}

// "09:05:07 UTC" from an RFC 3339 date; "--:--:-- UTC" without a usable one.
function chatTimeText(createdAt) {
  const date = createdAt ? new Date(createdAt) : null;
  if (!date || Number.isNaN(date.getTime())) return '--:--:-- UTC';
  return date.toUTCString().substring(17, 25) + ' UTC';
}

function chatBadgeHtml(channel) {
  if (channel === 'GENERAL') {
    return '<span class="chat-badge text-[9px] px-1 rounded bg-emerald-900/60 text-emerald-300">GÉNÉRAL</span>';
  }
  if (isChatChannelId(channel)) {
    return '<span class="chat-badge text-[9px] px-1 rounded bg-sky-900/60 text-sky-300">CANAL : ' +
      escHtml(chatChannelLabel(channel)) + '</span>';
  }
  return '<span class="chat-badge text-[9px] px-1 rounded bg-amber-900/60 text-amber-300">PRIVÉ : ' +
    escHtml(channel) + '</span>';
}

function chatMessageHtml(m) {
  const sender = m.sender_callsign || m.sender_id;
  return '<div class="chat-message p-2 rounded border border-hairline bg-base/60 space-y-0.5">' +
    '<div class="flex items-center justify-between gap-2 text-[10px]">' +
    '<span class="flex items-center gap-1.5 min-w-0"><b class="chat-sender text-accent-300 truncate">' + escHtml(sender) + '</b>' +
    chatBadgeHtml(m.channel) + '</span>' +
    '<span class="chat-time readout text-slate-400 shrink-0">' + escHtml(chatTimeText(m.created_at)) + '</span></div>' +
    '<div class="chat-text text-xs text-slate-100 break-words whitespace-pre-wrap select-text">' + escHtml(m.text) + '</div></div>';
}

function renderMessages() {
  const list = Array.isArray(messages) ? messages : [];
  setText('nav-chat-count', String(list.length));
  const container = document.getElementById('chat-messages-container');
  if (!container) return;
  const shown = messagesOfChannel(list, selectedChatChannel);
  if (!shown.length) {
    container.innerHTML = '<div class="chat-empty text-center text-[11px] text-slate-400 py-4">' + CHAT_NO_MESSAGE + '</div>';
  } else {
    container.innerHTML = shown.map(chatMessageHtml).join('');
  }
  container.scrollTop = container.scrollHeight;
}

async function fetchMessages() {
  let list;
  try {
    const res = await fetch('/api/messages');
    list = await res.json();
    if (!Array.isArray(list)) throw new Error('réponse inattendue');
  } catch (e) {
    console.error('Messages fetch error', e);
    return;
  }
  messages = list;
  renderMessages();
}

const CHAT_INDICATOR_COLOURS = ['text-emerald-400', 'text-sky-400', 'text-caution-400', 'text-accent-300'];

function onChatChannelChange() {
  const select = document.getElementById('chat-channel-select');
  if (select) selectedChatChannel = select.value;
  const value = selectedChatChannel;
  let text;
  let colour;
  if (value === 'GENERAL') {
    text = 'Envoi vers : Tous (Général)';
    colour = 'text-emerald-400';
  } else if (isChatChannelId(value)) {
    const channel = chatChannelsHeld().find((c) => c && c.id === value);
    text = 'Envoi vers le canal : ' + chatChannelLabel(value);
    if (channel) text += ' (' + (Array.isArray(channel.member_ids) ? channel.member_ids.length : 0) + ' unités)';
    colour = 'text-sky-400';
  } else {
    const unit = clients[value];
    text = 'Envoi direct vers : ' + (unit && unit.callsign ? unit.callsign : value);
    colour = 'text-caution-400';
  }
  const indicator = document.getElementById('chat-target-indicator');
  if (indicator) {
    indicator.textContent = text;
    indicator.classList.remove(...CHAT_INDICATOR_COLOURS);
    indicator.classList.add(colour);
  }
  renderMessages();
}

// The refusal text of the local API, or a French text naming the status.
async function chatRefusalText(res) {
  let text = '';
  try {
    text = (await res.text()).trim();
  } catch (_) {
    text = '';
  }
  return text || 'Message refusé (HTTP ' + res.status + ').';
}

// Sends the typed message on the chosen channel. The page never reloads;
// a message the local API refuses, or that gets no answer, is reported and
// stays typed so that the operator can correct or resend it.
async function submitChatMessage(event) {
  if (event && typeof event.preventDefault === 'function') event.preventDefault();
  const input = document.getElementById('chat-input');
  if (!input) return;
  const text = input.value.trim();
  if (!text) return;
  const message = {
    id: newChatMessageId(),
    sender_id: config.client_id || 'CLI-001',
    sender_callsign: config.callsign || 'VEDETTE-IROISE',
    channel: selectedChatChannel,
    text,
    priority: 'normal',
    created_at: new Date().toISOString(),
  };
  let res;
  try {
    res = await fetch('/api/messages', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(message),
    });
  } catch (e) {
    console.error('Chat post error', e);
    alert('Message non envoyé : le poste ne répond pas.');
    return;
  }
  if (!res.ok) {
    alert('Message non envoyé : ' + (await chatRefusalText(res)));
    return;
  }
  // Only what was sent is cleared: the operator may have typed on meanwhile.
  if (input.value.trim() === text) input.value = '';
  fetchMessages();
}

function fleetStatusStyle(status) {
  if (status === 'online') return { colour: '#22C55E', label: 'EN LIGNE' };
  if (status === 'degraded') return { colour: '#F59E0B', label: 'DÉGRADÉ' };
  return { colour: '#94A3B8', label: 'HORS LIGNE' };
}

function hasNumber(v) {
  return v !== null && v !== undefined && v !== '' && Number.isFinite(Number(v));
}

function fleetPositionText(p) {
  if (!p || !hasNumber(p.latitude) || !hasNumber(p.longitude)) return 'Position : inconnue';
  const speed = hasNumber(p.speed_knots) ? Number(p.speed_knots).toFixed(1) : '--';
  return 'Pos : ' + formatLatLon(Number(p.latitude), Number(p.longitude), 3) + ' (' + speed + ' kts)';
}

// A 0 % battery is a charge like any other; only a unit that reports none
// is on mains power.
function fleetBatteryText(battery) {
  return hasNumber(battery) ? 'Batterie : ' + Number(battery) + '%' : 'Batterie : Secteur';
}

function fleetCardHtml(d) {
  const style = fleetStatusStyle(d.status);
  const placed = fleetPositionText(d.last_position).startsWith('Pos : ');
  return '<div class="fleet-card p-2 rounded border border-hairline bg-base/60 space-y-0.5' + (placed ? ' cursor-pointer hover:border-accent-500/60' : '') + '"' +
    (placed ? ' data-unit="' + escHtml(d.id) + '" data-on-click="focusFleetUnit(this.dataset.unit)"' : '') + '>' +
    '<div class="flex items-center justify-between gap-2">' +
    '<span class="fleet-name font-display font-semibold text-xs truncate">' + escHtml(d.callsign) + '</span>' +
    '<span class="fleet-status flex items-center gap-1 text-[10px] shrink-0" style="color:' + style.colour + '">' +
    '<span class="inline-block w-2 h-2 rounded-full" style="background:' + style.colour + '"></span>' + style.label + '</span></div>' +
    '<div class="fleet-id font-mono text-[10px] text-slate-400">ID : ' + escHtml(d.id) + '</div>' +
    '<div class="fleet-pos readout text-[11px]">' + escHtml(fleetPositionText(d.last_position)) + '</div>' +
    '<div class="fleet-sensors text-[10px] text-slate-300">' + escHtml(fleetBatteryText(d.battery_percent)) +
    ' · GPS ' + (d.gps_fix ? 'OK' : '--') + ' | AIS ' + (d.ais_active ? 'OK' : '--') + '</div></div>';
}

function renderFleet() {
  const list = Object.values(clients);
  setText('badge-fleet-count', String(list.length));
  setText('nav-fleet-count', String(list.length));
  const container = document.getElementById('fleet-list');
  if (!container) return;
  container.innerHTML = list.map(fleetCardHtml).join('');
}

function focusFleetUnit(id) {
  const d = clients[id];
  const p = d && d.last_position;
  if (!p || !hasNumber(p.latitude) || !hasNumber(p.longitude)) return;
  if (isNarrowScreen()) switchView('map');
  map.flyTo({ center: [Number(p.longitude), Number(p.latitude)], zoom: 12.5 });
}

async function fetchFleet() {
  let list;
  try {
    const res = await fetch('/api/clients');
    list = await res.json();
    if (!Array.isArray(list)) throw new Error('réponse inattendue');
  } catch (e) {
    console.error('Fleet fetch error', e);
    return;
  }
  const byId = {};
  for (const d of list) if (d && d.id !== undefined && d.id !== null) byId[d.id] = d;
  clients = byId;
  renderFleet();
  updateChatChannelOptions();
}

// The channels the user may write to, by role: a supervisor the general
// channel, his channels and every other unit; an OSC his channels, the
// supervisor and every other unit; anyone else his channels, the bubble's
// OSC and the supervisor.
function chatChannelOptions() {
  const options = [];
  const supervisor = chatRoleTest('isCurrentSupervisor');
  const osc = !supervisor && chatRoleTest('isCurrentOsc');
  if (supervisor) options.push({ value: 'GENERAL', label: 'Tous les bâtiments (Général)' });
  for (const c of chatChannelsHeld()) {
    if (c && c.id) options.push({ value: String(c.id), label: 'Canal : ' + (c.name || c.id) });
  }
  const unitOptions = () => {
    for (const d of Object.values(clients)) {
      if (!d || d.id === config.client_id) continue;
      options.push({ value: String(d.id), label: (d.callsign || '') + ' (' + d.id + ')' });
    }
  };
  if (supervisor) {
    unitOptions();
  } else if (osc) {
    options.push({ value: CHAT_SUPERVISOR_CHANNEL, label: 'Superviseur Central (PC)' });
    unitOptions();
  } else {
    const bubbles = typeof tacticalBubbles !== 'undefined' && Array.isArray(tacticalBubbles) ? tacticalBubbles : [];
    const oscId = bubbles[0] && bubbles[0].osc_id;
    if (oscId) options.push({ value: String(oscId), label: 'OSC (' + oscId + ')' });
    options.push({ value: CHAT_SUPERVISOR_CHANNEL, label: 'Superviseur Central (PC)' });
  }
  return options;
}

function updateChatChannelOptions() {
  const select = document.getElementById('chat-channel-select');
  if (!select) return;
  const remembered = select.value;
  const options = chatChannelOptions();
  select.replaceChildren(...options.map((o) => new Option(o.label, o.value)));
  const values = options.map((o) => o.value);
  let chosen = values.includes(remembered) ? remembered : values.find((v) => v.startsWith('CH-BUBBLE-'));
  if (chosen === undefined) chosen = values[0];
  if (chosen !== undefined) select.value = chosen;
  onChatChannelChange();
}

registerActions({
  fetchMessages,
  renderMessages,
  onChatChannelChange,
  submitChatMessage,
  fetchFleet,
  renderFleet,
  updateChatChannelOptions,
  focusFleetUnit,
});
