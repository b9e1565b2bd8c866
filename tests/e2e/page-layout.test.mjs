// The page as the web view shows it: what it loads, its initial texts and
// ids, the regions at each screen width, the theme and the fonts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { announced, startClientServer } from './lib/client-server.mjs';
import { loadEmbeddedRoutes } from './lib/asset-server.mjs';
import { launchBrowser, openPage, artifactPath, limits } from './lib/browser.mjs';
import { FAKE_ACCOUNT, copSettings, logIn, startFakeCop } from './lib/fake-cop.mjs';

let server;
let browser;

before(async () => {
  // No COP link: every uncached map tile is an empty answer, and the
  // start-up must run all the same.
  server = await startClientServer({ settings: true });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

test('the page loads only from its own origin, without page error', limits, async () => {
  for (const path of ['/', '/config']) {
    const { page, seen, close } = await openPage(browser, server.origin + path);
    try {
      assert.deepEqual(seen.pageErrors, [], path);
      // The map library starts its worker from a blob of the page's own origin.
      const foreign = seen.requests.filter(
        (u) => !u.startsWith(server.origin + '/') && !u.startsWith('blob:' + server.origin + '/'),
      );
      assert.deepEqual(foreign, [], 'requests to another origin from ' + path);
      assert.equal(await page.title(), 'Brelmor Client | Poste de Bord Tactique');
      // Every library and module of the table and the three fonts were used.
      const asked = new Set(seen.requests.filter((u) => !u.startsWith('blob:')).map((u) => new URL(u).pathname));
      for (const r of loadEmbeddedRoutes()) {
        if (r.group === 'table' || r.group === 'font' || r.group === 'theme') {
          assert.ok(asked.has(r.route), `${r.route} not requested by ${path}`);
        }
      }
    } finally {
      await close();
    }
  }
});

test('the program serves its built-in files: bytes, types, 404 and 405', limits, async () => {
  for (const r of loadEmbeddedRoutes()) {
    const res = await fetch(server.origin + r.route + '?x=1', { headers: server.headers });
    assert.equal(res.status, 200, r.route);
    assert.equal(res.headers.get('content-type'), r.type, r.route);
    assert.equal(res.headers.get('cache-control'), null, r.route);
    assert.ok(Buffer.from(await res.arrayBuffer()).equals(r.bytes), r.route);
  }
  const missing = await fetch(server.origin + '/static/client/js/missing.js', { headers: server.headers });
  assert.equal(missing.status, 404);
  assert.equal(await missing.text(), '');
  const post = await fetch(server.origin + '/static/theme.css', { method: 'POST', body: 'x', headers: server.headers });
  assert.equal(post.status, 405);
  assert.equal(post.headers.get('allow'), 'GET,HEAD');
  assert.equal(await post.text(), '');
  // Without the session secret the guard refuses before anything else.
  const bare = await fetch(server.origin + '/static/theme.css');
  assert.equal(bare.status, 403);
  assert.equal(await bare.text(), 'Session locale invalide.');
});

test('the document frame and the order of its resources', limits, async () => {
  const { page, close } = await openPage(browser, server.url);
  try {
    const frame = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      dark: document.documentElement.classList.contains('dark'),
      charset: document.characterSet,
      viewport: document.querySelector('meta[name=viewport]').content,
      head: [...document.head.querySelectorAll('script[src], link[rel=stylesheet], style')]
        .filter((e) => e.tagName !== 'STYLE' || !e.hasAttribute('id') || true)
        .map((e) => e.getAttribute('src') || e.getAttribute('href') || e.tagName.toLowerCase()),
      bodyScripts: [...document.body.querySelectorAll('script')].map((e) => e.getAttribute('src')),
      inlineScripts: [...document.querySelectorAll('script:not([src])')].length,
    }));
    assert.equal(frame.lang, 'fr');
    assert.ok(frame.dark);
    assert.equal(frame.charset, 'UTF-8');
    assert.equal(frame.viewport, 'width=device-width, initial-scale=1.0');
    // The styling library adds its own style element after ours; only the
    // page's resources are compared.
    const pageHead = frame.head.slice(0, 7);
    assert.deepEqual(pageHead, [
      '/vendor/tailwindcss.js',
      '/static/theme.config.js',
      '/static/theme.css',
      '/vendor/maplibre-gl.css',
      '/vendor/maplibre-gl.js',
      '/vendor/pmtiles.js',
      'style',
    ]);
    const modules = loadEmbeddedRoutes().filter((r) => r.route.startsWith('/static/client/js/')).map((r) => r.route);
    assert.deepEqual(frame.bodyScripts, modules);
    assert.equal(frame.inlineScripts, 0);
  } finally {
    await close();
  }
});

