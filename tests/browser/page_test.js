// The browser version in Debian's Chromium, headless, against the desktop program:
//   node tests/browser/page_test.js SITE_DIR NATIVE_BUILD_DIR
// The site is served from a private port, the browser gets a fresh profile, and every expected
// line and frame comes from the native kelvas5 run on the same data.
'use strict';
const assert = require('node:assert/strict');
const { test, before, after } = require('node:test');
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { serveSite, launchChromium } = require('./browser');
const { readPalettedPng } = require('./png');

const [siteDir, buildDir] = process.argv.slice(2).map((p) => path.resolve(p));
if (!siteDir || !buildDir) {
  console.error('usage: page_test.js SITE_DIR NATIVE_BUILD_DIR');
  process.exit(2);
}
const kelvas5 = path.join(buildDir, 'kelvas5');
const dataDir = path.join(buildDir, 'data');
const REFRESH_HZ = 25175000 / 359200;
const LONG = 180000;  // ms: a whole capture on a loaded 2-core machine stays well inside

let work, server, origin, browser;
const native = {};

function runNative(args, cwd, env = {}) {
  const result = childProcess.spawnSync(kelvas5, args, {
    cwd, env: { ...process.env, ...env }, encoding: 'utf8', maxBuffer: 1 << 24,
  });
  if (result.error) throw result.error;
  return result;
}

// What the page shows at the end: the console's lines, then the report.
function closingText(result) {
  return (result.stdout + result.stderr).trim();
}

// A page that fails the test on any console error or warning and any uncaught exception.
async function openPage(link = '') {
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warning') {
      problems.push(`${message.type()}: ${message.text()}`);
    }
  });
  page.on('pageerror', (error) => problems.push(`exception: ${error.message}`));
  await page.goto(origin + '/' + link);
  await page.waitForFunction(() => window.kelvas5 && window.kelvas5.state === 'ready', null,
                             { timeout: 60000 });
  return { page, problems };
}

async function clickToStart(page) {
  const size = page.viewportSize();
  await page.mouse.click(size.width / 2, size.height / 2);
  await page.waitForFunction(() => window.kelvas5.state !== 'ready', null, { timeout: 10000 });
}

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'k5-browser-'));
  // The recorder's frames and the scenes' starts, from one native run on the virtual clock.
  const record = path.join(work, 'record');
  const diag = path.join(work, 'diag.log');
  const recorded = runNative(['--record', record], dataDir, { KELVAS5_DIAG: diag });
  assert.equal(recorded.status, 0, recorded.stderr);
  const marks = fs.readFileSync(diag, 'utf8').split('\n')
    .map((line) => line.match(/^([\d.]+) (scene|end) scene=(\d)/)).filter(Boolean)
    .map((m) => ({ ms: Number(m[1]), kind: m[2], scene: Number(m[3]) }));
  native.moments = [];
  for (let i = 0; i + 1 < marks.length; i++) {
    if (marks[i].kind !== 'scene') continue;
    // A third and two thirds into each scene.
    for (const part of [1 / 3, 2 / 3]) {
      const ms = marks[i].ms + (marks[i + 1].ms - marks[i].ms) * part;
      native.moments.push({ scene: marks[i].scene, refresh: Math.floor(ms / 1000 * REFRESH_HZ) });
    }
  }
  assert.deepEqual([...new Set(native.moments.map((m) => m.scene))], [1, 2, 3, 4, 5]);
  native.frames = new Map(native.moments.map(({ refresh }) => {
    const name = `frame-${String(refresh).padStart(6, '0')}.png`;
    return [refresh, readPalettedPng(fs.readFileSync(path.join(record, name))).rgb];
  }));
  fs.rmSync(record, { recursive: true, force: true });

  native.escape = closingText(runNative(['--offline', '--escape-at', '3'], dataDir));
  // A damaged data file: the module cut to its header.
  native.badDir = path.join(work, 'bad');
  fs.mkdirSync(native.badDir);
  for (const name of fs.readdirSync(dataDir)) fs.copyFileSync(path.join(dataDir, name), path.join(native.badDir, name));
  native.badName = 'gaggu.zr7';
  native.badBytes = fs.readFileSync(path.join(dataDir, native.badName)).subarray(0, 96);
  fs.writeFileSync(path.join(native.badDir, native.badName), native.badBytes);
  const bad = runNative(['--offline'], native.badDir);
  assert.notEqual(bad.status, 0, 'the native program takes the damaged file');
  native.bad = closingText(bad);

  // The scenes' starts as the recording has them (s), for the seeks.
  native.sceneStart = new Map(marks.filter((m) => m.kind === 'scene').map((m) => [m.scene, m.ms / 1000]));
  server = await serveSite(siteDir);
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await launchChromium(path.join(work, 'profile'), { width: 960, height: 720 });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

