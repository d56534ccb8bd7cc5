// Figures of the browser version in Debian's Chromium, headless: one whole run from a real
// click to the closing line, then seeks in a second run.
//   node bench/web_figures.js SITE_DIR [SCREENSHOT.png]
// Prints the gzipped size of the site without its data (the .gz beside each file are the same
// files, counted once), the first frame's time after the click and after a key, the underruns
// and missed refreshes of the whole run, and for each seek the time from the key to the scene
// shown, the longest gap between the page's frames meanwhile and the underruns it caused.
// SCREENSHOT gets the page 24 s into the music.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { serveSite, launchChromium } = require('../tests/browser/browser');

const site = path.resolve(process.argv[2] || 'build-web/site');
const shot = process.argv[3];

async function seek(page, key, scene) {
  const before = await page.evaluate(() => {
    window.frameGaps = { longest: 0, last: performance.now() };
    const tick = () => {
      const now = performance.now();
      window.frameGaps.longest = Math.max(window.frameGaps.longest, now - window.frameGaps.last);
      window.frameGaps.last = now;
      if (window.frameGaps) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    return window.kelvas5.underruns;
  });
  const pressed = Date.now();
  await page.keyboard.press(key);
  await page.waitForFunction((n) => window.kelvas5.scene === n && !window.kelvas5.seeking, scene,
                             { timeout: 60000, polling: 'raf' });
  const landed = Date.now() - pressed;
  const heard = await page.evaluate(() => window.kelvas5.heardSeconds);
  await page.waitForFunction((t) => window.kelvas5.heardSeconds > t + 0.5, heard, { timeout: 60000 });
  const after = await page.evaluate(() => ({ gap: window.frameGaps.longest, underruns: window.kelvas5.underruns }));
  console.log(`seek to scene ${scene} (key ${key}): ${landed} ms to land, longest frame gap ` +
              `${after.gap.toFixed(0)} ms, ${after.underruns - before} underruns`);
}

(async () => {
  let gzipped = 0;
  for (const name of fs.readdirSync(site)) {
    const file = path.join(site, name);
    if (fs.statSync(file).isFile() && !name.endsWith('.gz')) {
      gzipped += zlib.gzipSync(fs.readFileSync(file), { level: 9 }).length;
    }
  }
  const server = await serveSite(site);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'k5-web-figures-'));
  const browser = await launchChromium(profile, { width: 1024, height: 640 });
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => window.kelvas5.state === 'ready', null, { timeout: 60000 });
  // As a person clicks: the button is released 100 ms after its press.
  await page.mouse.click(512, 320, { delay: 100 });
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
  // Seeks in a second run, each from a second of music heard.
  await page.waitForFunction(() => window.kelvas5.canPlayAgain, null, { timeout: 60000 });
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.kelvas5.heardSeconds > 1, null, { timeout: 60000 });
  for (const [key, scene] of [['2', 2], ['3', 3], ['4', 4], ['5', 5], ['Home', 1], ['4', 4]]) {
    await seek(page, key, scene);
  }
  // A start from the keyboard: the audio context is made in the key's own event.
  const keyed = await browser.newPage();
  await keyed.goto(`http://127.0.0.1:${server.address().port}/`);
  await keyed.waitForFunction(() => window.kelvas5.state === 'ready', null, { timeout: 60000 });
  await keyed.keyboard.press('Enter');
  await keyed.waitForFunction(() => window.kelvas5.firstFrameMs !== null, null, { timeout: 60000 });
  console.log(`first frame after Enter: ${(await keyed.evaluate(() => window.kelvas5.firstFrameMs)).toFixed(1)} ms`);
  await browser.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
})();
