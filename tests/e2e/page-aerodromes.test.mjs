// The aerodrome layer in Chromium against the program's own snapshot: every
// site drawn with its icon, the popup of a site, the labels from zoom 9,
// the check box, and the popup rules on sites made for the case.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, limits } from './lib/browser.mjs';
import { openProgramPage } from './lib/page-session.mjs';

let browser;
let s;
let snapshot;
before(async () => {
  browser = await launchBrowser();
  s = await openProgramPage(browser);
  snapshot = (await s.server.call('GET', '/api/v1/aerodromes')).body;
  await s.page.waitForFunction(() => !!map.getLayer('aerodromes-icons'), null, { timeout: 10_000 });
});
after(async () => {
  await s?.close();
  await browser?.close();
});

const aerodromeReads = () => s.server.requests.filter((r) => r.path === '/api/v1/aerodromes').length;

// Fits the map to every site and waits until the layer's rendered symbols
// name `count` distinct sites.
async function renderedSiteIds(count) {
  await s.page.evaluate(() => {
    const sites = aerodromeSnapshot.aerodromes;
    const b = new maplibregl.LngLatBounds();
    for (const a of sites) b.extend([a.longitude, a.latitude]);
    map.fitBounds(b, { padding: 30, animate: false });
  });
  const handle = await s.page.waitForFunction(
    (n) => {
      const ids = new Set(map.queryRenderedFeatures({ layers: ['aerodromes-icons'] }).map((f) => f.properties.id));
      return ids.size >= n ? [...ids] : false;
    },
    count,
    { timeout: 20_000, polling: 100 },
  );
  return handle.jsonValue();
}

test('every site of the snapshot is drawn, with its icon and label, read once', limits, async () => {
  assert.ok(Array.isArray(snapshot.aerodromes) && snapshot.aerodromes.length > 100);
  const ids = await renderedSiteIds(snapshot.aerodromes.length);
  assert.deepEqual(ids.sort(), snapshot.aerodromes.map((a) => a.id).sort());

  const props = await s.page.evaluate(() =>
    Object.fromEntries(map.querySourceFeatures('aerodromes').map((f) => [f.properties.id, [f.properties.icon, f.properties.label]])),
  );
  for (const a of snapshot.aerodromes) {
    const icon = a.category === 'heliport' ? 'ad-heli' : a.military && !a.civil ? 'ad-military' : 'ad-civil';
    assert.deepEqual(props[a.id], [icon, a.icao || a.name], a.id);
  }
  assert.ok(snapshot.aerodromes.some((a) => a.military && !a.civil), 'the snapshot has military fields');
  const images = await s.page.evaluate(() => ['ad-civil', 'ad-military', 'ad-heli'].map((n) => map.hasImage(n)));
  assert.deepEqual(images, [true, true, true]);
  assert.equal(aerodromeReads(), 1);
});