test('a click starts the demo with running sound, and Escape ends it with the closing line', async () => {
  const { page, problems } = await openPage();
  await clickToStart(page);
  // The music clock follows what the audio context has played: a second of it heard.
  await page.waitForFunction(() => window.kelvas5.heardSeconds > 1, null, { timeout: 30000 });
  const playing = await page.evaluate(() => ({ ...window.kelvas5 }));
  assert.equal(playing.state, 'playing');
  assert.equal(playing.audioState, 'running');
  assert.notEqual(playing.firstFrameMs, null, 'no frame was drawn');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.kelvas5.state === 'ended', null, { timeout: 30000 });
  const ended = await page.evaluate(() => ({ ...window.kelvas5 }));
  assert.equal(ended.closingLine, native.escape);
  assert.equal(await page.locator('#closing').textContent(), native.escape);
  assert.deepEqual(problems, []);
  console.log(`# first frame ${ended.firstFrameMs.toFixed(1)} ms after the click, ` +
              `${ended.underruns} underruns, ${ended.missedRefreshes} missed refreshes`);
  await page.close();
});

// A hidden tab gets no animation frames and its timers fire at most once a second; the
// worklet's reports must keep the music fed and the program's clock going.
test('with a hidden tab\'s timers and no animation frames, music and refreshes go on', async () => {
  const page = await browser.newPage();
  await page.addInitScript(() => {
    const setTimeoutOfPage = window.setTimeout;
    window.setTimeout = (callback, ms, ...args) =>
      setTimeoutOfPage(callback, Math.max(Number(ms) || 0, 1000), ...args);
    window.requestAnimationFrame = () => 0;
  });
  await page.goto(origin + '/');
  // Polled on the page's timers: it has no animation frames to poll on.
  const poll = { timeout: 60000, polling: 250 };
  await page.waitForFunction(() => window.kelvas5 && window.kelvas5.state === 'ready', null, poll);
  await page.mouse.click(480, 360);
  // Three seconds heard is thirty times the queue's depth: the queue was refilled all along.
  await page.waitForFunction(() => window.kelvas5.heardSeconds > 3, null, poll);
  const counts = await page.evaluate(() => ({
    latched: window.kelvas5.latchedRefreshes, missed: window.kelvas5.missedRefreshes }));
  // Woken by the timers alone the program would miss 69 of every 70 refreshes.
  assert.ok(counts.latched > 100, JSON.stringify(counts));
  assert.ok(counts.missed < counts.latched / 10, JSON.stringify(counts));
  await page.close();
});

test('renderFrame gives the recorder\'s frames in all five scenes', { timeout: LONG }, async () => {
  const { page, problems } = await openPage();
  for (const { scene, refresh } of native.moments) {
    const base64 = await page.evaluate(async (n) => {
      const rgb = await window.kelvas5.renderFrame(n);
      let text = '';
      for (let i = 0; i < rgb.length; i += 0x8000) text += String.fromCharCode(...rgb.subarray(i, i + 0x8000));
      return btoa(text);
    }, refresh);
    const ours = Buffer.from(base64, 'base64');
    const expected = native.frames.get(refresh);
    assert.ok(new Set(expected).size > 8, `refresh ${refresh} is nearly blank: a weak moment`);
    assert.equal(ours.length, 192000);
    let differing = 0;
    for (let i = 0; i < ours.length; i++) if (ours[i] !== expected[i]) differing++;
    assert.equal(differing, 0, `refresh ${refresh} (scene ${scene}): ${differing} bytes differ`);
  }
  // An earlier refresh after later ones starts a new run and still matches.
  const first = native.moments[0].refresh;
  const again = await page.evaluate(async (n) => (await window.kelvas5.renderFrame(n)).length, first);
  assert.equal(again, 192000);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a damaged data file dropped on the page ends the run with the desktop\'s error lines', async () => {
  const { page, problems } = await openPage();
  const dropped = await page.evaluateHandle(({ name, base64 }) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], name));
    return transfer;
  }, { name: native.badName, base64: native.badBytes.toString('base64') });
  await page.dispatchEvent('body', 'drop', { dataTransfer: dropped });
  await page.waitForFunction(() => window.kelvas5.state === 'ready' &&
                             document.getElementById('gate-line').textContent.startsWith('Your'),
                             null, { timeout: 30000 });
  await clickToStart(page);
  await page.waitForFunction(() => window.kelvas5.state === 'ended', null, { timeout: 30000 });
  assert.equal(await page.evaluate(() => window.kelvas5.closingLine), native.bad);
  assert.equal(await page.locator('#closing').textContent(), native.bad);
  assert.deepEqual(problems, []);
  await page.close();
});