// [id, text the element has before any script runs]
const initialTexts = [
  ['header-vessel-name', 'Chargement...'],
  ['header-callsign', '--'],
  ['header-client-id', 'CLI-000'],
  ['clock', '--:--:-- UTC'],
  ['nav-btn-map', '🗺️ Carte'],
  ['nav-btn-tracks', '🎯 Pistes (0)'],
  ['nav-btn-chat', '💬 Chat (0)'],
  ['nav-btn-fleet', '⚓ Flotte (0)'],
  ['nav-btn-settings', '⚙️ Réglages'],
  ['nav-tracks-count', '0'],
  ['nav-chat-count', '0'],
  ['nav-fleet-count', '0'],
  ['status-sensors', '--'],
  ['status-server-link', '--'],
  ['btn-measure', '📏Mesure'],
  ['btn-draw-zones', '✏️Zones'],
  ['mission-display-btn', '🎯Mission'],
  ['badge-tracks-count', '0'],
  ['badge-fleet-count', '0'],
  ['chat-target-indicator', 'Envoi vers : Tous (Général)'],
  ['account-avatar', '?'],
  ['account-name', 'Hors ligne : photo modifiable une fois la liaison COP ouverte.'],
  ['account-avatar-remove', 'Retirer'],
  ['weather-play-btn', '▶'],
  ['weather-legend-title', 'Vent 10 m'],
  ['weather-time-label', '+0h'],
  ['weather-status-text', 'Données Météo-France (AROME) & Copernicus Marine'],
  ['modal-track-title', "Saisie de Piste d'Intérêt"],
  ['modal-track-subtitle', 'Position issue du clic droit ou saisie manuelle'],
  ['draw-banner-text', 'Mode dessin actif'],
  ['draw-finish-btn', 'Terminer le tracé'],
  ['mob-nav-map', '🗺️Carte'],
  ['mob-nav-tracks', '🎯Pistes'],
  ['mob-nav-chat', '💬Chat'],
  ['mob-nav-fleet', '⚓Flotte'],
  ['mob-nav-settings', '⚙️Réglages'],
];

// [id, texts the region contains]
const regionTexts = [
  ['app-header', ['⚓', 'Poste de Bord Tactique • ']],
  ['module-tracks', ["PISTES D'INTÉRÊT (0)", '🔄 Actualiser', '➕ Nouvelle', '💡 Clic droit / appui long sur la carte pour poser une piste']],
  ['module-chat', ['MESSAGERIE OPÉRATIONNELLE', 'EN DIRECT', 'Canal de transmission :', 'Envoyer', '➤']],
  ['module-fleet', ['BÂTIMENTS & TERMINAUX (0)', '🔄 Actualiser']],
  ['module-settings', ['RÉGLAGES POSTE DE BORD', 'brelmor-client.json']],
  ['measure-banner', ['Règle de mesure', 'Fermer']],
  ['map-section', ['Fonds & Calques', 'MapLibre', "🖱️ Clic droit n'importe où sur la carte pour poser une piste manuelle"]],
  ['modal-config', ['Configuration du Client Tactique', 'Fichier : brelmor-client.json']],
  ['modal-draw', ['Outils de Dessin & Zones Tactiques', 'Tracé circulaire ou rectangulaire à main levée, saisie de coordonnées et import de zones']],
  ['draw-banner', ['Annuler']],
];

