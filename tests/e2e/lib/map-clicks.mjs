// Clicks on the page's map at map positions.

// The screen position in the page of a map position [lon, lat].
export async function screenOf(page, lngLat) {
  const box = await page.locator('#map').boundingBox();
  const p = await page.evaluate((ll) => map.project(ll), lngLat);
  return { x: box.x + p.x, y: box.y + p.y };
}

export async function clickMap(page, lngLat, { double = false } = {}) {
  const { x, y } = await screenOf(page, lngLat);
  if (double) await page.mouse.dblclick(x, y);
  else await page.mouse.click(x, y);
}