test('Space pauses the demo and resumes it, F1 and H show and hide the help, and Escape ends it while paused', async () => {
  const { page, problems } = await openPage();
  await clickToStart(page);
  await page.waitForFunction(() => window.kelvas5.demoSeconds > 1, null, { timeout: 30000 });
  await page.keyboard.press('Space');
  // Taken at the program's next service point: the demo's time stops.
  const stopped = await page.evaluate(() => new Promise((resolve) => {
    let last = -1;
    const check = () => {
      const now = window.kelvas5.demoSeconds;
      if (window.kelvas5.paused && now === last) resolve(now);
      else setTimeout(check, 50);
      last = now;
    };
    check();
  }));
  // And stays where it stopped over half a second of the page's time.
  const held = await page.evaluate(() => new Promise((resolve) => {
    const start = performance.now();
    const check = () => {
      if (performance.now() - start < 500) setTimeout(check, 50);
      else resolve(window.kelvas5.demoSeconds);
    };
    check();
  }));
  assert.equal(held, stopped);
  assert.equal(await page.evaluate(() => window.kelvas5.state), 'playing');
  // F1 shows the help over the picture with the state; H hides it; the demo never sees either.
  await page.keyboard.press('F1');
  await page.waitForFunction(() => window.kelvas5.helpShown &&
                             document.getElementById('help-status').textContent.includes('paused'),
                             null, { timeout: 10000 });
  await page.keyboard.press('h');
  assert.equal(await page.evaluate(() => window.kelvas5.helpShown), false);
  assert.equal(await page.evaluate(() => window.kelvas5.state), 'playing');
  await page.keyboard.press('Space');
  await page.waitForFunction((t) => !window.kelvas5.paused && window.kelvas5.demoSeconds > t + 0.5,
                             stopped, { timeout: 30000 });
  // Paused again, Escape still ends it with its line.
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.kelvas5.paused, null, { timeout: 10000 });
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.kelvas5.state === 'ended', null, { timeout: 30000 });
  assert.equal(await page.evaluate(() => window.kelvas5.closingLine), native.escape);
  assert.deepEqual(problems, []);
  await page.close();
});

