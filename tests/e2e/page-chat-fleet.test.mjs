// The page's chat and fleet in Chromium against the program's own local
// API: messages and units posted to the program, the channel filter, the
// message form (never a reload, a refusal reported and kept typed), the
// fleet cards; then through a session with the test COP server: the
// channel choices and manager controls by the account's role, messages
// going out on the WebSocket and coming in from it.
//
// The tests of each half share one page, in the order they are written:
// the first half's page was never linked, and those before a test leave
// what it reads as they found it (the fleet is read before any message is
// sent); in the second half the roles are walked through from the page as
// it opened, and the messages test then signs in to the role it needs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, limits } from './lib/browser.mjs';
import { startFakeCop, FAKE_ACCOUNT } from './lib/fake-cop.mjs';
import { logInAgain, openProgramPage, readAccountInPage, waitForAccount, waitForDialogs } from './lib/page-session.mjs';
import { waitFor } from './lib/wait.mjs';
import { sharedSession } from './lib/shared-page.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await localPage.close();
  await linkedPage.close();
  await browser?.close();
});

const OWN_ID = 'CLI-0a1b2c';
const XSS = '<img src=x onerror="window.__xss=1">';

function unit(fields) {
  return {
    status: 'online',
    gps_fix: true,
    ais_active: false,
    last_seen: '2026-12-16T08:00:00Z',
    ...fields,
  };
}

const fleet = [
  unit({ id: 'CLI-aa0001', callsign: 'ALPHA', battery_percent: 0, last_position: { latitude: 43.1, longitude: 5.93, speed_knots: 0, timestamp: '2026-12-16T08:00:00Z' } }),
  unit({ id: 'CLI-aa0002', callsign: 'BRAVO', status: 'degraded', battery_percent: 87, ais_active: true, last_position: { latitude: -12.5, longitude: -45.25, timestamp: '2026-12-16T08:00:00Z' } }),
  unit({ id: 'CLI-aa0003', callsign: XSS, status: 'offline', gps_fix: false }),
  unit({ id: OWN_ID, callsign: 'IROISE' }),
];

// Posts the units, then messages sent "by" other units: the local API
// records this station as the sender, so the other senders are given by
// the channel only; one message of another sender comes from the fleet id.
async function seed(server) {
  for (const d of fleet) {
    const r = await server.call('POST', '/api/clients', d);
    assert.equal(r.status, 200, JSON.stringify(r.body));
  }
  for (const [channel, text] of [
    ['GENERAL', 'Appel général'],
    ['CH-BUBBLE-1', 'Dans la bulle'],
    ['CLI-aa0001', 'Pour ALPHA'],
    ['CLI-aa0002', 'Pour BRAVO'],
    ['GENERAL', XSS],
  ]) {
    const r = await server.call('POST', '/api/messages', { id: 'MSG-T', sender_id: 'x', sender_callsign: 'x', channel, text, priority: 'normal', created_at: '2026-12-16T08:00:00Z' });
    assert.equal(r.status, 201, JSON.stringify(r.body));
  }
}

// The station without a COP link, its units and messages posted. The
// page's clock runs as usual until a test moves it on.
const localPage = sharedSession(async () => {
  const s = await openProgramPage(browser, { beforeOpen: seed, clock: true });
  await s.page.waitForFunction(() => messages.length === 5 && Object.keys(clients).length === 4, null, { timeout: 10_000 });
  // The page's own navigation marker: a reload would drop it.
  await s.page.evaluate(() => {
    window.__sameDocument = true;
  });
  return s;
});

// Chooses a channel and reads the chat in one step, so that no refresh of
// the page's timers comes in between.
function chatOn(page, value) {
  return page.evaluate((v) => {
    const select = document.getElementById('chat-channel-select');
    if (![...select.options].some((o) => o.value === v)) select.add(new Option(v, v));
    select.value = v;
    select.dispatchEvent(new Event('change', { bubbles: true }));
    return {
      count: document.getElementById('nav-chat-count').textContent,
      texts: [...document.querySelectorAll('#chat-messages-container .chat-text')].map((e) => e.textContent),
      badges: [...document.querySelectorAll('#chat-messages-container .chat-badge')].map((e) => e.textContent),
      times: [...document.querySelectorAll('#chat-messages-container .chat-time')].map((e) => e.textContent),
      empty: document.querySelector('#chat-messages-container .chat-empty')?.textContent ?? null,
      indicator: document.getElementById('chat-target-indicator').textContent,
    };
  }, value);
}