// [selector, attribute, value]
const attributes = [
  ['button[onclick="centerOnOwnship()"]', 'title', 'Centrer sur mon navire'],
  ['#btn-measure', 'title', 'Mesurer distance et azimut entre 2 points ou depuis une piste (Échap pour quitter)'],
  ['#btn-draw-zones', 'title', 'Dessiner, importer ou lister les zones tactiques'],
  ['button[onclick="openMissions()"]', 'title', 'Missions, points de route, fiche de navigation'],
  ['#mission-display-btn', 'title', 'Afficher ou masquer la mission envoyée'],
  ['#weather-mode-select', 'title', 'Météo marine AROME / Copernicus'],
  ['#weather-mode-select', 'onchange', 'setWeatherMode(this.value)'],
  ['button[onclick="openTrackModalForCreate()"][title]', 'title', 'Créer une piste manuelle'],
  ['button[onclick="openConfigModal()"]', 'title', 'Paramètres'],
  ['#filter-tracks-input', 'placeholder', '🔍 Filtrer par nom, MMSI, STANAG...'],
  ['#filter-tracks-input', 'oninput', 'filterTracksList()'],
  ['#chat-input', 'placeholder', 'Message opérationnel ou ordre...'],
  ['#chat-form', 'onsubmit', 'event.preventDefault(); submitChatMessage(event)'],
  ['#chat-channel-select', 'onchange', 'onChatChannelChange()'],
  ['#account-avatar-input', 'onchange', 'onAvatarFileChosen(this)'],
  ['#account-avatar-input', 'accept', 'image/*'],
  ['#account-avatar-remove', 'onclick', 'removeAvatar()'],
  ['#account-avatar-actions', 'class', 'hidden flex items-center gap-1.5'],
  ['#weather-play-btn', 'data-on-click', 'toggleWeatherPlayback()'],
  ['#weather-time-slider', 'data-on-input', 'onWeatherTimeInput(this.value)'],
  ['#weather-time-slider', 'min', '0'],
  ['#weather-time-slider', 'max', '8'],
  ['#weather-time-slider', 'step', '1'],
  ['#weather-time-slider', 'value', '0'],
  ['#nav-btn-map', 'onclick', "switchView('map')"],
  ['#nav-btn-tracks', 'onclick', "switchView('tracks')"],
  ['#nav-btn-chat', 'onclick', "switchView('chat')"],
  ['#nav-btn-fleet', 'onclick', "switchView('fleet')"],
  ['#nav-btn-settings', 'onclick', "switchView('settings')"],
  ['#mob-nav-map', 'onclick', "switchView('map')"],
  ['#mob-nav-settings', 'onclick', "switchView('settings')"],
];

test('the initial texts, ids and controls', limits, async () => {
  const { page, close } = await openPage(browser, server.url);
  try {
    // The served document before any script has filled it.
    const found = await page.evaluate(
      async ({ initialTexts, regionTexts, attributes }) => {
        const html = await (await fetch('/')).text();
        const doc = new DOMParser().parseFromString(html, 'text/html');
        const norm = (s) => s.replace(/\s+/g, ' ').trim();
        return {
          texts: initialTexts.map(([id]) => [id, doc.getElementById(id) && norm(doc.getElementById(id).textContent)]),
          regions: regionTexts.map(([id, texts]) => [
            id,
            texts.filter((t) => !norm(doc.getElementById(id)?.textContent ?? '').includes(norm(t))),
          ]),
          attributes: attributes.map(([sel, name]) => [sel, name, doc.querySelector(sel)?.getAttribute(name) ?? null]),
          weatherOptions: [...doc.querySelectorAll('#weather-mode-select option')].map((o) => [o.value, o.textContent]),
          chatOptions: [...doc.querySelectorAll('#chat-channel-select option')].map((o) => [o.value, o.textContent]),
          navOrder: [...doc.querySelectorAll('nav button')].map((b) => b.id),
          ids: [...doc.querySelectorAll('[id]')].map((e) => e.id),
        };
      },
      { initialTexts, regionTexts, attributes },
    );
    assert.deepEqual(found.texts, initialTexts);
    for (const [id, absent] of found.regions) assert.deepEqual(absent, [], `texts missing in ${id}`);
    assert.deepEqual(found.attributes, attributes);
    assert.deepEqual(found.weatherOptions, [
      ['off', '🌬 Météo'], ['wind', 'Vent'], ['gust', 'Rafales'], ['wave', 'Vagues'], ['swell', 'Houle'], ['current', 'Courants'],
    ]);
    assert.deepEqual(found.chatOptions, [['GENERAL', 'Tous les bâtiments (Général)']]);
    assert.deepEqual(found.navOrder, ['nav-btn-map', 'nav-btn-tracks', 'nav-btn-chat', 'nav-btn-fleet', 'nav-btn-settings']);
    assert.equal(new Set(found.ids).size, found.ids.length, 'ids are unique');
    for (const id of [
      'status-sensors-dot', 'tactical-sidebar', 'tracks-list', 'chat-messages-container', 'fleet-list', 'map-section',
      'map', 'weather-bg-canvas', 'weather-canvas', 'weather-timeline-bar', 'weather-legend-scale', 'measure-step-text',
      'measure-values', 'measure-reset-btn', 'config-form', 'draw-banner', 'map-style-select', 'layer-openseamap',
      'layer-trails',
    ]) {
      assert.ok(found.ids.includes(id), `#${id} is missing`);
    }

    // The live document: the clock has been started, and the start-up has
    // put the station's name from its settings in place of the placeholder.
    const { vessel_name } = (await server.call('GET', '/api/config')).body;
    await page.waitForFunction((name) => document.getElementById('header-vessel-name').textContent === name, vessel_name);
    const live = await page.evaluate(() => ({
      vessel: document.getElementById('header-vessel-name').textContent,
      clock: document.getElementById('clock').textContent,
      mapTabActive: document.getElementById('nav-btn-map').className,
      otherTab: document.getElementById('nav-btn-tracks').className,
    }));
    assert.equal(live.vessel, 'Vedette Iroise');
    assert.match(live.clock, /^\d\d:\d\d:\d\d UTC$/);
    assert.notEqual(live.mapTabActive, live.otherTab, 'the map tab starts in the active style');
  } finally {
    await close();
  }
});

