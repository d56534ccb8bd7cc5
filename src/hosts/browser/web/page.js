// The page around the demo: starts it on a click or key (sound needs a gesture), draws the
// latched refreshes on requestAnimationFrame with the desktop's sharp scaling, plays the mix
// through an AudioWorklet, passes keys as scan codes (the viewer's keys excepted: pause, seek,
// scenes, loop, volume), shows the closing line, takes dropped data files, and offers
// window.kelvas5 to tests.
'use strict';

(() => {
  const DATA_FILES = ['epilli.zr7', 'sulvake.zr7', 'kroop.zr7', 'tarpo.zr7', 'mirvel.zr7',
                      'gaggu.zr7'];
  const RATE = 44100;
  const VOLUME_STEP_DB = 3;
  const VOLUME_FLOOR_DB = -60;
  const VOLUME_RAMP_S = 0.005;  // every volume change glides over 5 ms, so it does not click
  const FRAME_BYTES = 320 * 200 * 3;

  const screen = document.getElementById('screen');
  const text = document.getElementById('text');
  const gate = document.getElementById('gate');
  const gateLine = document.getElementById('gate-line');
  const fullscreenButton = document.getElementById('fullscreen');
  const help = document.getElementById('help');
  const helpStatus = document.getElementById('help-status');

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
    // Seconds of the output stream heard so far (silence before the music included).
    get heardSeconds() {
      const host = playing();
      return host && host.audio && host.audio.context ? host.heardFrames() / RATE : 0;
    },
    audioState: 'none',
    renderFrame: (n) => captures.renderFrame(n),
    // The viewer's: the transport's state while playing, and the page's volume.
    get paused() { return transport((m) => m._k5_paused() !== 0, false); },
    get looping() { return transport((m) => m._k5_looping() !== 0, false); },
    get demoSeconds() { return transport((m) => m._k5_demo_seconds(), 0); },
    get scene() { return transport((m) => m._k5_current_scene(), 0); },
    volumeDb: 0,
    muted: false,
    get helpShown() { return !help.hidden; },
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
      this.audio = null;       // {context, node, ready}
      this.handed = 0;         // stream frames posted to the worklet
      this.anchor = null;      // {played, at}: stream frame `played` rendered at context frame `at`
      this.connected = false;
      this.lost = false;
      this.startedAt = 0;
    }

    print(line) { this.lines.push(line); }
    printErr(line) { this.report.push(line); }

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
    startAudio() {
      let context;
      try {
        context = new AudioContext({ sampleRate: RATE, latencyHint: 'interactive' });
      } catch (failure) {
        this.audio = { ready: Promise.resolve(false) };
        return;
      }
      context.resume();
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

    setVolume() {
      if (!this.audio || !this.audio.gain) return;
      const param = this.audio.gain.gain;
      const now = this.audio.context.currentTime;
      param.cancelScheduledValues(now);
      param.setValueAtTime(param.value, now);
      param.linearRampToValueAtTime(volumeGain(), now + VOLUME_RAMP_S);
    }

    openAudio() { return this.audio.ready; }

    onWorklet(report) {
      this.anchor = report;
      api.underruns = report.underruns;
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
      if (this.audio.node) this.audio.node.port.postMessage('end');
      this.audio.context.close();
      api.audioState = 'closed';
    }

    audioLost() { return this.lost || this.audio.context.state === 'closed'; }

    deliverFrame() { throw new Error('a live run captures no frames'); }
  }

  // --- The run.
  function setGate(line) {
    gateLine.textContent = line;
    gate.hidden = false;
  }

  // A fresh instance for every run: the demo's state is that of a process started anew.
  async function prepare(after) {
    const host = new LiveHost();
    host.module = await instantiate(host);
    live = host;
    resize();
    if (after === 'ended') return;
    api.state = 'ready';
    text.hidden = true;
    setGate('Click or press a key to start');
  }

  function start() {
    if (api.state === 'playing' || api.state === 'loading' || !live) return;
    const host = live;
    api.state = 'playing';
    api.closingLine = '';
    api.firstFrameMs = null;
    gate.hidden = true;
    text.hidden = true;
    host.startedAt = performance.now();
    host.startAudio();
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
    api.closingLine = host.lines.concat(host.report).join('\n').trim();
    api.state = 'ended';
    text.textContent = api.closingLine;
    text.hidden = false;
    live = null;
    viewerHeld.clear();
    help.hidden = true;
    // Another run, from the start, on the next click.
    prepare('ended');
  }

  // The help panel's status line: the demo's time, its scene and the viewer's settings.
  function showHelpStatus() {
    if (help.hidden) return;
    const t = Math.floor(api.demoSeconds);
    const clock = Math.floor(t / 60) + ':' + String(t % 60).padStart(2, '0');
    const volume = api.muted ? 'muted' : api.volumeDb + ' dB';
    helpStatus.textContent = clock + '   scene ' + api.scene + '   ' +
        (api.paused ? 'paused' : 'playing') + '   loop ' + (api.looping ? 'on' : 'off') + '   ' +
        volume;
  }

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
    if (host.audio && host.audio.context) api.audioState = host.audio.context.state;
    requestAnimationFrame(draw);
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

  function perform([kind, amount], module) {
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
      if (REPEATS.has(held[0])) perform(held, live.module);
      return true;
    }
    const action = viewerAction(event);
    if (!action) return false;
    viewerHeld.set(event.code, action);
    perform(action, live.module);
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

  document.addEventListener('keydown', (event) => {
    if (event.code === 'KeyF' && !event.ctrlKey && !event.altKey && !event.metaKey) {
      toggleFullscreen();
    }
    if (api.state === 'ready' || (api.state === 'ended' && live)) {
      event.preventDefault();
      start();
      return;
    }
    key(event, true);
  });
  document.addEventListener('keyup', (event) => key(event, false));
  document.addEventListener('click', (event) => {
    if (fullscreenButton.contains(event.target)) return;
    start();
  });
  fullscreenButton.addEventListener('click', toggleFullscreen);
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
              '): ' + ignored.join(', '));
      return;
    }
    await waitFor(() => api.state !== 'playing');
    await prepare();
    setGate('Your ' + taken.join(', ') + (ignored.length ? ' (not used: ' + ignored.join(', ') + ')' : '') +
            ': click or press a key to start');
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
    } catch (failure) {
      setGate('The demo could not be loaded: ' + failure);
    }
  }

  load();
})();