test('labels from zoom 9, icon scale with the zoom, the label style', limits, async () => {
  const layer = await s.page.evaluate(() => {
    const l = map.getStyle().layers.find((x) => x.id === 'aerodromes-icons');
    return { type: l.type, source: l.source, layout: l.layout, paint: l.paint };
  });
  assert.equal(layer.type, 'symbol');
  assert.equal(layer.source, 'aerodromes');
  assert.deepEqual(layer.layout['text-field'], ['step', ['zoom'], '', 9, ['get', 'label']]);
  assert.deepEqual(layer.layout['icon-size'], ['interpolate', ['linear'], ['zoom'], 5, 0.6, 10, 1]);
  assert.deepEqual(layer.layout['icon-image'], ['get', 'icon']);
  assert.equal(layer.layout['icon-allow-overlap'], true);
  assert.equal(layer.layout['text-optional'], true);
  assert.deepEqual(layer.layout['text-font'], ['Open Sans Bold']);
  assert.equal(layer.layout['text-size'], 10);
  assert.deepEqual(layer.layout['text-offset'], [0, 1.4]);
  assert.deepEqual(layer.paint, { 'text-color': '#FFFFFF', 'text-halo-color': '#0F172A', 'text-halo-width': 2 });

  // The label each site gets at a zoom, as the map evaluates the layer
  // once it has drawn at that zoom.
  const labels = await s.page.evaluate(async () => {
    const style = map.style._layers['aerodromes-icons'];
    const out = [];
    for (const zoom of [8.9, 9, 12]) {
      const drawn = new Promise((r) => map.once('render', r));
      map.jumpTo({ zoom });
      await drawn;
      const text = (label) => {
        const value = style.layout.get('text-field').evaluate({ type: 'Point', properties: { label } }, {}, null, []);
        return String(value === undefined || value === null ? '' : value);
      };
      out.push([text('LFRB'), text('HELI DE BREST')]);
    }
    return [out.map((z) => z[0]), out.map((z) => z[1])];
  });
  assert.deepEqual(labels, [['', 'LFRB', 'LFRB'], ['', 'HELI DE BREST', 'HELI DE BREST']]);
});

test('a click on a site opens its popup at the site, with runways and radios', limits, async () => {
  const site = snapshot.aerodromes.find((a) => a.id === 'LFOI');
  assert.ok(site, 'the snapshot holds LFOI');
  await s.page.evaluate(([lon, lat]) => map.jumpTo({ center: [lon + 0.002, lat + 0.002], zoom: 11 }), [site.longitude, site.latitude]);
  await s.page.waitForFunction((id) => map.queryRenderedFeatures({ layers: ['aerodromes-icons'] }).some((f) => f.properties.id === id), site.id, { timeout: 15_000 });
  const point = await s.page.evaluate(([lon, lat]) => {
    const p = map.project([lon, lat]);
    const r = map.getCanvas().getBoundingClientRect();
    return { x: r.left + p.x, y: r.top + p.y };
  }, [site.longitude, site.latitude]);
  await s.page.mouse.move(point.x, point.y);
  await s.page.waitForFunction(() => map.getCanvas().style.cursor === 'pointer', null, { timeout: 5000 });
  // Off the icon's centre: the popup still goes to the site's own position.
  await s.page.mouse.click(point.x + 3, point.y + 2);
  await s.page.waitForSelector('.maplibregl-popup .aerodrome-popup', { timeout: 5000 });
  const popup = await s.page.evaluate(() => {
    const el = document.querySelector('.maplibregl-popup .aerodrome-popup');
    return {
      lines: [...el.children].map((c) => c.textContent),
      frequencies: [...el.querySelectorAll('.aerodrome-radio b')].map((b) => b.textContent),
      maxWidth: document.querySelector('.maplibregl-popup').style.maxWidth,
    };
  });
  assert.deepEqual(popup.lines, [
    'ABBEVILLE-BUIGNY BAIE DE SOMME AIRFIELD',
    'LFOI · AÉRODROME',
    'Civil / Ouvert à la CAP · Alt. 220 ft',
    'Pistes',
    '02/20 · 1250 × 23 m · béton',
    '02L/20R · 899 × 101 m · gazon',
    '13/31 · 573 × 79 m · gazon',
    'Fréquences',
    'A/A Abbeville 123.500',
    "Fiche détaillée non disponible dans l'instantané.",
    'OurAirports (domaine public), statut estimé · AIRAC 01/25',
  ]);
  assert.deepEqual(popup.frequencies, ['123.500']);
  assert.equal(popup.maxWidth, '340px');
  await s.page.mouse.move(point.x + 200, point.y + 200);
  await s.page.waitForFunction(() => map.getCanvas().style.cursor === '', null, { timeout: 5000 });
  await s.page.evaluate(() => document.querySelectorAll('.maplibregl-popup').forEach((p) => p.remove()));
});