test('modals, banners and the hidden panels start hidden; the track panel is shown', limits, async () => {
  const { page, close } = await openPage(browser, server.url);
  try {
    const state = await page.evaluate(() => {
      const ids = [
        'modal-track', 'modal-config', 'modal-draw', 'draw-banner', 'draw-finish-btn', 'measure-banner',
        'measure-values', 'measure-reset-btn', 'weather-timeline-bar', 'module-chat', 'module-fleet',
        'module-settings', 'module-tracks', 'draw-tab-free', 'draw-tab-coords',
      ];
      return Object.fromEntries(ids.map((id) => {
        const el = document.getElementById(id);
        return [id, { hiddenClass: el.classList.contains('hidden'), display: getComputedStyle(el).display }];
      }));
    });
    for (const id of ['modal-track', 'modal-config', 'modal-draw', 'draw-banner', 'draw-finish-btn', 'measure-banner',
      'measure-values', 'measure-reset-btn', 'weather-timeline-bar', 'module-chat', 'module-fleet', 'module-settings',
      'draw-tab-coords']) {
      assert.equal(state[id].hiddenClass, true, id);
      assert.equal(state[id].display, 'none', id);
    }
    assert.equal(state['module-tracks'].hiddenClass, false);
    assert.equal(state['module-tracks'].display, 'flex');
    assert.notEqual(state['draw-tab-free'].display, 'none');

    // Shown by removing the hidden class, as the modules do.
    const shown = await page.evaluate(() => {
      const m = document.getElementById('modal-config');
      m.classList.remove('hidden');
      const r = m.getBoundingClientRect();
      return { display: getComputedStyle(m).display, position: getComputedStyle(m).position, w: r.width, h: r.height };
    });
    assert.equal(shown.position, 'fixed');
    assert.notEqual(shown.display, 'none');
    assert.equal(shown.w, 1600);
    assert.equal(shown.h, 900);
  } finally {
    await close();
  }
});

// What is visible at each width: [width, { element id or selector: visible }]
// Both status blocks show from 1024 px, where the link state must stay in
// sight; the words after the action glyphs (`labels`: that of "Mesure") from
// the window's opening width, 1600 px.
const breakpoints = [
  [700, { navTabs: false, sensors: false, serverLink: false, mobileNav: true, labels: false, sidebar: false, hint: false }],
  [1000, { navTabs: true, sensors: false, serverLink: false, mobileNav: false, labels: false, sidebar: true, hint: true }],
  [1024, { navTabs: true, sensors: true, serverLink: true, mobileNav: false, labels: false, sidebar: true, hint: true }],
  [1280, { navTabs: true, sensors: true, serverLink: true, mobileNav: false, labels: false, sidebar: true, hint: true }],
  [1366, { navTabs: true, sensors: true, serverLink: true, mobileNav: false, labels: false, sidebar: true, hint: true }],
  [1600, { navTabs: true, sensors: true, serverLink: true, mobileNav: false, labels: true, sidebar: true, hint: true }],
  [1920, { navTabs: true, sensors: true, serverLink: true, mobileNav: false, labels: true, sidebar: true, hint: true }],
  [600, { navTabs: false, sensors: false, serverLink: false, mobileNav: true, labels: false, sidebar: false, hint: false }],
];