// Chromium's frames of the page, from requestAnimationFrame: the longest gap since `reset`.
function watchFrameGaps(page) {
  return page.evaluate(() => {
    window.frameGaps = { longest: 0, last: performance.now() };
    const tick = () => {
      const now = performance.now();
      window.frameGaps.longest = Math.max(window.frameGaps.longest, now - window.frameGaps.last);
      window.frameGaps.last = now;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
}

test('a link to a moment starts there as --start-at does', async () => {
  const period = 1 / REFRESH_HZ;
  for (const { link, at } of [{ link: '#t=40', at: () => 40 },
                              { link: '?t=12.5', at: () => 12.5 },
                              { link: '#scene4', at: (timeline) => timeline.scenes[3] + period }]) {
    const { page, problems } = await openPage(link);
    await page.waitForFunction(() => window.kelvas5.timeline !== null, null, { timeout: 30000 });
    assert.match(await page.locator('#gate-line').textContent(), /to play from/);
    await clickToStart(page);
    await page.waitForFunction(() => window.kelvas5.firstShownSeconds !== null, null,
                               { timeout: 30000, polling: 'raf' });
    const { first, timeline } = await page.evaluate(() => ({
      first: window.kelvas5.firstShownSeconds, timeline: window.kelvas5.timeline }));
    // The refresh under way at that moment, which began at most one period before it; the page
    // sees it within a few refreshes.
    const wanted = at(timeline);
    assert.ok(first > wanted - period && first < wanted + 0.1, `${link}: first shown at ${first}`);
    assert.deepEqual(problems, []);
    await page.close();
  }
});

test('a seek to scene 4 keeps the page drawing and the sound fed, and the address follows it', async () => {
  const { page, problems } = await openPage();
  await clickToStart(page);
  await page.waitForFunction(() => window.kelvas5.heardSeconds > 1 && window.kelvas5.timeline, null,
                             { timeout: 30000 });
  await watchFrameGaps(page);
  const before = await page.evaluate(() => window.kelvas5.underruns);
  const pressed = Date.now();
  await page.keyboard.press('4');
  await page.waitForFunction(() => window.kelvas5.scene === 4 && !window.kelvas5.seeking, null,
                             { timeout: 30000, polling: 'raf' });
  const landedMs = Date.now() - pressed;
  // A second of music at the new place, then the count.
  const at = await page.evaluate(() => window.kelvas5.heardSeconds);
  await page.waitForFunction((t) => window.kelvas5.heardSeconds > t + 1, at, { timeout: 30000 });
  const after = await page.evaluate(() => ({
    underruns: window.kelvas5.underruns, longest: window.frameGaps.longest,
    start: window.kelvas5.timeline.scenes[3], hash: location.hash }));
  console.log(`# seek to scene 4: landed ${landedMs} ms after the key, longest frame gap ` +
              `${after.longest.toFixed(0)} ms`);
  assert.equal(after.underruns, before, 'the sound ran short during the seek');
  // Margins for a loaded 2-core machine; bench/web_figures.js measures the figures.
  assert.ok(after.longest < 500, `a frame of the page waited ${after.longest} ms`);
  assert.ok(landedMs < 3000, `the seek took ${landedMs} ms`);
  const linked = Number(after.hash.replace(/^#t=/, ''));
  assert.ok(Math.abs(linked - after.start) < 0.02, `address ${after.hash}, scene 4 at ${after.start}`);
  assert.deepEqual(problems, []);
  await page.close();
});

test('after the page\'s thread is held for 3.5 s the music plays again, and the closing line is the native one', async () => {
  const { page, problems } = await openPage();
  const notes = [];
  page.on('console', (message) => { if (/audio output/.test(message.text())) notes.push(message.text()); });
  await clickToStart(page);
  await page.waitForFunction(() => window.kelvas5.heardSeconds > 1, null, { timeout: 30000 });
  await page.evaluate(() => { const end = performance.now() + 3500; while (performance.now() < end); });
  const held = await page.evaluate(() => window.kelvas5.heardSeconds);
  await page.waitForFunction((t) => window.kelvas5.heardSeconds > t + 1 &&
                             window.kelvas5.audioState === 'running', held, { timeout: 30000 });
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.kelvas5.state === 'ended', null, { timeout: 30000 });
  assert.equal(await page.evaluate(() => window.kelvas5.closingLine), native.escape);
  assert.equal(await page.locator('#closing').textContent(), native.escape);
  assert.ok(notes.length <= 1, notes.join('\n'));
  assert.deepEqual(problems, []);
  await page.close();
});

test('after the end Escape, F and clicks leave it ended; Enter and "Play again" play again', async () => {
  const { page, problems } = await openPage();
  await clickToStart(page);
  await page.waitForFunction(() => window.kelvas5.demoSeconds > 0.5, null, { timeout: 30000 });
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.kelvas5.canPlayAgain, null, { timeout: 30000 });
  // Announced, in the demo's language.
  await page.waitForFunction((line) => document.getElementById('announce').textContent === line,
                             native.escape, { timeout: 10000 });
  assert.equal(await page.locator('#closing span').first().getAttribute('lang'), 'fi');
  for (const key of ['Escape', 'f', 'Escape', 'x']) await page.keyboard.press(key);
  await page.mouse.click(20, 20);
  assert.equal(await page.evaluate(() => window.kelvas5.state), 'ended');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.kelvas5.state === 'playing', null, { timeout: 10000 });
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.kelvas5.canPlayAgain, null, { timeout: 30000 });
  await page.getByRole('button', { name: 'Play again' }).click();
  await page.waitForFunction(() => window.kelvas5.state === 'playing', null, { timeout: 10000 });
  assert.deepEqual(problems, []);
  await page.close();
});

test('on a phone: tap to start, tap for the controls, pause, the seek bar to half, mute', async () => {
  const phone = await launchChromium(path.join(work, 'phone'), { width: 390, height: 844 },
                                     { hasTouch: true, isMobile: true });
  try {
    const page = await phone.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(`exception: ${error.message}`));
    await page.goto(origin + '/');
    await page.waitForFunction(() => window.kelvas5 && window.kelvas5.state === 'ready', null,
                               { timeout: 60000 });
    assert.match(await page.locator('#gate-line').textContent(), /^Tap to play/);
    assert.ok(await page.locator('#flashes').isVisible());
    assert.equal(await page.locator('#keys').isVisible(), false);
    await page.touchscreen.tap(195, 422);
    await page.waitForFunction(() => window.kelvas5.demoSeconds > 0.5 && window.kelvas5.timeline,
                               null, { timeout: 30000 });
    // The controls go after a few idle seconds; a tap brings them back.
    await page.waitForFunction(() => !window.kelvas5.controlsShown, null, { timeout: 30000 });
    await page.touchscreen.tap(195, 300);
    await page.waitForFunction(() => window.kelvas5.controlsShown, null, { timeout: 10000 });
    for (const control of await page.locator('#controls button, #controls input').all()) {
      assert.ok(await control.getAttribute('aria-label'), await control.evaluate((e) => e.outerHTML));
    }
    await page.locator('#play').tap();
    await page.waitForFunction(() => window.kelvas5.paused &&
                               document.getElementById('play').getAttribute('aria-label') === 'Play',
                               null, { timeout: 10000 });
    const half = await page.evaluate(() => window.kelvas5.timeline.length / 2);
    await page.locator('#seek').fill(String(half));
    await page.waitForFunction((t) => !window.kelvas5.seeking && Math.abs(window.kelvas5.demoSeconds - t) < 0.1,
                               half, { timeout: 30000 });
    assert.equal(await page.evaluate(() => window.kelvas5.paused), true);
    await page.locator('#mute').tap();
    assert.equal(await page.evaluate(() => window.kelvas5.muted), true);
    assert.equal(await page.locator('#mute').getAttribute('aria-pressed'), 'true');
    assert.deepEqual(problems, []);
  } finally {
    await phone.close();
  }
});