test('the check box hides and shows the layer without a new read', limits, async () => {
  const reads = aerodromeReads();
  const visibility = () => s.page.evaluate(() => map.getLayoutProperty('aerodromes-icons', 'visibility') || 'visible');
  await s.page.click('#filter-aerodromes');
  assert.equal(await visibility(), 'none');
  await s.page.click('#filter-aerodromes');
  assert.equal(await visibility(), 'visible');
  assert.equal(aerodromeReads(), reads);
});

test('popup rules: runway pairs, unknown sizes, kinds, sections, escaped text', limits, async () => {
  const XSS = '<img src=x onerror="window.__xss=1">';
  const out = await s.page.evaluate((xss) => {
    const rw = (designator, length_m, width_m, surface) => ({ designator, length_m, width_m, surface });
    const sites = [
      {
        id: 'T1', icao: 'LFXX', name: xss, category: 'aerodrome', status: xss, civil: false, military: false, elevation_ft: 0,
        runways: [rw('11', 2165, 30, 'revêtue / paved'), rw('29', 2165, 30, 'revêtue / paved'), rw('04', 800, 20, 'herbe\u00A0/\u00A0grass'),
          rw('22', 800, 20, 'herbe'), rw('09', 800, 20, 'a/b'), rw('18', 0, 10, ''), rw('36', 600, null, xss)],
        radios: [{ service: 'TWR', callsign: xss, frequency: '118.500' }],
        sections: [{ title: 'Horaires', fields: [['Lundi', xss]] }, { title: 'Services', fields: [['Carburant', '100LL']] }],
      },
      { id: 'T2', icao: 'LFYY', name: 'BASE', category: 'aerodrome', status: 'Militaire / Restreint', civil: false, military: true, runways: [], radios: [], sections: [] },
      { id: 'T3', icao: null, name: 'HELI', category: 'heliport', status: 'Usage restreint', civil: true, military: false, elevation_ft: 12, runways: [], radios: [], sections: [] },
    ];
    const box = document.createElement('div');
    document.body.appendChild(box);
    const result = sites.map((site) => {
      box.innerHTML = aerodromePopupHtml(site, { source: xss, airac_cycle: '' });
      const el = box.firstElementChild;
      return {
        lines: [...el.children].filter((c) => c.tagName !== 'DETAILS').map((c) => c.textContent),
        sections: [...el.querySelectorAll('details')].map((d) => [d.querySelector('summary').textContent, d.open,
          [...d.querySelectorAll('div')].map((x) => x.textContent)]),
        images: el.querySelectorAll('img').length,
      };
    });
    box.remove();
    return { result, icons: sites.map(aerodromeIconName) };
  }, XSS);
  assert.deepEqual(out.result[0].lines, [
    XSS, 'LFXX · AÉRODROME', XSS + ' · Alt. 0 ft', 'Pistes',
    '11/29 · 2165 × 30 m · revêtue',
    '04/22 · 800 × 20 m · herbe',
    '09 · 800 × 20 m · a/b',
    '18 · ',
    '36 · 600 × ? m · ' + XSS,
    'Fréquences', 'TWR ' + XSS + ' 118.500', XSS,
  ].map((l) => l.replace(/ · $/, '')));
  assert.deepEqual(out.result[0].sections, [['Horaires', true, ['Lundi : ' + XSS]], ['Services', false, ['Carburant : 100LL']]]);
  assert.equal(out.result[0].images, 0);
  assert.deepEqual(out.result[1].lines.slice(1, 3), ['LFYY · AÉRODROME MILITAIRE', 'Militaire / Restreint · Alt. ? ft']);
  assert.deepEqual(out.result[2].lines.slice(1, 3), ['HÉLISTATION', 'Usage restreint · Alt. 12 ft']);
  assert.deepEqual(out.icons, ['ad-civil', 'ad-military', 'ad-heli']);
  assert.equal(await s.page.evaluate(() => window.__xss), undefined);
  assert.deepEqual(s.seen.pageErrors, []);
});
