// The aerodromes and heliports of the station's built-in snapshot on the
// map: one diamond per site drawn in the page, its code or name as a label
// from zoom 9, a popup with status, elevation, runways, radio frequencies
// and the snapshot's detailed sections, and the layer panel's check box.

let aerodromeSnapshot = null;
let aerodromesById = {};

const AERODROME_ICONS = {
  'ad-civil': { colour: '#0EA5E9', letter: 'A' },
  'ad-military': { colour: '#65A30D', letter: 'A' },
  'ad-heli': { colour: '#D946EF', letter: 'H' },
};

// A 26 x 26 diamond with a white outline and a white letter, as map image
// pixels; no image is ever fetched.
function aerodromeIconImage(colour, letter) {
  const canvas = document.createElement('canvas');
  canvas.width = 26;
  canvas.height = 26;
  const ctx = canvas.getContext('2d');
  ctx.beginPath();
  ctx.moveTo(13, 1);
  ctx.lineTo(25, 13);
  ctx.lineTo(13, 25);
  ctx.lineTo(1, 13);
  ctx.closePath();
  ctx.fillStyle = colour;
  ctx.fill();
  ctx.lineWidth = 2;
  ctx.strokeStyle = '#FFFFFF';
  ctx.stroke();
  ctx.fillStyle = '#FFFFFF';
  ctx.font = 'bold 12px sans-serif';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText(letter, 13, 14);
  return ctx.getImageData(0, 0, 26, 26);
}

function addAerodromeIcons() {
  for (const [name, icon] of Object.entries(AERODROME_ICONS)) {
    if (!map.hasImage(name)) map.addImage(name, aerodromeIconImage(icon.colour, icon.letter));
  }
}

function isMilitaryOnly(site) {
  return !!site.military && !site.civil;
}

function aerodromeIconName(site) {
  if (site.category === 'heliport') return 'ad-heli';
  return isMilitaryOnly(site) ? 'ad-military' : 'ad-civil';
}

function aerodromeFeatures(sites) {
  const features = [];
  for (const site of sites) {
    if (!site || !Number.isFinite(site.latitude) || !Number.isFinite(site.longitude)) continue;
    features.push({
      type: 'Feature',
      geometry: { type: 'Point', coordinates: [site.longitude, site.latitude] },
      properties: { id: site.id, icon: aerodromeIconName(site), label: site.icao || site.name || '' },
    });
  }
  return { type: 'FeatureCollection', features };
}

// The surface's first language: the text before the first slash that has a
// blank (ordinary or non-breaking) on each side, or the whole text.
function runwaySurfaceShort(surface) {
  const text = surface === null || surface === undefined ? '' : String(surface);
  const m = /[ \u00A0]\/[ \u00A0]/.exec(text);
  return (m ? text.substring(0, m.index) : text).trim();
}

function runwayDimensions(runway) {
  const length = Number(runway.length_m);
  if (!runway.length_m || !Number.isFinite(length) || length === 0) return '';
  const known = runway.width_m !== null && runway.width_m !== undefined && runway.width_m !== '';
  return length + ' × ' + (known ? runway.width_m : '?') + ' m';
}

// One line per runway, or per pair of successive runways of equal length
// and width (the two ends of one strip, "11/29").
function runwayLines(runways) {
  const lines = [];
  for (let i = 0; i < runways.length; i++) {
    const r = runways[i] || {};
    const next = runways[i + 1];
    const designators = [r.designator];
    if (next && next.length_m === r.length_m && next.width_m === r.width_m) {
      designators.push(next.designator);
      i++;
    }
    lines.push({
      designators: designators.map((d) => (d === null || d === undefined ? '' : String(d))).join('/'),
      dimensions: runwayDimensions(r),
      surface: runwaySurfaceShort(r.surface),
    });
  }
  return lines;
}

function aerodromeKind(site) {
  if (site.category === 'heliport') return 'HÉLISTATION';
  return isMilitaryOnly(site) ? 'AÉRODROME MILITAIRE' : 'AÉRODROME';
}