// The page's window at a new size, once the page has had its resize event:
// the event comes with the next rendering, before its animation frames.
async function resizeTo(page, width, height) {
  await page.setViewportSize({ width, height });
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
}

// One page, its window resized from one width to the next as an operator
// would: the layout must follow without a reload.
test('the regions follow the breakpoints', limits, async () => {
  const [first] = breakpoints[0];
  const { page, seen, close } = await openPage(browser, server.url, { width: first, height: 800 });
  try {
    for (const [width, want] of breakpoints) {
      await resizeTo(page, width, 800);
      const got = await page.evaluate(() => {
        const visible = (el) => !!el && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
        const byId = (id) => document.getElementById(id);
        const box = (id) => byId(id).getBoundingClientRect();
        return {
          navTabs: visible(byId('nav-btn-map')),
          sensors: visible(byId('status-sensors-dot')),
          serverLink: visible(byId('status-server-link')),
          mobileNav: visible(byId('mob-nav-map')),
          labels: visible(byId('btn-measure').querySelector('span')),
          sidebar: visible(byId('tactical-sidebar')),
          hint: visible(byId('map-right-click-hint')),
          headerHeight: box('app-header').height,
          headerOverflow: byId('app-header').scrollWidth - byId('app-header').clientWidth,
          brandWidth: byId('app-header').firstElementChild.firstElementChild.getBoundingClientRect().width,
          footerHeight: box('mobile-nav').height,
          sidebarWidth: box('tactical-sidebar').width,
          mapWidth: box('map-section').width,
          scrollHeight: document.documentElement.scrollHeight,
          innerHeight: window.innerHeight,
        };
      });
      for (const key of Object.keys(want)) assert.equal(got[key], want[key], `${key} at ${width} px`);
      assert.equal(got.headerHeight, 64, `header at ${width} px`);
      assert.equal(got.headerOverflow, 0, `header overflows at ${width} px`);
      assert.equal(got.brandWidth, 36, `brand tile at ${width} px`);
      assert.equal(got.scrollHeight, got.innerHeight, `no page scrolling at ${width} px`);
      if (want.mobileNav) assert.equal(got.footerHeight, 56);
      if (want.sidebar) {
        assert.equal(got.sidebarWidth, 384);
        assert.equal(got.mapWidth, width - 384);
      } else {
        assert.equal(got.mapWidth, width);
      }
      assert.deepEqual(seen.pageErrors, []);
      await page.screenshot({ path: artifactPath(`page-${width}.png`) });
    }
  } finally {
    await close();
  }
});

// The six action buttons by their word; the first and the fifth carry the
// same target glyph.
const actionWords = [
  ['button[onclick="centerOnOwnship()"]', 'Ma position'],
  ['#btn-measure', 'Mesure'],
  ['#btn-draw-zones', 'Zones'],
  ['button[onclick="openMissions()"]', 'Missions'],
  ['#mission-display-btn', 'Mission'],
  ['button[onclick="openTrackModalForCreate()"][title]', 'Piste'],
];

