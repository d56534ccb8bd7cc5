// The page around the demo, a player for mouse, touch, keyboard and screen readers: starts it
// on a tap, click or key (sound needs a gesture), at a link's moment where one is given (#t=40,
// ?t=40, #scene3, as `--start-at` takes them); draws the latched refreshes on
// requestAnimationFrame with the desktop's sharp scaling; plays the mix through an AudioWorklet
// and remakes the output when the browser stops it; passes keys as scan codes (the viewer's
// keys excepted); offers on-screen controls, media keys and the lock screen's, shows the closing
// line, takes dropped data files, works offline once visited, and offers window.kelvas5 to tests.
'use strict';

(() => {
  const DATA_FILES = ['epilli.zr7', 'sulvake.zr7', 'kroop.zr7', 'tarpo.zr7', 'mirvel.zr7',
                      'gaggu.zr7'];
  const SCENE_NAMES = ['Title', 'Credits', 'Rotozoom', 'Palette wave', 'Closing texts'];
  const RATE = 44100;
  const VOLUME_STEP_DB = 3;
  const VOLUME_FLOOR_DB = -60;
  const VOLUME_RAMP_S = 0.005;  // every volume change glides over 5 ms, so it does not click
  // A run on the virtual clock (a seek's, a link's start) gives the page back this often, so no
  // frame of the page waits long; the survey of the timeline, running beside a start, more often.
  const SLICE_MS = 40;
  const SURVEY_SLICE_MS = 8;
  const CONTROLS_IDLE_MS = 3000;
  const DOUBLE_TAP_MS = 300;
  // The program's lines about the audio output going and coming back: the console's, not the
  // closing line's.
  const AUDIO_NOTE = /^kelvas5: (audio output|no audio output)/;

  const $ = (id) => document.getElementById(id);
  const screen = $('screen');
  const text = $('text');
  const closing = $('closing');
  const again = $('again');
  const gate = $('gate');
  const gateLine = $('gate-line');
  const help = $('help');
  const helpStatus = $('help-status');
  const controls = $('controls');
  const playButton = $('play');
  const seekBar = $('seek');
  const marks = $('marks');
  const timeLabel = $('time');
  const muteButton = $('mute');
  const volumeSlider = $('volume');
  const loopButton = $('loop');
  const shareButton = $('share');
  const helpButton = $('help-button');
  const fullscreenButton = $('fullscreen');
  const announce = $('announce');

  const touch = navigator.maxTouchPoints > 0 || matchMedia('(pointer: coarse)').matches;
  const touchOnly = touch && !matchMedia('(any-pointer: fine)').matches;
  if (touchOnly) document.documentElement.classList.add('touch');

  const api = {
    state: 'loading',
    closingLine: '',
    underruns: 0,
    missed: 0,
    // Emulated refreshes with no frame latched while the picture was open.
    get missedRefreshes() {
      const host = playing();
      if (host) this.missed = host.module._k5_missed_refreshes();
      return this.missed;
    },
    latched: 0,
    // Emulated refreshes latched while the picture was open.
    get latchedRefreshes() {
      const host = playing();
      if (host) this.latched = host.module._k5_latched_refreshes();
      return this.latched;
    },
    firstFrameMs: null,
    // The demo's time first shown past its start: a link's or --start-at's moment.
    firstShownSeconds: null,
    // Seconds of the output stream heard so far (silence before the music included).
    get heardSeconds() {
      const host = playing();
      return host && host.audio && host.audio.context ? host.heardFrames() / RATE : 0;
    },
    audioState: 'none',
    audioContexts: 0,  // made in this page: a new one after the browser closed one
    renderFrame: (n) => captures.renderFrame(n),
    // The viewer's: the transport's state while playing, and the page's volume.
    get paused() { return transport((m) => m._k5_paused() !== 0, false); },
    get looping() { return transport((m) => m._k5_looping() !== 0, false); },
    get demoSeconds() { return transport((m) => m._k5_demo_seconds(), 0); },
    get scene() { return transport((m) => m._k5_current_scene(), 0); },
    get seeking() { return transport((m) => m._k5_seeking() !== 0, false); },
    volumeDb: 0,
    muted: false,
    get helpShown() { return !help.hidden; },
    // After the end: a new run is ready for "Play again".
    get canPlayAgain() { return this.state === 'ended' && live !== null; },
    get controlsShown() { return !controls.hidden && !controls.classList.contains('idle'); },
    // From the survey run: when each scene begins and when the demo ends, in its own seconds.
    timeline: null,
  };
  window.kelvas5 = api;

  let wasmModule = null;           // compiled once, instantiated per run
  let dataSet = new Map();          // name -> Uint8Array: the default set, or what was dropped
  let live = null;                  // the instance that is ready or playing
  const playing = () => (api.state === 'playing' ? live : null);
  const transport = (read, otherwise) => {
    const host = playing();
    return host ? read(host.module) : otherwise;
  };

  function instantiate(host) {
    return createKelvas5({
      k5host: host,
      print: (line) => host.print(line),
      printErr: (line) => host.printErr(line),
      instantiateWasm(imports, done) {
        WebAssembly.instantiate(wasmModule, imports).then((instance) => done(instance, wasmModule));
        return {};
      },
    }).then((module) => {
      for (const [name, bytes] of dataSet) module.FS.writeFile('/' + name, bytes);
      return module;
    });
  }

  // The page's thread back for a moment: a task of its own, so input and drawing come first.
  const yieldChannel = new MessageChannel();
  const yieldQueue = [];
  yieldChannel.port1.onmessage = () => { const resume = yieldQueue.shift(); if (resume) resume(); };
  function yieldToPage() {
    return new Promise((resolve) => {
      yieldQueue.push(resolve);
      yieldChannel.port2.postMessage(0);
    });
  }

  // --- Set-1 scan codes by KeyboardEvent.code; extended keys are sent after E0h.
  const SCAN = {
    Escape: 0x01, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06,
    Digit6: 0x07, Digit7: 0x08, Digit8: 0x09, Digit9: 0x0a, Digit0: 0x0b, Minus: 0x0c,
    Equal: 0x0d, Backspace: 0x0e, Tab: 0x0f, KeyQ: 0x10, KeyW: 0x11, KeyE: 0x12, KeyR: 0x13,
    KeyT: 0x14, KeyY: 0x15, KeyU: 0x16, KeyI: 0x17, KeyO: 0x18, KeyP: 0x19, BracketLeft: 0x1a,
    BracketRight: 0x1b, Enter: 0x1c, ControlLeft: 0x1d, KeyA: 0x1e, KeyS: 0x1f, KeyD: 0x20,
    KeyF: 0x21, KeyG: 0x22, KeyH: 0x23, KeyJ: 0x24, KeyK: 0x25, KeyL: 0x26, Semicolon: 0x27,
    Quote: 0x28, Backquote: 0x29, ShiftLeft: 0x2a, Backslash: 0x2b, KeyZ: 0x2c, KeyX: 0x2d,
    KeyC: 0x2e, KeyV: 0x2f, KeyB: 0x30, KeyN: 0x31, KeyM: 0x32, Comma: 0x33, Period: 0x34,
    Slash: 0x35, ShiftRight: 0x36, NumpadMultiply: 0x37, AltLeft: 0x38, Space: 0x39,
    CapsLock: 0x3a, F1: 0x3b, F2: 0x3c, F3: 0x3d, F4: 0x3e, F5: 0x3f, F6: 0x40, F7: 0x41,
    F8: 0x42, F9: 0x43, F10: 0x44, NumLock: 0x45, ScrollLock: 0x46, Numpad7: 0x47,
    Numpad8: 0x48, Numpad9: 0x49, NumpadSubtract: 0x4a, Numpad4: 0x4b, Numpad5: 0x4c,
    Numpad6: 0x4d, NumpadAdd: 0x4e, Numpad1: 0x4f, Numpad2: 0x50, Numpad3: 0x51, Numpad0: 0x52,
    NumpadDecimal: 0x53, F11: 0x57, F12: 0x58,
  };
  const EXTENDED = {
    NumpadEnter: 0x1c, ControlRight: 0x1d, NumpadDivide: 0x35, AltRight: 0x38, Home: 0x47,
    ArrowUp: 0x48, PageUp: 0x49, ArrowLeft: 0x4b, ArrowRight: 0x4d, End: 0x4f, ArrowDown: 0x50,
    PageDown: 0x51, Insert: 0x52, Delete: 0x53,
  };

  // --- The picture: whole-factor nearest enlargement, then linear into the 4:3 letterbox, as
  // the desktop's window does.
  const frame = document.createElement('canvas');
  frame.width = 320;
  frame.height = 200;
  const frameContext = frame.getContext('2d');
  const frameImage = frameContext.createImageData(320, 200);
  const enlarged = document.createElement('canvas');
  const enlargedContext = enlarged.getContext('2d');
  const screenContext = screen.getContext('2d', { alpha: false });
  let layout = null;
  let pictureOpen = false;

  // The desktop's own layout (window_layout.cpp), from the program.
  function computeLayout(w, h) {
    const module = live ? live.module : null;
    if (!module) return { x: 0, y: 0, w, h, fx: 1, fy: 1 };
    const at = module._k5_picture_layout(w, h) >> 2;
    const [x, y, dw, dh, fx, fy] = module.HEAP32.subarray(at, at + 6);
    return { x, y, w: dw, h: dh, fx, fy };
  }

  function resize() {
    const ratio = window.devicePixelRatio || 1;
    screen.width = Math.max(1, Math.round(window.innerWidth * ratio));
    screen.height = Math.max(1, Math.round(window.innerHeight * ratio));
    layout = computeLayout(screen.width, screen.height);
    enlarged.width = 320 * layout.fx;
    enlarged.height = 200 * layout.fy;
    present();
  }

  function present() {
    screenContext.fillStyle = '#000';
    screenContext.fillRect(0, 0, screen.width, screen.height);
    if (!pictureOpen) return;
    enlargedContext.imageSmoothingEnabled = false;
    enlargedContext.drawImage(frame, 0, 0, enlarged.width, enlarged.height);
    screenContext.imageSmoothingEnabled = true;
    screenContext.imageSmoothingQuality = 'low';  // bilinear
    screenContext.drawImage(enlarged, layout.x, layout.y, layout.w, layout.h);
  }

  // --- The live run's host: the page's side of what the program asks (page.h).
  class LiveHost {
    constructor() {
      this.lines = [];
      this.report = [];
      this.module = null;
      this.wait = null;        // {deadline, resolve}: the program is waiting for the clock
      this.audio = null;       // {context, node, ready, gain}
      this.handed = 0;         // stream frames posted to the worklet
      this.anchor = null;      // {played, at}: stream frame `played` rendered at context frame `at`
      this.connected = false;
      this.lost = false;
      this.startedAt = 0;
      this.underrunsBefore = 0;  // counted by the contexts before this one
    }

    print(line) { this.lines.push(line); }
    printErr(line) {
      if (AUDIO_NOTE.test(line)) console.log(line);
      else this.report.push(line);
    }

    yieldToPage() { return yieldToPage(); }

    waitUntil(deadline) {
      return new Promise((resolve) => {
        const ms = deadline - performance.now();
        if (ms <= 0) { resolve(); return; }
        const wait = { deadline, resolve, timer: 0 };
        wait.timer = setTimeout(() => this.endWait(wait), ms);
        this.wait = wait;
      });
    }

    endWait(wait) {
      if (this.wait !== wait) return;
      clearTimeout(wait.timer);
      this.wait = null;
      wait.resolve();
    }

    showPicture(open) {
      pictureOpen = open;
      present();
    }

    // Made in the gesture (sound may start only then); the worklet joins when its module loads.
    // After the browser closed it (a long stall, a lost device) the program opens the output
    // again and a new one is made: a page once tapped may start sound without another tap.
    startAudio() {
      this.handed = 0;
      this.anchor = null;
      this.connected = false;
      this.lost = false;
      let context;
      try {
        context = new AudioContext({ sampleRate: RATE, latencyHint: 'interactive' });
      } catch (failure) {
        this.audio = { ready: Promise.resolve(false) };
        return;
      }
      api.audioContexts++;
      context.resume().catch(() => {});
      // A context the browser suspended (another app took the device, a phone call) is resumed.
      context.onstatechange = () => {
        if (context.state !== 'running' && context.state !== 'closed' && this.audio &&
            this.audio.context === context) context.resume().catch(() => {});
      };
      const ready = context.audioWorklet.addModule('audio-worklet.js').then(() => {
        const node = new AudioWorkletNode(context, 'kelvas5-output', {
          numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
        });
        node.port.onmessage = (event) => this.onWorklet(event.data);
        node.onprocessorerror = () => { this.lost = true; };
        this.audio.node = node;
        return true;
      }, () => false);
      // The viewer's volume: a gain after the worklet, so the mix itself is untouched.
      const gain = context.createGain();
      gain.gain.value = volumeGain();
      gain.connect(context.destination);
      this.audio = { context, node: null, ready, gain };
    }

    resumeAudio() {
      const context = this.audio && this.audio.context;
      if (context && context.state === 'suspended') context.resume().catch(() => {});
    }

    setVolume() {
      if (!this.audio || !this.audio.gain) return;
      const param = this.audio.gain.gain;
      const now = this.audio.context.currentTime;
      param.cancelScheduledValues(now);
      param.setValueAtTime(param.value, now);
      param.linearRampToValueAtTime(volumeGain(), now + VOLUME_RAMP_S);
    }

    openAudio() {
      if (!this.audio || !this.audio.context || this.audio.context.state === 'closed') {
        this.startAudio();
      }
      return this.audio.ready;
    }

    onWorklet(report) {
      this.anchor = report;
      api.underruns = this.underrunsBefore + report.underruns;
      this.pump();
      // A hidden tab slows timers to a crawl; the worklet's reports keep the program's clock.
      if (this.wait && performance.now() >= this.wait.deadline) this.endWait(this.wait);
    }

    pump() {
      if (this.module && api.state === 'playing') this.module._k5_pump_audio();
    }

    queueAudio(stereo) {
      const frames = stereo.length / 2;
      const left = new Float32Array(frames);
      const right = new Float32Array(frames);
      for (let i = 0; i < frames; i++) {
        left[i] = stereo[2 * i] / 32768;
        right[i] = stereo[2 * i + 1] / 32768;
      }
      this.audio.node.port.postMessage([left, right], [left.buffer, right.buffer]);
      this.handed += frames;
      // Connected once about the queue's depth is there, so the start is not silence.
      if (!this.connected && this.handed >= RATE / 10) {
        this.audio.node.connect(this.audio.gain);
        this.connected = true;
      }
    }

    // The stream frame the listener hears now: the worklet's last report places a stream
    // frame on the context's clock, and the output timestamp says which context moment
    // comes out of the speakers now (latency included).
    heardFrames() {
      if (!this.anchor) return 0;
      const context = this.audio.context;
      const stamp = context.getOutputTimestamp();
      let seconds;
      if (stamp.performanceTime > 0) {
        seconds = stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000;
      } else {
        seconds = context.currentTime - (context.outputLatency || context.baseLatency || 0);
      }
      const heard = this.anchor.played + (seconds * context.sampleRate - this.anchor.at);
      return Math.max(0, Math.min(this.handed, heard));
    }

    unheardFrames() { return this.handed - this.heardFrames(); }

    // Frames the worklet holds and has not rendered yet: what the queue's depth is kept on.
    queuedFrames() {
      if (!this.anchor) return this.handed;
      const rendered = this.anchor.played +
        (this.audio.context.currentTime * this.audio.context.sampleRate - this.anchor.at);
      return this.handed - Math.max(0, Math.min(this.handed, rendered));
    }

    closeAudio() {
      if (!this.audio || !this.audio.context || this.audio.context.state === 'closed') return;
      // The new context's worklet counts from 0: the page's count goes on from this one's.
      this.underrunsBefore = api.underruns;
      if (this.audio.node) this.audio.node.port.postMessage('end');
      this.audio.context.close();
      api.audioState = 'closed';
    }

    audioLost() { return this.lost || !this.audio.context || this.audio.context.state === 'closed'; }

    deliverFrame() { throw new Error('a live run captures no frames'); }
  }

  // --- Moments: links, the clock's text, the scenes.
  // A link's moment: #t=SECONDS or ?t=SECONDS (0 to a day), #sceneN (1 to 5); null for none.
  function linkMoment() {
    const hash = location.hash.slice(1);
    const scene = /^scene([1-5])$/.exec(hash);
    if (scene) return { scene: Number(scene[1]), seconds: 0 };
    const t = new URLSearchParams(hash).get('t') ?? new URLSearchParams(location.search).get('t');
    if (t === null || !/^[0-9]+(\.[0-9]*)?$/.test(t)) return null;
    const seconds = Number(t);
    return seconds <= 86400 ? { scene: 0, seconds } : null;
  }

  // The address of the moment shown: the start of its refresh, rounded up to the millisecond so
  // that a link to it starts at that very refresh.
  function momentAddress(seconds) {
    const url = new URL(location.href);
    url.search = '';
    url.hash = seconds > 0 ? 't=' + (Math.ceil(seconds * 1000) / 1000) : '';
    return url.href.replace(/#$/, '');
  }

  function clock(seconds) {
    const t = Math.max(0, Math.floor(seconds));
    return Math.floor(t / 60) + ':' + String(t % 60).padStart(2, '0');
  }

  function sceneAt(seconds) {
    let scene = 0;
    if (api.timeline) api.timeline.scenes.forEach((start, i) => { if (start >= 0 && seconds >= start) scene = i + 1; });
    return scene;
  }

  function say(line) {
    announce.textContent = '';
    // A change of the text is what a screen reader announces.
    requestAnimationFrame(() => { announce.textContent = line; });
  }

  // --- The run.
  function setGate(line, enabled) {
    gateLine.textContent = line;
    gate.disabled = !enabled;
    gate.hidden = false;
    text.hidden = true;
    if (enabled) gate.focus({ preventScroll: true });
  }

  function startLine() {
    const moment = linkMoment();
    const at = !moment ? '' : moment.scene ? ' from scene ' + moment.scene :
      moment.seconds > 0 ? ' from ' + clock(moment.seconds) : '';
    const how = touchOnly ? 'Tap' : touch ? 'Tap, click or press a key' : 'Click or press a key';
    return how + ' to play' + at;
  }

  // A fresh instance for every run: the demo's state is that of a process started anew.
  async function prepare(after) {
    const host = new LiveHost();
    host.module = await instantiate(host);
    live = host;
    resize();
    if (after === 'ended') return;
    api.state = 'ready';
    setGate(startLine(), true);
  }

  function start(fromLink) {
    if (api.state === 'playing' || api.state === 'loading' || !live) return;
    const host = live;
    api.state = 'playing';
    api.closingLine = '';
    api.firstFrameMs = null;
    api.firstShownSeconds = null;
    api.underruns = 0;
    gate.hidden = true;
    text.hidden = true;
    again.hidden = true;
    closing.textContent = '';
    host.startedAt = performance.now();
    if (!host.audio) host.startAudio();
    else host.resumeAudio();
    const moment = fromLink ? linkMoment() : null;
    if (!fromLink) history.replaceState(null, '', momentAddress(0));
    host.module._k5_start_at(moment ? moment.seconds : 0, moment ? moment.scene : 0);
    host.module._k5_slice_ms(SLICE_MS);
    showControls();
    mediaSessionStarts();
    requestAnimationFrame(draw);
    host.module.ccall('k5_run', 'number', ['number'], [-1], { async: true })
      .then(() => finish(host), (failure) => {
        host.report.push('kelvas5: internal error: ' + failure);
        finish(host);
      });
  }

  function finish(host) {
    host.closeAudio();
    api.missed = host.module._k5_missed_refreshes();
    api.latched = host.module._k5_latched_refreshes();
    pictureOpen = false;
    present();
    // The console's lines are the demo's own, in Finnish; the report is the program's.
    api.closingLine = host.lines.concat(host.report).join('\n').trim();
    closing.textContent = '';
    for (const [lines, lang] of [[host.lines, 'fi'], [host.report, 'en']]) {
      const part = lines.join('\n').trim();
      if (!part) continue;
      if (closing.childNodes.length) closing.append('\n');
      const span = document.createElement('span');
      span.lang = lang;
      span.textContent = part;
      closing.append(span);
    }
    api.state = 'ended';
    text.hidden = false;
    again.hidden = false;
    controls.hidden = true;
    help.hidden = true;
    live = null;
    viewerHeld.clear();
    clearTimeout(tapTimer);
    say(api.closingLine);
    again.focus({ preventScroll: true });
    if ('mediaSession' in navigator) navigator.mediaSession.playbackState = 'none';
    // Another run, from the start, on "Play again".
    prepare('ended');
  }

  async function playAgain() {
    if (api.state !== 'ended') return;
    await waitFor(() => live !== null);
    if (api.state === 'ended') start(false);
  }

  // The help panel's status line: the demo's time, its scene and the viewer's settings.
  function showHelpStatus() {
    if (help.hidden) return;
    const volume = api.muted ? 'muted' : api.volumeDb + ' dB';
    helpStatus.textContent = clock(api.demoSeconds) + '   scene ' + api.scene + '   ' +
        (api.paused ? 'paused' : 'playing') + '   loop ' + (api.looping ? 'on' : 'off') + '   ' +
        volume;
  }

  let wasSeeking = false;
  let seekDragging = false;

  function draw() {
    const host = live;
    if (!host || api.state !== 'playing') return;
    showHelpStatus();
    const pointer = host.module._k5_latched_frame();
    if (pointer !== 0) {
      frameImage.data.set(host.module.HEAPU8.subarray(pointer, pointer + 256000));
      frameContext.putImageData(frameImage, 0, 0);
      present();
      if (pictureOpen && api.firstFrameMs === null) {
        api.firstFrameMs = performance.now() - host.startedAt;
      }
    }
    if (api.firstShownSeconds === null && api.demoSeconds > 0) api.firstShownSeconds = api.demoSeconds;
    if (host.audio && host.audio.context) api.audioState = host.audio.context.state;
    // A seek landed: the address shows its moment.
    const seeking = api.seeking;
    if (wasSeeking && !seeking) history.replaceState(null, '', momentAddress(api.demoSeconds));
    wasSeeking = seeking;
    showTransport();
    requestAnimationFrame(draw);
  }

  // --- The controls: shown on a tap, a move of the mouse or a key, gone after a few idle
  // seconds (not while paused, hovered or holding the focus).
  let idleTimer = 0;
  let pointerOverControls = false;

  function showControls() {
    if (api.state !== 'playing') return;
    controls.hidden = false;
    controls.classList.remove('idle');
    screen.style.cursor = '';
    clearTimeout(idleTimer);
    idleTimer = setTimeout(hideControlsWhenIdle, CONTROLS_IDLE_MS);
  }

  function hideControlsWhenIdle() {
    if (api.state !== 'playing') return;
    if (api.paused || pointerOverControls || seekDragging ||
        (controls.contains(document.activeElement) && document.activeElement.matches(':focus-visible'))) {
      idleTimer = setTimeout(hideControlsWhenIdle, CONTROLS_IDLE_MS);
      return;
    }
    controls.classList.add('idle');
    screen.style.cursor = 'none';
  }

  let shownTransport = '';
  function showTransport() {
    const seconds = api.demoSeconds;
    const paused = api.paused;
    const looping = api.looping;
    const length = api.timeline ? api.timeline.length : 0;
    const state = [Math.floor(seconds * 4), paused, looping, api.muted, api.volumeDb, length,
                   !help.hidden].join();
    if (state === shownTransport) return;
    shownTransport = state;
    playButton.classList.toggle('paused', paused);
    playButton.setAttribute('aria-label', paused ? 'Play' : 'Pause');
    playButton.title = paused ? 'Play (Space)' : 'Pause (Space)';
    loopButton.setAttribute('aria-pressed', String(looping));
    helpButton.setAttribute('aria-pressed', String(!help.hidden));
    muteButton.setAttribute('aria-pressed', String(api.muted));
    muteButton.setAttribute('aria-label', api.muted ? 'Unmute' : 'Mute');
    volumeSlider.value = String(api.volumeDb);
    volumeSlider.setAttribute('aria-valuetext', api.muted ? 'muted' : api.volumeDb + ' dB');
    timeLabel.textContent = clock(seconds) + (length ? ' / ' + clock(length) : '');
    if (!seekDragging) {
      seekBar.value = String(Math.min(seconds, Number(seekBar.max)));
      describeSeek(seconds);
    }
    if (paused) showControls();
    mediaSessionPosition(seconds, paused);
  }

  function describeSeek(seconds) {
    const scene = sceneAt(seconds);
    const length = api.timeline ? api.timeline.length : 0;
    seekBar.setAttribute('aria-valuetext', clock(seconds) + (length ? ' of ' + clock(length) : '') +
                         (scene ? ', scene ' + scene + ': ' + SCENE_NAMES[scene - 1] : ''));
  }

  function showTimeline() {
    const { scenes, length } = api.timeline;
    seekBar.max = String(length);
    seekBar.disabled = false;
    marks.textContent = '';
    scenes.forEach((startSeconds, i) => {
      if (startSeconds < 0) return;
      const mark = document.createElement('button');
      mark.type = 'button';
      mark.style.left = (100 * startSeconds / length) + '%';
      mark.title = 'Scene ' + (i + 1) + ': ' + SCENE_NAMES[i];
      mark.setAttribute('aria-label', mark.title);
      mark.addEventListener('click', () => perform(['scene', i + 1]));
      marks.append(mark);
    });
    shownTransport = '';
  }

  function onControl(element, handler) {
    element.addEventListener('click', (event) => {
      event.stopPropagation();
      handler();
      showControls();
    });
  }
  onControl(playButton, () => perform(['pause']));
  onControl(muteButton, () => perform(['mute']));
  onControl(loopButton, () => perform(['loop']));
  onControl(helpButton, () => perform(['help']));
  onControl(fullscreenButton, toggleFullscreen);
  onControl(shareButton, share);
  seekBar.addEventListener('input', () => {
    seekDragging = true;
    const seconds = Number(seekBar.value);
    timeLabel.textContent = clock(seconds) + (api.timeline ? ' / ' + clock(api.timeline.length) : '');
    describeSeek(seconds);
    showControls();
  });
  seekBar.addEventListener('change', () => {
    seekDragging = false;
    if (api.state === 'playing') live.module._k5_seek_to(Number(seekBar.value));
    shownTransport = '';
  });
  volumeSlider.addEventListener('input', () => {
    api.volumeDb = Number(volumeSlider.value);
    api.muted = false;
    if (live) live.setVolume();
    shownTransport = '';
    showControls();
  });
  controls.addEventListener('pointerenter', () => { pointerOverControls = true; });
  controls.addEventListener('pointerleave', () => { pointerOverControls = false; });
  controls.addEventListener('focusin', showControls);
  // A control pressed with a pointer gives the keyboard back to the demo's and viewer's keys.
  controls.addEventListener('pointerup', (event) => {
    if (event.target.closest('button')) setTimeout(() => document.activeElement.blur(), 0);
  });

  async function share() {
    const url = momentAddress(api.demoSeconds);
    try {
      await navigator.clipboard.writeText(url);
      say('Link to ' + clock(api.demoSeconds) + ' copied');
    } catch (failure) {
      window.prompt('A link to this moment', url);
    }
  }

  // The picture: a tap shows the controls, a tap while they show pauses or resumes, a double
  // tap or click toggles fullscreen.
  let lastTapAt = -Infinity;
  let tapTimer = 0;
  let pointerKind = 'mouse';
  screen.addEventListener('pointerdown', (event) => { pointerKind = event.pointerType; });
  screen.addEventListener('click', () => {
    if (api.state !== 'playing') return;
    const now = performance.now();
    const wasShown = api.controlsShown;
    showControls();
    if (now - lastTapAt < DOUBLE_TAP_MS) {
      clearTimeout(tapTimer);
      lastTapAt = -Infinity;
      toggleFullscreen();
      return;
    }
    lastTapAt = now;
    if (pointerKind !== 'mouse' && !wasShown) return;
    clearTimeout(tapTimer);
    tapTimer = setTimeout(() => perform(['pause']), DOUBLE_TAP_MS);
  });
  document.addEventListener('pointermove', (event) => {
    if (event.pointerType === 'mouse') showControls();
  });

  // --- Media keys and the lock screen.
  let mediaPosition = '';
  function mediaSessionStarts() {
    if (!('mediaSession' in navigator)) return;
    const session = navigator.mediaSession;
    session.metadata = new MediaMetadata({
      title: 'kelvas5', artist: 'VUR', album: 'VUR Kelvas 5',
      artwork: [{ src: new URL('icon.svg', location.href).href, sizes: '512x512', type: 'image/svg+xml' }],
    });
    const handlers = {
      play: () => api.paused && perform(['pause']),
      pause: () => !api.paused && perform(['pause']),
      seekbackward: (details) => perform(['seek', -(details.seekOffset || 5)]),
      seekforward: (details) => perform(['seek', details.seekOffset || 5]),
      seekto: (details) => api.state === 'playing' && live.module._k5_seek_to(details.seekTime),
      previoustrack: () => perform(['sceneStep', -1]),
      nexttrack: () => perform(['sceneStep', 1]),
    };
    for (const [action, handler] of Object.entries(handlers)) {
      try { session.setActionHandler(action, handler); } catch (unsupported) { /* older browsers */ }
    }
    mediaPosition = '';
  }

  function mediaSessionPosition(seconds, paused) {
    if (!('mediaSession' in navigator)) return;
    navigator.mediaSession.playbackState = paused ? 'paused' : 'playing';
    const length = api.timeline ? api.timeline.length : 0;
    const key = Math.floor(seconds) + ' ' + length;
    if (!length || key === mediaPosition || !navigator.mediaSession.setPositionState) return;
    mediaPosition = key;
    navigator.mediaSession.setPositionState({
      duration: length, position: Math.min(seconds, length), playbackRate: 1 });
  }

  // --- The viewer's keys, as in the desktop's window: keys by place (arrows, digits) by code,
  // keys by name (M, L, + and -) by the layout's key. They never reach the demo; with Ctrl,
  // Alt or Meta held they are the browser's (Ctrl+- zooms).
  const VIEWER_BY_CODE = {
    Space: ['pause'], ArrowLeft: ['seek', -5], ArrowRight: ['seek', 5],
    PageUp: ['sceneStep', -1], PageDown: ['sceneStep', 1], Home: ['restart'],
    NumpadAdd: ['volume', 1], NumpadSubtract: ['volume', -1], F1: ['help'],
  };
  for (let n = 1; n <= 5; n++) {
    VIEWER_BY_CODE['Digit' + n] = ['scene', n];
    VIEWER_BY_CODE['Numpad' + n] = ['scene', n];
  }
  const VIEWER_BY_KEY = {
    m: ['mute'], l: ['loop'], '+': ['volume', 1], '=': ['volume', 1], '-': ['volume', -1],
    '_': ['volume', -1], h: ['help'],
  };
  const REPEATS = new Set(['seek', 'volume']);
  const viewerHeld = new Map();  // code -> the action its press took, while held

  function viewerAction(event) {
    if (event.ctrlKey || event.altKey || event.metaKey) return null;
    return VIEWER_BY_CODE[event.code] || VIEWER_BY_KEY[event.key.toLowerCase()] || null;
  }

  function volumeGain() {
    return api.muted ? 0 : Math.pow(10, api.volumeDb / 20);
  }

  function perform([kind, amount]) {
    if (api.state !== 'playing') return;
    const module = live.module;
    switch (kind) {
      case 'pause': module._k5_toggle_pause(); break;
      case 'seek': module._k5_seek_by(amount); break;
      case 'scene': module._k5_seek_to_scene(amount); break;
      case 'sceneStep': module._k5_seek_scene_by(amount); break;
      case 'restart': module._k5_restart(); break;
      case 'loop': module._k5_toggle_looping(); break;
      case 'help':
        help.hidden = !help.hidden;
        showHelpStatus();
        break;
      case 'mute':
        api.muted = !api.muted;
        live.setVolume();
        break;
      case 'volume':
        api.volumeDb = Math.min(0, Math.max(VOLUME_FLOOR_DB, api.volumeDb + amount * VOLUME_STEP_DB));
        live.setVolume();
        break;
    }
    // The controls show the change at once (screen readers read their state).
    shownTransport = '';
    showTransport();
  }

  // True when the event was the viewer's: each release and repeat goes where its press went.
  function viewerKey(event, down) {
    const held = viewerHeld.get(event.code);
    if (!down) {
      viewerHeld.delete(event.code);
      return held !== undefined;
    }
    if (event.repeat || held) {
      if (!held) return false;
      if (REPEATS.has(held[0])) perform(held);
      return true;
    }
    const action = viewerAction(event);
    if (!action) return false;
    viewerHeld.set(event.code, action);
    perform(action);
    return true;
  }

  function key(event, down) {
    if (api.state !== 'playing') return;
    if (viewerKey(event, down)) {
      event.preventDefault();
      return;
    }
    if (event.repeat && down) return;
    const host = live;
    let code = SCAN[event.code];
    let extended = false;
    if (code === undefined) {
      code = EXTENDED[event.code];
      extended = true;
    }
    if (code === undefined) return;
    event.preventDefault();
    if (extended) host.module._k5_key(0xe0);
    host.module._k5_key(down ? code : code | 0x80);
  }

  // In fullscreen the browser would take Escape for itself; the keyboard lock hands a press to
  // the demo (holding it still leaves fullscreen), so Escape ends the demo there too.
  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
      return;
    }
    document.documentElement.requestFullscreen().then(() => {
      if (navigator.keyboard && navigator.keyboard.lock) navigator.keyboard.lock(['Escape']).catch(() => {});
    }, () => {});
  }

  // Keys a focused control takes for itself: a button's Enter and Space, a slider's arrows.
  const BUTTON_KEYS = new Set(['Enter', 'NumpadEnter', 'Space']);
  const SLIDER_KEYS = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End',
                               'PageUp', 'PageDown']);
  const controlKey = (event) => controls.contains(event.target) &&
    (event.target.type === 'range' ? SLIDER_KEYS : BUTTON_KEYS).has(event.code);
  const plain = (event) => !event.ctrlKey && !event.altKey && !event.metaKey;
  const MODIFIERS = /^(Shift|Control|Alt|Meta|OS)/;

  document.addEventListener('keydown', (event) => {
    if (api.state === 'ended') {
      // Ended stays ended: Escape and F only leave fullscreen; Enter and Space play again.
      if ((event.code === 'Escape' || event.code === 'KeyF') && document.fullscreenElement) {
        document.exitFullscreen();
      } else if (event.target === again) {
        return;
      } else if ((event.code === 'Enter' || event.code === 'Space') && plain(event)) {
        event.preventDefault();
        playAgain();
      }
      return;
    }
    if (api.state === 'ready') {
      if (event.code === 'Tab' || MODIFIERS.test(event.key)) return;
      if (event.code === 'KeyF' && plain(event)) toggleFullscreen();
      if (event.target === gate) return;  // the button's own click starts it
      event.preventDefault();
      start(true);
      return;
    }
    if (api.state !== 'playing') return;
    showControls();
    // Tab moves the focus through the controls; a focused control keeps its keys.
    if (event.code === 'Tab') return;
    if (controlKey(event)) return;
    if (event.code === 'KeyF' && plain(event)) {
      toggleFullscreen();
    }
    key(event, true);
  });
  document.addEventListener('keyup', (event) => {
    if (event.code === 'Tab' || (controlKey(event) && !viewerHeld.has(event.code))) return;
    key(event, false);
  });
  gate.addEventListener('click', () => start(true));
  // The audio context is made on the press already: the browser's first one in a page takes
  // tens of milliseconds to make, which would otherwise come after the release, before the
  // first frame. (A touch's press is no gesture yet: its context is resumed on the release.)
  gate.addEventListener('pointerdown', () => {
    if (api.state === 'ready' && live && !live.audio) live.startAudio();
  });
  again.addEventListener('click', (event) => {
    event.stopPropagation();
    playAgain();
  });
  // A context the browser suspended comes back with the next gesture at the latest.
  for (const type of ['pointerdown', 'keydown']) {
    document.addEventListener(type, () => { if (live) live.resumeAudio(); }, true);
  }
  document.addEventListener('visibilitychange', () => { if (live && !document.hidden) live.resumeAudio(); });
  window.addEventListener('resize', resize);

  // --- Dropped data files take the place of the default files of the same name.
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    gate.classList.add('dropping');
  });
  document.addEventListener('dragleave', () => gate.classList.remove('dropping'));
  document.addEventListener('drop', async (event) => {
    event.preventDefault();
    gate.classList.remove('dropping');
    const files = Array.from(event.dataTransfer.files);
    const taken = [];
    const ignored = [];
    for (const file of files) {
      const name = file.name.toLowerCase();
      if (!DATA_FILES.includes(name)) { ignored.push(file.name); continue; }
      dataSet.set(name, new Uint8Array(await file.arrayBuffer()));
      taken.push(name);
    }
    if (live && api.state === 'playing') live.module._k5_exit_request();
    captures.reset();
    if (taken.length === 0) {
      setGate('None of these is one of the demo\'s data files (' + DATA_FILES.join(', ') +
              '): ' + ignored.join(', '), false);
      return;
    }
    await waitFor(() => api.state !== 'playing');
    await prepare();
    setGate('Your ' + taken.join(', ') + (ignored.length ? ' (not used: ' + ignored.join(', ') + ')' : '') +
            ': ' + startLine().toLowerCase(), true);
    survey();
  });

  function waitFor(condition) {
    return new Promise((resolve) => {
      const check = () => (condition() ? resolve() : setTimeout(check, 10));
      check();
    });
  }

  // --- Capture: the virtual clock's frames, as `kelvas5 --record` writes them. One instance
  // runs forward through the refreshes asked for; an earlier one starts a new run.
  const captures = {
    run: null,      // {host, last, ended}
    queue: Promise.resolve(),

    reset() { this.run = null; },

    renderFrame(n) {
      const index = Math.floor(Number(n));
      const result = this.queue.then(() => this.frame(index));
      this.queue = result.catch(() => {});
      return result;
    },

    async frame(index) {
      if (!(index >= 0)) throw new Error('renderFrame needs a refresh index of 0 or more');
      if (!this.run || this.run.ended || index <= this.run.last) {
        this.run = await this.start(index);
      } else {
        this.run.resume(index);
      }
      const rgb = await this.run.next;
      this.run.last = index;
      return rgb;
    },

    async start(first) {
      const run = { last: -1, ended: false, next: null, resume: null };
      let deliver;
      run.next = new Promise((resolve, reject) => { deliver = { resolve, reject }; });
      const host = {
        print() {}, printErr() {},
        deliverFrame(rgb) {
          deliver.resolve(rgb);
          return new Promise((resume) => {
            run.resume = (index) => {
              run.next = new Promise((resolve, reject) => { deliver = { resolve, reject }; });
              resume(index);
            };
          });
        },
      };
      const module = await instantiate(host);
      module.ccall('k5_run', 'number', ['number'], [first], { async: true }).then(() => {
        run.ended = true;
        deliver.reject(new Error('the demo ended before that refresh'));
      }, (failure) => {
        run.ended = true;
        deliver.reject(failure);
      });
      return run;
    },
  };

  // --- The timeline for the seek bar: one run of the data set on the virtual clock, in slices
  // beside whatever plays, noting when each scene begins and when the demo ends.
  let surveyed = null;
  async function survey() {
    const set = dataSet;
    api.timeline = null;
    seekBar.disabled = true;
    marks.textContent = '';
    // It stands aside while a run starts, so the first frame comes as soon as it can.
    const starting = () => api.state === 'playing' && api.firstFrameMs === null;
    const host = {
      print() {}, printErr() {},
      async yieldToPage() {
        await yieldToPage();
        while (starting()) await new Promise((resolve) => setTimeout(resolve, 10));
      },
      deliverFrame() { return new Promise(() => {}); },
    };
    const module = await instantiate(host);
    surveyed = set;
    module._k5_slice_ms(SURVEY_SLICE_MS);
    // A refresh never reached: the run captures nothing and goes to the demo's end.
    await module.ccall('k5_run', 'number', ['number'], [1e12], { async: true });
    if (surveyed !== set) return;
    const scenes = [1, 2, 3, 4, 5].map((n) => module._k5_scene_start_seconds(n));
    const length = module._k5_demo_seconds();
    if (length > 0) {
      api.timeline = { scenes, length };
      showTimeline();
    }
  }

  // --- Loading: the program compiles while the default data arrive.
  async function load() {
    resize();
    try {
      const [compiled, files] = await Promise.all([
        WebAssembly.compileStreaming
          ? WebAssembly.compileStreaming(fetch('kelvas5.wasm'))
          : fetch('kelvas5.wasm').then((r) => r.arrayBuffer()).then((b) => WebAssembly.compile(b)),
        Promise.all(DATA_FILES.map((name) => fetch('data/' + name).then((response) => {
          if (!response.ok) return null;
          return response.arrayBuffer().then((bytes) => [name, new Uint8Array(bytes)]);
        }))),
      ]);
      wasmModule = compiled;
      for (const entry of files) if (entry) dataSet.set(entry[0], entry[1]);
      await prepare();
      survey();
    } catch (failure) {
      setGate('The demo could not be loaded: ' + failure, false);
    }
  }

  // Offline once visited: the service worker keeps the site and its data.
  if ('serviceWorker' in navigator && window.isSecureContext) {
    navigator.serviceWorker.register('sw.js').catch(() => {});
  }
  load();
})();