function aerodromePopupHtml(site, snapshot) {
  const snap = snapshot || {};
  const elevation = site.elevation_ft === null || site.elevation_ft === undefined ? '?' : site.elevation_ft;
  let html = '<div class="aerodrome-popup text-xs text-slate-900 space-y-1">' +
    '<div class="font-bold text-sm">' + escHtml(site.name) + '</div>' +
    '<div class="font-mono text-[10px]">' + (site.icao ? escHtml(site.icao) + ' · ' : '') + aerodromeKind(site) + '</div>' +
    '<div>' + escHtml(site.status) + ' · Alt. ' + escHtml(elevation) + ' ft</div>';

  const runways = Array.isArray(site.runways) ? site.runways : [];
  if (runways.length) {
    html += '<div class="font-semibold pt-1">Pistes</div>';
    for (const line of runwayLines(runways)) {
      const parts = ['<b>' + escHtml(line.designators) + '</b>'];
      if (line.dimensions) parts.push(escHtml(line.dimensions));
      if (line.surface) parts.push(escHtml(line.surface));
      html += '<div class="aerodrome-runway">' + parts.join(' · ') + '</div>';
    }
  }

  const radios = Array.isArray(site.radios) ? site.radios : [];
  if (radios.length) {
    html += '<div class="font-semibold pt-1">Fréquences</div>';
    for (const r of radios) {
      html += '<div class="aerodrome-radio">' + escHtml(r.service) + ' ' + escHtml(r.callsign) +
        ' <b>' + escHtml(r.frequency) + '</b></div>';
    }
  }

  const sections = Array.isArray(site.sections) ? site.sections : [];
  for (const section of sections) {
    const title = section && section.title;
    html += '<details class="aerodrome-section"' + (title === 'Horaires' ? ' open' : '') + '>' +
      '<summary class="cursor-pointer font-semibold">' + escHtml(title) + '</summary>';
    for (const field of Array.isArray(section.fields) ? section.fields : []) {
      const pair = Array.isArray(field) ? field : [];
      html += '<div>' + escHtml(pair[0]) + ' : ' + escHtml(pair[1]) + '</div>';
    }
    html += '</details>';
  }
  if (!sections.length) {
    html += '<div class="italic">Fiche détaillée non disponible dans l\'instantané.</div>';
  }

  html += '<div class="text-[10px] text-slate-500 pt-1">' + escHtml(snap.source) +
    (snap.airac_cycle ? ' · AIRAC ' + escHtml(snap.airac_cycle) : '') + '</div>';
  return html + '</div>';
}

function openAerodromePopup(id) {
  const site = aerodromesById[id];
  if (!site) return null;
  return new maplibregl.Popup({ offset: 12, maxWidth: '340px' })
    .setLngLat([site.longitude, site.latitude])
    .setHTML(aerodromePopupHtml(site, aerodromeSnapshot))
    .addTo(map);
}

function addAerodromeLayer() {
  map.addLayer({
    id: 'aerodromes-icons',
    type: 'symbol',
    source: 'aerodromes',
    layout: {
      'icon-image': ['get', 'icon'],
      'icon-size': ['interpolate', ['linear'], ['zoom'], 5, 0.6, 10, 1],
      'icon-allow-overlap': true,
      'text-field': ['step', ['zoom'], '', 9, ['get', 'label']],
      'text-font': ['Open Sans Bold'],
      'text-size': 10,
      'text-offset': [0, 1.4],
      'text-optional': true,
    },
    paint: { 'text-color': '#FFFFFF', 'text-halo-color': '#0F172A', 'text-halo-width': 2 },
  });
  map.on('click', 'aerodromes-icons', (e) => {
    const feature = e.features && e.features[0];
    if (feature) openAerodromePopup(feature.properties.id);
  });
  map.on('mouseenter', 'aerodromes-icons', () => {
    map.getCanvas().style.cursor = 'pointer';
  });
  map.on('mouseleave', 'aerodromes-icons', () => {
    map.getCanvas().style.cursor = '';
  });
}

// Draws a snapshot that has a list of sites; the source's data is replaced
// when the layer is already there.
function drawAerodromes(snapshot) {
  if (!snapshot || !Array.isArray(snapshot.aerodromes)) return false;
  aerodromeSnapshot = snapshot;
  aerodromesById = {};
  for (const site of snapshot.aerodromes) {
    if (site && site.id !== undefined && site.id !== null) aerodromesById[site.id] = site;
  }
  const data = aerodromeFeatures(snapshot.aerodromes);
  const source = map.getSource('aerodromes');
  if (source) {
    source.setData(data);
  } else {
    addAerodromeIcons();
    map.addSource('aerodromes', { type: 'geojson', data });
    addAerodromeLayer();
  }
  toggleAerodromes();
  return true;
}

async function fetchAerodromes() {
  try {
    const headers = typeof getAuthHeaders === 'function' ? getAuthHeaders() : {};
    const res = await fetch('/api/v1/aerodromes', { headers });
    drawAerodromes(await res.json());
  } catch (e) {
    console.error('aerodromes error', e);
  }
}

function toggleAerodromes() {
  setLayerVisible('aerodromes-icons', isChecked('filter-aerodromes'));
}

registerActions({ toggleAerodromes });