// Sends a text over the station's limit (2000 bytes): the refusal is the
// only dialog the page raised since the test's dialog `from` and the text
// stays typed. Returns the text.
async function sendOverTheLimit(s, from) {
  const long = 'é'.repeat(1001);
  await s.page.fill('#chat-input', long);
  await s.page.click('#chat-form button[type=submit]');
  await waitForDialogs(s, from + 1);
  assert.deepEqual(s.dialogs.slice(from), [{ type: 'alert', message: 'Message non envoyé : Message vide ou trop long' }]);
  assert.equal(await s.page.inputValue('#chat-input'), long);
  return long;
}

test('the fleet: one card per unit with its state, position, battery and sensors; a click flies to it', limits, async () => {
  const s = await localPage.get();
  await s.page.click('#nav-btn-fleet');
  const cards = await s.page.evaluate(() =>
    [...document.querySelectorAll('#fleet-list .fleet-card')].map((c) => ({
      name: c.querySelector('.fleet-name').textContent,
      status: c.querySelector('.fleet-status').textContent,
      colour: c.querySelector('.fleet-status').style.color,
      id: c.querySelector('.fleet-id').textContent,
      pos: c.querySelector('.fleet-pos').textContent,
      sensors: c.querySelector('.fleet-sensors').textContent,
    })),
  );
  const byId = Object.fromEntries(cards.map((c) => [c.id, c]));
  assert.equal(cards.length, 4);
  assert.deepEqual(byId['ID : CLI-aa0001'], {
    name: 'ALPHA', status: 'EN LIGNE', colour: 'rgb(34, 197, 94)', id: 'ID : CLI-aa0001',
    pos: 'Pos : 43.100N, 5.930E (0.0 kts)', sensors: 'Batterie : 0% · GPS OK | AIS --',
  });
  assert.deepEqual(byId['ID : CLI-aa0002'], {
    name: 'BRAVO', status: 'DÉGRADÉ', colour: 'rgb(245, 158, 11)', id: 'ID : CLI-aa0002',
    pos: 'Pos : 12.500S, 45.250W (-- kts)', sensors: 'Batterie : 87% · GPS OK | AIS OK',
  });
  assert.deepEqual(byId['ID : CLI-aa0003'], {
    name: XSS, status: 'HORS LIGNE', colour: 'rgb(148, 163, 184)', id: 'ID : CLI-aa0003',
    pos: 'Position : inconnue', sensors: 'Batterie : Secteur · GPS -- | AIS --',
  });
  const counts = await s.page.evaluate(() => [
    document.getElementById('badge-fleet-count').textContent,
    document.getElementById('nav-fleet-count').textContent,
  ]);
  assert.deepEqual(counts, ['4', '4']);

  // A station without a COP session: a plain unit's choice only, and the
  // account block's offline line without photo actions.
  const alone = await s.page.evaluate(() => ({
    options: [...document.querySelectorAll('#chat-channel-select option')].map((o) => [o.value, o.textContent]),
    account: document.getElementById('account-name').textContent,
    actions: !document.getElementById('account-avatar-actions').classList.contains('hidden'),
  }));
  assert.deepEqual(alone, {
    options: [['usr-superviseur', 'Superviseur Central (PC)']],
    account: 'Hors ligne : photo modifiable une fois la liaison COP ouverte.',
    actions: false,
  });

  await s.page.click('#fleet-list .fleet-card[data-unit="CLI-aa0001"]');
  // The flight takes seconds of the page's time: its clock jumps past them,
  // and the next frame draws where the flight ends.
  await s.page.clock.fastForward(10_000);
  await s.page.waitForFunction(() => {
    const c = map.getCenter();
    return !map.isMoving() && Math.abs(c.lat - 43.1) < 1e-3 && Math.abs(c.lng - 5.93) < 1e-3 && Math.abs(map.getZoom() - 12.5) < 1e-3;
  }, null, { timeout: 15_000 });
  assert.equal(await s.page.evaluate(() => window.__xss), undefined);
  assert.deepEqual(s.seen.pageErrors, []);
});