// Every control of the header from the window's smallest size to a full HD
// screen, with the longest texts the station shows there and the update
// banner shown (the COP server announces a newer version): both status
// blocks and every control on screen, the topmost element at each
// control's centre, the banner below the header, nothing scrolling
// sideways (tabbing through the controls included), the buttons' words,
// the subtitle and the client id from the opening width and, below it, the
// two target buttons told apart. Two checks for a new version that overlap
// leave one banner; "✕" takes it away for the life of the page.
test('the header at every width, the update banner shown: status blocks shown, every control in reach, words, subtitle and client id from 1600 px', limits, async () => {
  const sizes = [[1024, 640], [1280, 800], [1366, 768], [1600, 900], [1920, 1080]];
  const cop = await startFakeCop({ serverVersion: '1.8.0' });
  let linked;
  let session;
  try {
    // A supervisor, who has every control of the header.
    const stamp = '2026-01-01T00:00:00Z';
    await cop.setUser({
      id: FAKE_ACCOUNT.id, username: FAKE_ACCOUNT.username, display_name: 'Chef de quart', role: 'supervisor', callsign: 'CHEF',
      created_at: stamp, last_active: stamp,
    });
    linked = await startClientServer({ settings: copSettings(cop), intercept: false });
    await logIn(linked);
    await announced(linked, '1.8.0');
    session = await openPage(browser, linked.url, { width: sizes[0][0], height: sizes[0][1] });
    const { page, seen } = session;
    await page.waitForFunction(() => document.getElementById('header-client-id').textContent === 'CLI-0a1b2c', null, { timeout: 60_000 });
    // Both checks ask before either has its answer.
    const banners = await page.evaluate(async () => {
      await Promise.all([refreshUpdateBanner(), refreshUpdateBanner()]);
      return [...document.querySelectorAll('#app-update-banner')].map((b) => b.innerText.replace(/\s+/g, ' ').trim());
    });
    assert.deepEqual(banners, ['Mise à jour disponible : v1.8.0 (installée : v1.7.2). Télécharger ✕']);
    for (const [width, height] of sizes) {
      await resizeTo(page, width, height);
      const got = await page.evaluate((actionWords) => {
        document.getElementById('header-vessel-name').textContent = 'Vedette Iroise';
        // The link down with writes waiting and both sensors lost, as the
        // program's status would show them; large counters on the tabs.
        applySyncStatus({ sync: { link: 'offline', pending_ops: 128 }, sensors: { gps_fix: false, ais_active: false } });
        for (const id of ['nav-tracks-count', 'nav-chat-count', 'nav-fleet-count']) document.getElementById(id).textContent = '999';
        const header = document.getElementById('app-header');
        const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
        const inWindow = (r) => r.left >= 0 && r.top >= 0 && r.right <= window.innerWidth && r.bottom <= window.innerHeight;
        const blocks = ['status-sensors-block', 'status-server-block'].map((id) => document.getElementById(id));
        const offScreen = blocks.filter((el) => !shown(el) || !inWindow(el.getBoundingClientRect())).map((el) => el.id);
        const controls = [...header.querySelectorAll('button, select')].filter(shown);
        const hidden = [];
        for (const el of controls) {
          const r = el.getBoundingClientRect();
          const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          if (!inWindow(r) || !(top === el || el.contains(top))) hidden.push(el.id || el.title || el.textContent.trim());
        }
        // The status blocks and the texts of the left part, at their centre.
        const ids = ['status-sensors-block', 'status-server-block', 'header-vessel-name', 'header-callsign', 'header-client-id', 'clock'];
        const covered = ids.map((id) => document.getElementById(id)).filter(shown).filter((el) => {
          const r = el.getBoundingClientRect();
          const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return !(top === el || el.contains(top));
        }).map((el) => el.id);
        const page = document.scrollingElement;
        const sideways = [page.scrollWidth - page.clientWidth, header.scrollWidth - header.clientWidth];
        const shifts = [];
        for (const el of controls) {
          el.focus();
          if (page.scrollLeft || header.scrollLeft || document.body.scrollLeft) shifts.push(el.id || el.title);
        }
        const cut = (id) => { const el = document.getElementById(id); return el.scrollWidth - el.clientWidth; };
        const clockBox = document.getElementById('clock').getBoundingClientRect();
        const line = document.getElementById('clock').parentElement.getBoundingClientRect();
        const subtitle = document.getElementById('clock').previousElementSibling;
        const badge = document.getElementById('header-client-id');
        // Shown whole: on screen, inside the line that holds it.
        const whole = (el) => {
          if (!shown(el)) return false;
          const r = el.getBoundingClientRect();
          const box = el.parentElement.closest('.min-w-0').getBoundingClientRect();
          return r.width > 0 && r.left >= box.left - 0.5 && r.right <= box.right + 0.5;
        };
        const banner = document.getElementById('app-update-banner');
        const bannerBox = banner.getBoundingClientRect();
        return {
          count: controls.length,
          offScreen,
          link: document.getElementById('status-server-link').textContent,
          hidden,
          covered,
          sideways,
          shifts,
          // What each action button shows, hidden parts left out.
          words: actionWords.map(([sel]) => document.querySelector(sel).innerText.trim()),
          nameCut: cut('header-vessel-name'),
          clockCut: clockBox.right > line.right + 0.5,
          subtitle: whole(subtitle) && subtitle.textContent,
          badge: whole(badge) && badge.textContent,
          banner: {
            below: bannerBox.top >= header.getBoundingClientRect().bottom - 0.5,
            inWindow: inWindow(bannerBox),
            scrollHeight: document.documentElement.scrollHeight - window.innerHeight,
          },
          widths: {
            brand: header.children[0].getBoundingClientRect().width,
            tabs: header.children[1].getBoundingClientRect().width,
            status: document.getElementById('status-blocks').getBoundingClientRect().width,
            bar: header.children[2].getBoundingClientRect().width,
          },
        };
      }, actionWords);
      const at = `at ${width} px, widths ${JSON.stringify(got.widths)}`;
      assert.equal(got.count, 13, `controls ${at}`);
      assert.deepEqual(got.offScreen, [], `status blocks not in sight ${at}`);
      assert.equal(got.link, 'Hors-ligne (128 en attente)', 'the whole text stays in the element');
      assert.deepEqual(got.hidden, [], `out of reach ${at}`);
      assert.deepEqual(got.covered, [], `covered ${at}`);
      assert.deepEqual(got.banner, { below: true, inWindow: true, scrollHeight: 0 }, `the banner ${at}`);
      assert.deepEqual(got.sideways, [0, 0], `sideways scrolling ${at}`);
      assert.deepEqual(got.shifts, [], `tabbing shifts the layout ${at}`);
      if (width >= 1600) {
        got.words.forEach((text, i) => assert.ok(text.endsWith(actionWords[i][1]), `"${text}" ${at}`));
        assert.equal(got.subtitle, 'Poste de Bord Tactique • ', `subtitle ${at}`);
        assert.equal(got.badge, 'CLI-0a1b2c', `client id ${at}`);
      } else {
        assert.notEqual(got.words[0], got.words[4], `the two target buttons look alike ${at}`);
        assert.equal(got.subtitle, false, `the subtitle gives way first ${at}`);
        assert.equal(got.badge, false, `the client id gives way first ${at}`);
      }
      assert.equal(got.nameCut, 0, `vessel name cut ${at}`);
      assert.equal(got.clockCut, false, `clock cut ${at}`);
      assert.deepEqual(seen.pageErrors, []);
      await page.screenshot({ path: artifactPath(`header-${width}x${height}.png`) });
    }
    await page.click('#app-update-banner button[aria-label="Masquer"]');
    await page.evaluate(() => refreshUpdateBanner());
    assert.equal(await page.$('#app-update-banner'), null, 'closed for the life of the page');
  } finally {
    await session?.close();
    await linked?.close();
    await cop.close();
  }
});

