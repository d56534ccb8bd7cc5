// Figures of the browser version in Debian's Chromium, headless: one whole run from a real
// click to the closing line.
//   node bench/web_figures.js SITE_DIR [SCREENSHOT.png]
// Prints the gzipped size of the site without its data, the first frame's time after the
// click, and the underruns and missed refreshes of the whole run; SCREENSHOT gets the page
// 24 s into the music.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { serveSite, launchChromium } = require('../tests/browser/browser');

const site = path.resolve(process.argv[2] || 'build-web/site');
const shot = process.argv[3];

(async () => {
  let gzipped = 0;
  for (const name of fs.readdirSync(site)) {
    const file = path.join(site, name);
    if (fs.statSync(file).isFile()) gzipped += zlib.gzipSync(fs.readFileSync(file), { level: 9 }).length;
  }
  const server = await serveSite(site);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'k5-web-figures-'));
  const browser = await launchChromium(profile, { width: 1024, height: 640 });
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => window.kelvas5.state === 'ready', null, { timeout: 60000 });
  await page.mouse.click(512, 320);
  if (shot) {
    await page.waitForFunction(() => window.kelvas5.heardSeconds > 24, null, { timeout: 60000 });
    await page.screenshot({ path: shot });
  }
  await page.waitForFunction(() => window.kelvas5.state === 'ended', null, { timeout: 120000 });
  const end = await page.evaluate(() => ({ ...window.kelvas5 }));
  console.log(`site without data, gzipped: ${gzipped} bytes`);
  console.log(`first frame after the click: ${end.firstFrameMs.toFixed(1)} ms`);
  console.log(`whole run: ${end.underruns} underruns, ${end.missedRefreshes} missed of ` +
              `${end.latchedRefreshes + end.missedRefreshes} refreshes`);
  console.log(`closing line: ${end.closingLine}`);
  await browser.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
})();