test('messages: the channel filter, badges, times, escaped text', limits, async () => {
  const s = await localPage.get();
  await s.page.click('#nav-btn-chat');
  let v = await chatOn(s.page, 'GENERAL');
  assert.equal(v.count, '5');
  assert.deepEqual(v.texts, ['Appel général', 'Dans la bulle', 'Pour ALPHA', 'Pour BRAVO', XSS]);
  assert.deepEqual(v.badges, ['GÉNÉRAL', 'CANAL : CH-BUBBLE-1', 'PRIVÉ : CLI-aa0001', 'PRIVÉ : CLI-aa0002', 'GÉNÉRAL']);
  // The local API dates each message on arrival.
  for (const t of v.times) assert.match(t, /^\d\d:\d\d:\d\d UTC$/);
  assert.equal(v.indicator, 'Envoi vers : Tous (Général)');

  v = await chatOn(s.page, 'CLI-aa0001');
  assert.deepEqual(v.texts, ['Appel général', 'Pour ALPHA', XSS]);
  assert.equal(v.indicator, 'Envoi direct vers : ALPHA');

  v = await chatOn(s.page, 'CH-BUBBLE-1');
  assert.deepEqual(v.texts, ['Dans la bulle']);
  assert.equal(v.indicator, 'Envoi vers le canal : CH-BUBBLE-1');

  v = await chatOn(s.page, 'CH-NONE');
  assert.deepEqual(v.texts, []);
  assert.equal(v.empty, 'Aucun message sur ce canal.');

  // Messages held with a sender of their own and without a date.
  const held = await s.page.evaluate(() => {
    messages = [
      { id: 'M1', sender_id: 'CLI-aa0002', sender_callsign: '', channel: 'GENERAL', text: 'sans date' },
      { id: 'M2', sender_id: 'CLI-aa0002', channel: 'CH-X', text: 'de BRAVO' },
      { id: 'M3', sender_id: 'CLI-zz', channel: 'CH-X', text: 'autre' },
    ];
    const select = document.getElementById('chat-channel-select');
    select.add(new Option('b', 'CLI-aa0002'));
    select.value = 'CLI-aa0002';
    onChatChannelChange();
    return {
      texts: [...document.querySelectorAll('#chat-messages-container .chat-text')].map((e) => e.textContent),
      senders: [...document.querySelectorAll('#chat-messages-container .chat-sender')].map((e) => e.textContent),
      times: [...document.querySelectorAll('#chat-messages-container .chat-time')].map((e) => e.textContent),
    };
  });
  assert.deepEqual(held.texts, ['sans date', 'de BRAVO']);
  assert.deepEqual(held.senders, ['CLI-aa0002', 'CLI-aa0002']);
  assert.deepEqual(held.times, ['--:--:-- UTC', '--:--:-- UTC']);

  assert.equal(await s.page.evaluate(() => window.__xss), undefined);
  assert.deepEqual(s.seen.pageErrors, []);
});

test('sending: the message reaches the program, the page never reloads, a refusal stays typed', limits, async () => {
  const s = await localPage.get();
  const posts = () => s.server.requests.filter((r) => r.method === 'POST' && r.path === '/api/messages');
  const postsBefore = posts().length;
  const dialogsBefore = s.dialogs.length;
  await s.page.click('#nav-btn-chat');
  // A channel a plain unit is offered, so that no refresh changes it.
  await chatOn(s.page, 'usr-superviseur');
  await s.page.fill('#chat-input', '  Cap au 270, vitesse 12  ');
  await s.page.press('#chat-input', 'Enter');
  await s.page.waitForFunction(() => messages.some((m) => m.text === 'Cap au 270, vitesse 12'), null, { timeout: 10_000 });
  assert.equal(await s.page.inputValue('#chat-input'), '');
  const stored = (await s.server.call('GET', '/api/messages')).body.find((m) => m.text === 'Cap au 270, vitesse 12');
  assert.equal(stored.channel, 'usr-superviseur');
  assert.equal(stored.sender_id, OWN_ID);
  assert.equal(stored.priority, 'normal');
  assert.equal(posts().length, postsBefore + 1);
  const sent = JSON.parse(posts().at(-1).body);
  assert.match(sent.id, /^MSG-[0-9A-Z]{1,7}$/);
  assert.match(sent.created_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);

  // An empty message sends nothing.
  await s.page.fill('#chat-input', '   ');
  await s.page.click('#chat-form button[type=submit]');
  assert.equal(posts().length, postsBefore + 1);

  // Over the local API's limit: refused, reported, kept typed.
  const long = await sendOverTheLimit(s, dialogsBefore);
  assert.equal(posts().length, postsBefore + 2);

  assert.equal(await s.page.evaluate(() => window.__sameDocument), true);
  assert.equal(new URL(s.page.url()).search, '');
  assert.deepEqual(s.seen.pageErrors, []);
});