test('once visited, the page loads and plays with its server stopped', async () => {
  const own = await serveSite(siteDir);
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${own.address().port}/`);
  await page.waitForFunction(() => window.kelvas5.state === 'ready', null, { timeout: 60000 });
  // Controlling the page once its cache holds every file.
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 30000 });
  await new Promise((resolve) => { own.close(resolve); own.closeAllConnections(); });
  await page.reload();
  await page.waitForFunction(() => window.kelvas5 && window.kelvas5.state === 'ready', null,
                             { timeout: 60000 });
  await clickToStart(page);
  await page.waitForFunction(() => window.kelvas5.demoSeconds > 1, null, { timeout: 30000 });
  await page.close();
});
// A seek throws the program back to its start from inside a wait the page had resumed: while
// playing (in a delay) and while paused (in the pause's hold), and the run goes on from there.
test('seeks from a resumed wait land at the scene asked for, playing and paused', async () => {
  const { page, problems } = await openPage();
  await clickToStart(page);
  await page.waitForFunction(() => window.kelvas5.demoSeconds > 1, null, { timeout: 30000 });
  await page.keyboard.press('3');
  await page.waitForFunction((t) => window.kelvas5.scene === 3 && window.kelvas5.demoSeconds > t,
                             native.sceneStart.get(3), { timeout: 30000 });
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.kelvas5.paused, null, { timeout: 10000 });
  await page.keyboard.press('2');
  // Paused, the seek holds at the scene's first refresh.
  await page.waitForFunction(() => window.kelvas5.scene === 2, null, { timeout: 30000 });
  const held = await page.evaluate(() => window.kelvas5.demoSeconds);
  const start = native.sceneStart.get(2);
  assert.ok(Math.abs(held - start) < 2 / REFRESH_HZ, `held at ${held} s, scene 2 at ${start} s`);
  assert.equal(await page.evaluate(() => window.kelvas5.state), 'playing');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.kelvas5.state === 'ended', null, { timeout: 30000 });
  assert.equal(await page.evaluate(() => window.kelvas5.closingLine), native.escape);
  assert.deepEqual(problems, []);
  await page.close();
});

// A browser with no audio output at all: the demo keeps its time on the silent device, which
// needs no thread, and ends as ever.
test('without an audio context the demo plays on the silent device and ends with its line', async () => {
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() !== 'error' && message.type() !== 'warning') return;
    // The one line the program prints for it, as the desktop does.
    if (/no audio output .*; playing without sound/.test(message.text())) return;
    problems.push(`${message.type()}: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`exception: ${error.message}`));
  await page.addInitScript(() => {
    window.AudioContext = function () { throw new Error('no audio here'); };
    window.webkitAudioContext = undefined;
  });
  await page.goto(origin + '/');
  await page.waitForFunction(() => window.kelvas5 && window.kelvas5.state === 'ready', null,
                             { timeout: 60000 });
  await clickToStart(page);
  await page.waitForFunction(() => window.kelvas5.demoSeconds > 2, null, { timeout: 30000 });
  const counts = await page.evaluate(() => ({
    latched: window.kelvas5.latchedRefreshes, missed: window.kelvas5.missedRefreshes }));
  assert.ok(counts.latched > 100, JSON.stringify(counts));
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.kelvas5.state === 'ended', null, { timeout: 30000 });
  assert.equal(await page.evaluate(() => window.kelvas5.closingLine), native.escape);
  assert.deepEqual(problems, []);
  await page.close();
});