test('the theme colours and the three web fonts are applied', limits, async () => {
  const { page, seen, close } = await openPage(browser, server.url);
  try {
    const got = await page.evaluate(async () => {
      const probe = document.createElement('div');
      probe.innerHTML = `
        <span id="p-accent" class="text-accent-400">a</span>
        <span id="p-accent300" class="text-accent-300">a</span>
        <span id="p-caution" class="bg-caution-950 text-caution-400">c</span>
        <span id="p-panel" class="bg-panel border border-hairline">p</span>
        <span id="p-accent600" class="bg-accent-600 border border-accent-500/40">p</span>
        <span id="p-mono" class="font-mono">0123</span>
        <span id="p-readout" class="readout">0123</span>
        <span id="p-display" class="font-display">T</span>
        <button id="p-primary" class="btn-primary">b</button>
        <span id="p-count" class="badge-count">3</span>`;
      // The styling library answers a class it has not seen by rewriting its
      // style element: a class of the probe's own makes sure it does.
      const restyled = new Promise((r) => {
        const watch = new MutationObserver((changes) => {
          if (changes.some((c) => c.target.nodeName === 'STYLE')) {
            watch.disconnect();
            r();
          }
        });
        watch.observe(document.head, { childList: true, subtree: true, characterData: true });
      });
      probe.className = `probe-${Date.now()}`;
      document.body.appendChild(probe);
      await restyled;
      await new Promise((r) => requestAnimationFrame(() => r()));
      const cs = (id) => getComputedStyle(document.getElementById(id));
      await Promise.all([
        document.fonts.load('400 16px Inter'),
        document.fonts.load('500 16px "Space Grotesk"'),
        document.fonts.load('400 16px "JetBrains Mono"'),
      ]);
      return {
        bodyBg: getComputedStyle(document.body).backgroundColor,
        bodyColor: getComputedStyle(document.body).color,
        bodyFont: getComputedStyle(document.body).fontFamily,
        h1Color: getComputedStyle(document.querySelector('h1')).color,
        h1Font: getComputedStyle(document.querySelector('h1')).fontFamily,
        accent: cs('p-accent').color,
        accent300: cs('p-accent300').color,
        cautionBg: cs('p-caution').backgroundColor,
        cautionText: cs('p-caution').color,
        panelBg: cs('p-panel').backgroundColor,
        hairline: cs('p-panel').borderTopColor,
        accent600: cs('p-accent600').backgroundColor,
        accentBorder40: cs('p-accent600').borderTopColor,
        mono: cs('p-mono').fontFamily,
        readout: cs('p-readout').fontFamily,
        readoutSpacing: cs('p-readout').letterSpacing,
        display: cs('p-display').fontFamily,
        primaryBg: cs('p-primary').backgroundColor,
        primaryColor: cs('p-primary').color,
        countBg: cs('p-count').backgroundColor,
        config: JSON.parse(JSON.stringify(tailwind.config)),
        fonts: [...document.fonts].map((f) => ({ family: f.family.replace(/"/g, ''), weight: f.weight, status: f.status, range: f.unicodeRange })),
        checks: [
          document.fonts.check('400 16px Inter'),
          document.fonts.check('600 16px "Space Grotesk"'),
          document.fonts.check('400 16px "JetBrains Mono"'),
        ],
      };
    });
    assert.equal(got.bodyBg, 'rgb(24, 31, 39)');
    assert.equal(got.bodyColor, 'rgb(241, 245, 249)');
    assert.match(got.bodyFont, /^"?Inter"?, sans-serif$/);
    assert.equal(got.h1Color, 'rgb(255, 255, 255)');
    assert.match(got.h1Font, /Space Grotesk/);
    assert.equal(got.accent, 'rgb(126, 196, 232)');
    assert.equal(got.accent300, 'rgb(165, 216, 243)');
    assert.equal(got.cautionBg, 'rgb(58, 42, 16)');
    assert.equal(got.cautionText, 'rgb(246, 189, 92)');
    assert.equal(got.panelBg, 'rgb(33, 43, 53)');
    assert.equal(got.hairline, 'rgb(55, 66, 78)');
    assert.equal(got.accent600, 'rgb(51, 135, 184)');
    assert.equal(got.accentBorder40, 'rgba(79, 168, 216, 0.4)');
    assert.match(got.mono, /JetBrains Mono/);
    assert.match(got.readout, /JetBrains Mono/);
    assert.equal(got.readoutSpacing, '0.32px');
    assert.match(got.display, /Space Grotesk/);
    assert.equal(got.primaryBg, 'rgb(79, 168, 216)');
    assert.equal(got.primaryColor, 'rgb(24, 31, 39)');
    assert.equal(got.countBg, 'rgb(232, 163, 61)');
    assert.deepEqual(got.config, {
      darkMode: 'class',
      theme: {
        extend: {
          colors: {
            panel: '#212B35',
            hairline: '#37424E',
            accent: { 400: '#7EC4E8', 500: '#4FA8D8', 600: '#3387B8', 950: '#16303F' },
            caution: { 400: '#F6BD5C', 500: '#E8A33D', 950: '#3A2A10' },
          },
          fontFamily: {
            display: ['"Space Grotesk"', 'sans-serif'],
            body: ['Inter', 'sans-serif'],
            mono: ['"JetBrains Mono"', 'monospace'],
          },
        },
      },
    });
    const byFamily = Object.fromEntries(got.fonts.map((f) => [f.family, f]));
    assert.deepEqual(Object.keys(byFamily).sort(), ['Inter', 'JetBrains Mono', 'Space Grotesk']);
    assert.equal(byFamily['Inter'].weight, '400 800');
    assert.equal(byFamily['Space Grotesk'].weight, '500 700');
    assert.equal(byFamily['JetBrains Mono'].weight, '400 700');
    for (const f of got.fonts) {
      assert.equal(f.status, 'loaded', f.family);
      assert.match(f.range, /^U\+0-FF, U\+131, U\+152-153/, f.family);
    }
    assert.deepEqual(got.checks, [true, true, true]);
    const fontRequests = seen.requests.map((u) => new URL(u).pathname).filter((p) => p.startsWith('/static/fonts/'));
    assert.deepEqual([...new Set(fontRequests)].sort(), [
      '/static/fonts/inter-latin.woff2',
      '/static/fonts/jetbrains-mono-latin.woff2',
      '/static/fonts/space-grotesk-latin.woff2',
    ]);
  } finally {
    await close();
  }
});