const stamp = '2026-12-01T00:00:00Z';
const channels = [
  { id: 'CH-BUBBLE-1', name: 'Bulle Iroise', member_ids: ['CLI-aa0001', 'CLI-aa0002', OWN_ID], created_by: 'USR-9', created_at: stamp },
  { id: 'CH-OPS', name: XSS, member_ids: [], created_by: 'USR-9', created_at: stamp },
];

function profile(role, fields = {}) {
  return { id: FAKE_ACCOUNT.id, username: FAKE_ACCOUNT.username, display_name: 'Opérateur', role, callsign: 'IROISE', created_at: stamp, last_active: stamp, ...fields };
}

// A test COP server whose account has `role`, whose units are `fleet` and
// whose first bubble names BRAVO as its OSC; a page logged in to it, whose
// clock runs as usual until a test moves it on.
async function openLinked(role) {
  const cop = await startFakeCop();
  try {
    await cop.setUser(profile(role));
    await cop.store('chat_channels', channels);
    await cop.store('relay/bubbles/B1', { id: 'B1', name: 'Bulle Iroise', osc_id: 'CLI-aa0002', member_ids: [] });
    await cop.store(`relay/profiles/${FAKE_ACCOUNT.id}`, profile(role));
    await cop.control('/sync-state', {}, JSON.stringify({
      type: 'sync_state',
      payload: { tracks: [], clients: fleet, recent_messages: [], zones: [], server_time: new Date().toISOString() },
    }));
    const s = await openProgramPage(browser, { cop, clock: true });
    s.cop = cop;
    await s.page.waitForFunction(() => Object.keys(clients).length === 4 && currentProfile && tacticalBubbles.length === 1, null, { timeout: 20_000 });
    await s.page.evaluate(() => {
      window.__sameDocument = true;
    });
    const close = s.close;
    s.close = async () => {
      await close();
      await cop.close();
    };
    return s;
  } catch (e) {
    await cop.close();
    throw e;
  }
}

const linkedPage = sharedSession(() => openLinked('unit'));

// The server's account becomes `role`, the station linked (as a test before
// may have left it offline) and logged in again; the page reads the account
// as its 30 s timer does.
async function signIn(s, role) {
  await s.cop.setUser(profile(role));
  const held = (await s.server.call('GET', '/api/config')).body;
  if (held.offline_mode) assert.equal((await s.server.call('POST', '/api/config', { ...held, offline_mode: false })).status, 200);
  await logInAgain(s.server, s.cop, (u) => u.role === role);
  await readAccountInPage(s.page);
}

// The choices, the chosen one and the manager controls, read in one step
// after the account refresh that the 30 s timer makes.
async function choices(s) {
  await readAccountInPage(s.page);
  return s.page.evaluate(() => ({
    options: [...document.querySelectorAll('#chat-channel-select option')].map((o) => [o.value, o.textContent]),
    chosen: document.getElementById('chat-channel-select').value,
    selected: selectedChatChannel,
    zones: !document.getElementById('btn-draw-zones').classList.contains('hidden'),
    role: currentProfile && currentProfile.role,
  }));
}

test('through the COP session: channel choices and manager controls follow the role of the account', limits, async () => {
  const s = await linkedPage.get();
  const units = [['CLI-aa0001', 'ALPHA (CLI-aa0001)'], ['CLI-aa0002', 'BRAVO (CLI-aa0002)'], ['CLI-aa0003', XSS + ' (CLI-aa0003)']];
  const sortUnits = (opts) => [...opts.filter((o) => !o[0].startsWith('CLI-')), ...opts.filter((o) => o[0].startsWith('CLI-')).sort()];

  await s.page.click('#nav-btn-chat');
  let v = await choices(s);
  assert.equal(v.role, 'unit');
  assert.deepEqual(v.options, [
    ['CH-BUBBLE-1', 'Canal : Bulle Iroise'],
    ['CH-OPS', 'Canal : ' + XSS],
    ['CLI-aa0002', 'OSC (CLI-aa0002)'],
    ['usr-superviseur', 'Superviseur Central (PC)'],
  ]);
  assert.equal(v.zones, false);
  // A choice still offered stays chosen through a refresh; one no longer
  // offered gives way to the bubble's channel.
  await s.page.selectOption('#chat-channel-select', 'usr-superviseur');
  assert.equal((await choices(s)).chosen, 'usr-superviseur');
  v = await s.page.evaluate(() => {
    const select = document.getElementById('chat-channel-select');
    select.add(new Option('parti', 'CLI-gone'));
    select.value = 'CLI-gone';
    updateChatChannelOptions();
    return { chosen: select.value, selected: selectedChatChannel };
  });
  assert.deepEqual(v, { chosen: 'CH-BUBBLE-1', selected: 'CH-BUBBLE-1' });
  assert.equal(await s.page.textContent('#chat-target-indicator'), 'Envoi vers le canal : Bulle Iroise (3 unités)');

  // The server makes the account an on-scene coordinator.
  await s.cop.setUser(profile('coordinator'));
  await logInAgain(s.server, s.cop, (u) => u.role === 'osc');
  v = await choices(s);
  assert.equal(v.role, 'osc');
  assert.deepEqual(sortUnits(v.options), [
    ['CH-BUBBLE-1', 'Canal : Bulle Iroise'],
    ['CH-OPS', 'Canal : ' + XSS],
    ['usr-superviseur', 'Superviseur Central (PC)'],
    ...units,
  ]);
  assert.equal(v.chosen, 'CH-BUBBLE-1');
  assert.equal(v.zones, true);

  // Then a supervisor: the general channel first, every other unit.
  await s.cop.setUser(profile('superviseur'));
  await logInAgain(s.server, s.cop, (u) => u.role === 'supervisor');
  v = await choices(s);
  assert.equal(v.role, 'supervisor');
  assert.deepEqual(v.options[0], ['GENERAL', 'Tous les bâtiments (Général)']);
  assert.deepEqual(sortUnits(v.options), [
    ['GENERAL', 'Tous les bâtiments (Général)'],
    ['CH-BUBBLE-1', 'Canal : Bulle Iroise'],
    ['CH-OPS', 'Canal : ' + XSS],
    ...units,
  ]);
  assert.equal(v.chosen, 'CH-BUBBLE-1');
  assert.equal(v.zones, true);

  // The session ends (the station goes offline): no profile, a plain
  // unit's choices, and the zone button keeps the visibility it had.
  const held = (await s.server.call('GET', '/api/config')).body;
  assert.equal((await s.server.call('POST', '/api/config', { ...held, offline_mode: true })).status, 200);
  await waitFor('the profile outlives the session', async () => (await s.server.call('GET', '/api/account')).body.user === null);
  v = await choices(s);
  assert.equal(v.role, null);
  assert.deepEqual(v.options.map((o) => o[0]), ['CLI-aa0002', 'usr-superviseur']);
  assert.equal(v.zones, true);
  assert.equal(await s.page.textContent('#account-name'), 'Hors ligne : photo modifiable une fois la liaison COP ouverte.');

  // Linked again as a plain unit: the manager controls go.
  await s.cop.setUser(profile('unit'));
  assert.equal((await s.server.call('POST', '/api/config', { ...held, offline_mode: false })).status, 200);
  await waitForAccount(s.server, (u) => u.role === 'unit');
  // The page reads the account once the link is up, after the program has.
  await waitFor('the page has read the unit account', async () => (await choices(s)).zones === false);
  v = await choices(s);
  assert.equal(v.zones, false);
  assert.deepEqual(v.options.map((o) => o[0]), ['CH-BUBBLE-1', 'CH-OPS', 'CLI-aa0002', 'usr-superviseur']);

  // The server's units, an unsafe callsign among them, in the fleet.
  await s.page.click('#nav-btn-fleet');
  const names = await s.page.evaluate(() => [...document.querySelectorAll('#fleet-list .fleet-name')].map((e) => e.textContent));
  assert.deepEqual(names.sort(), [XSS, 'ALPHA', 'BRAVO', 'IROISE'].sort());
  assert.equal(await s.page.evaluate(() => document.querySelectorAll('#fleet-list img').length), 0);

  assert.equal(await s.page.evaluate(() => window.__xss), undefined);
  assert.equal(await s.page.evaluate(() => window.__sameDocument), true);
  assert.deepEqual(s.seen.pageErrors, []);
});

// The chat messages the server received on the WebSocket, alone or in a
// batch of queued operations, in order.
async function chatsIn(cop) {
  const out = [];
  for (const e of await cop.log()) {
    if (e.kind !== 'ws_in') continue;
    const frame = JSON.parse(e.body);
    if (frame.type === 'send_chat') out.push(frame.payload);
    if (frame.type === 'offline_batch') for (const op of frame.payload.ops) if (op.type === 'send_chat') out.push(op.payload);
  }
  return out;
}

test('through the COP session: a message goes out on the WebSocket, a refused one stays typed, those of the server come in', limits, async () => {
  const s = await linkedPage.get();
  await signIn(s, 'supervisor');
  const dialogsBefore = s.dialogs.length;
  await s.page.click('#nav-btn-chat');
  await s.page.selectOption('#chat-channel-select', 'GENERAL');
  await s.page.fill('#chat-input', '  Cap au 270, vitesse 12  ');
  await s.page.press('#chat-input', 'Enter');
  const [sent] = await waitFor('no send_chat frame', async () => {
    const list = (await chatsIn(s.cop)).filter((m) => m.text === 'Cap au 270, vitesse 12');
    return list.length ? list : null;
  });
  assert.equal(sent.channel, 'GENERAL');
  assert.equal(sent.sender_id, OWN_ID);
  assert.equal(sent.priority, 'normal');
  assert.match(sent.id, /^MSG-[0-9A-Z]{1,7}$/);
  // The frame can reach the server before the page has the station's
  // answer that clears the input.
  await s.page.waitForFunction(() => document.querySelector('#chat-input').value === '', null, { timeout: 10_000 });

  // On a unit's direct channel.
  await s.page.selectOption('#chat-channel-select', 'CLI-aa0001');
  await s.page.fill('#chat-input', 'Pour ALPHA seul');
  await s.page.click('#chat-form button[type=submit]');
  const direct = await waitFor('no direct message', async () => (await chatsIn(s.cop)).find((m) => m.text === 'Pour ALPHA seul'));
  assert.equal(direct.channel, 'CLI-aa0001');

  // Over the limit: refused by the station, reported, kept typed, never sent.
  const long = await sendOverTheLimit(s, dialogsBefore);

  // A message of the server shows in the page, as text.
  await s.page.selectOption('#chat-channel-select', 'GENERAL');
  await s.cop.push('broadcast_chat', {
    id: 'MSG-SRV1', sender_id: 'CLI-aa0002', sender_callsign: XSS, channel: 'GENERAL', text: 'Du PC ' + XSS, priority: 'normal', created_at: '2026-12-16T09:05:07Z',
  });
  // Once the station holds it, the page's 5 s read of the messages is
  // brought on by its clock.
  await waitFor('the station never took the message', async () => (await s.server.call('GET', '/api/messages')).body.some((m) => m.id === 'MSG-SRV1'));
  await s.page.clock.fastForward(5000);
  const card = await s.page.waitForFunction(() => {
    const cards = [...document.querySelectorAll('#chat-messages-container .chat-message')];
    const c = cards.find((e) => e.querySelector('.chat-text').textContent.startsWith('Du PC'));
    return c ? { sender: c.querySelector('.chat-sender').textContent, text: c.querySelector('.chat-text').textContent, time: c.querySelector('.chat-time').textContent, images: c.querySelectorAll('img').length } : false;
  }, null, { timeout: 20_000 });
  assert.deepEqual(await card.jsonValue(), { sender: XSS, text: 'Du PC ' + XSS, time: '09:05:07 UTC', images: 0 });

  const messagesSent = await chatsIn(s.cop);
  assert.equal(messagesSent.filter((m) => m.text === long).length, 0);
  assert.equal(messagesSent.filter((m) => m.text === 'Cap au 270, vitesse 12').length, 1);
  assert.equal(await s.page.evaluate(() => window.__sameDocument), true);
  assert.equal(new URL(s.page.url()).search, '');
  assert.equal(await s.page.evaluate(() => window.__xss), undefined);
  assert.deepEqual(s.seen.pageErrors, []);
});
