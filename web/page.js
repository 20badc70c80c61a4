'use strict';
// The page that runs pixtwirl or twirlite: it makes a fresh module for each run, puts
// the picture in its file system, lends it the canvas, the keys, the clock and the text
// panel (the `page` object below), and shows what the program leaves when it ends.
//
// URL parameters, for a person and for the tests:
//   program=pixtwirl|twirlite   which program runs first
//   keys=...                    a key script (the TWIRL_KEYS grammar); without it, one
//                               space starts the program so the picture turns at once
//   picture=NAME                a file of this folder given to the program (a missing
//                               one gives the program's own words for it)
//   capture=1                   every frame kept as frame-NNNNNN.bmp for the tests
//   capture_every=N             only every Nth and the last
(() => {
  const params = new URLSearchParams(location.search);
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const monitor = document.getElementById('monitor');
  const status = document.getElementById('status');
  const programChoice = document.getElementById('program');
  const panel = new TextPanel(document.getElementById('text'));
  const image = context.createImageData(320, 200);
  const pixels = new Uint32Array(image.data.buffer);
  const colours = new Uint32Array(256);
  const captureFolder = '/capture';

  // The picture's rows sit 20 lines down in the 320x240 frame: the black bands of a
  // 400-line mode shown with 480-line timing.
  function blank() {
    context.fillStyle = '#000';
    context.fillRect(0, 0, 320, 240);
  }

  // Whole-number scaling of the 4:3 frame into the monitor area, no smoothing.
  function fit() {
    const w = monitor.clientWidth, h = monitor.clientHeight;
    const k = Math.max(1, Math.floor(Math.min(w / 320, h / 240)));
    const fraction = Math.min(w / 320, h / 240);
    const scale = fraction < 1 ? fraction : k;
    canvas.style.width = `${320 * scale}px`;
    canvas.style.height = `${240 * scale}px`;
  }
  new ResizeObserver(fit).observe(monitor);
  addEventListener('resize', fit);

  const keys = [];
  let wake = null;
  let channel = null;

  const page = {
    present(frame, dac) {
      for (let n = 0; n < 256; ++n) {
        const r = dac[3 * n], g = dac[3 * n + 1], b = dac[3 * n + 2];
        const e = v => (v << 2) | (v >> 4);
        colours[n] = 0xff000000 | (e(b) << 16) | (e(g) << 8) | e(r);
      }
      for (let i = 0; i < 64000; ++i) pixels[i] = colours[frame[i]];
      context.putImageData(image, 0, 20);
      ++run.presented;
    },
    modeSet(mode) { blank(); run.mode = mode; },
    ended(code) { run.ended(code); },
    nextKey() { return keys.shift(); },
    yieldTurn() {
      return new Promise(resolve => {
        if (!channel) channel = new MessageChannel();
        channel.port1.onmessage = () => resolve();
        channel.port2.postMessage(0);
      });
    },
    wait(ms) {
      return new Promise(resolve => {
        const timer = setTimeout(() => { wake = null; resolve(); }, ms);
        wake = () => { clearTimeout(timer); wake = null; resolve(); };
      });
    },
  };

  const run = {
    module: null, program: null, code: null, presented: 0, mode: 3, finished: null,
    ended(code) {
      this.code = code;
      this.module = null;
      status.textContent = `${this.program} ended with exit code ${code}`;
      if (this.finished) this.finished(code);
    },
  };

  // An exit inside a resumed loop leaves as an exception of the module's own; it is
  // the program's end, not a fault of the page.
  addEventListener('unhandledrejection', e => {
    if (e.reason && e.reason.name === 'ExitStatus') e.preventDefault();
  });
  addEventListener('error', e => {
    if (e.error && e.error.name === 'ExitStatus') e.preventDefault();
  });

  const factories = {};
  const compiled = {};
  function loadScript(program) {
    if (factories[program]) return factories[program];
    factories[program] = new Promise((resolve, reject) => {
      const s = document.createElement('script');
      s.src = `${program}.js`;
      s.onload = () => resolve(window[program === 'pixtwirl' ? 'createPixtwirl' : 'createTwirlite']);
      s.onerror = () => reject(new Error(`cannot load ${program}.js`));
      document.head.appendChild(s);
    });
    return factories[program];
  }
  function compile(program) {
    if (!compiled[program])
      compiled[program] = WebAssembly.compileStreaming(fetch(`${program}.wasm`));
    return compiled[program];
  }

  let picture = null;  // {name, bytes} of the picture the next run gets
  async function bundled(name) {
    const response = await fetch(name);
    return response.ok ? { name, bytes: new Uint8Array(await response.arrayBuffer()) } : { name, bytes: null };
  }

  async function start(program) {
    if (run.module) return;  // one program at a time, as on the machine
    document.body.className = program;
    programChoice.value = program;
    keys.length = 0;
    panel.reset();
    blank();
    run.program = program;
    run.code = null;
    run.presented = 0;
    status.textContent = `${program} running`;
    const [factory, wasm] = await Promise.all([loadScript(program), compile(program)]);
    const script = params.has('keys') ? params.get('keys') : 'space';
    const module = await factory({
      page,
      noExitRuntime: false,
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(wasm, imports).then(instance => receive(instance, wasm));
        return {};
      },
      preRun: [m => {
        m.FS.init(() => null, c => { if (c !== null) panel.write([c]); }, c => { if (c !== null) panel.write([c]); run.errors.push(c); });
        if (script !== '') m.ENV.TWIRL_KEYS = script;
        if (params.get('capture')) {
          m.ENV.TWIRL_CAPTURE = captureFolder;
          if (params.get('capture_every')) m.ENV.TWIRL_CAPTURE_EVERY = params.get('capture_every');
        }
        if (picture.bytes) m.FS.writeFile(picture.name, picture.bytes);
      }],
    });
    run.module = module;
    run.fs = module.FS;
    run.errors = [];
    module.callMain([picture.name]);
  }

  document.addEventListener('keydown', e => {
    if (!run.module) return;
    if (e.target instanceof HTMLSelectElement || e.target instanceof HTMLInputElement) return;
    keys.push({ code: e.code, shift: e.shiftKey, ctrl: e.ctrlKey, alt: e.altKey });
    e.preventDefault();
    if (wake) wake();
  });

  programChoice.addEventListener('change', () => { if (!run.module) start(programChoice.value); });
  document.getElementById('again').addEventListener('click', () => start(programChoice.value));

  // A picture of the person's own: decoded by the browser, fitted to the 320x200 grey
  // layout by the programs' own converter code, and given to the next run.
  async function usePicture(file) {
    try {
      const bitmap = await createImageBitmap(file, { imageOrientation: 'from-image' });
      const fitted = await window.fitPicture(bitmap);
      picture = { name: fitted.name, bytes: fitted.bytes };
      status.textContent = `${file.name} fitted to 320x200 grey`;
      if (!run.module) start(programChoice.value);
      else keys.push({ code: 'Escape', shift: false, ctrl: false, alt: false });
      pendingRestart = true;
    } catch (error) {
      status.textContent = `${file.name}: the browser cannot read this picture (${error.message || error})`;
    }
  }
  let pendingRestart = false;
  document.getElementById('picture').addEventListener('change', e => {
    if (e.target.files[0]) usePicture(e.target.files[0]);
  });
  document.getElementById('card').addEventListener('click', async () => {
    picture = await bundled('testcard.bmp');
    if (!run.module) start(programChoice.value);
  });
  monitor.addEventListener('dragover', e => { e.preventDefault(); monitor.classList.add('drop'); });
  monitor.addEventListener('dragleave', () => monitor.classList.remove('drop'));
  monitor.addEventListener('drop', e => {
    e.preventDefault();
    monitor.classList.remove('drop');
    const file = e.dataTransfer.files[0];
    if (file) usePicture(file);
  });

  // What a test reads: the text screen, everything printed, the exit code, the frames.
  window.twirl = {
    get program() { return run.program; },
    get running() { return run.module !== null; },
    get exitCode() { return run.code; },
    get presented() { return run.presented; },
    screen: () => panel.screen(),
    transcript: () => panel.transcript(),
    start: program => start(program),
    finished: () => new Promise(resolve => {
      if (run.code !== null) resolve(run.code); else run.finished = resolve;
    }),
    frames() {
      if (!run.fs) return [];
      try { return run.fs.readdir(captureFolder).filter(n => n.endsWith('.bmp')).sort(); } catch { return []; }
    },
    frameBytes(name) { return run.fs.readFile(`${captureFolder}/${name}`); },
    async frameDigests() {
      const out = {};
      for (const name of this.frames()) {
        const digest = await crypto.subtle.digest('SHA-256', this.frameBytes(name));
        out[name] = Array.from(new Uint8Array(digest), b => b.toString(16).padStart(2, '0')).join('');
      }
      return out;
    },
    usePicture,
  };

  fit();
  blank();
  const first = params.get('program') === 'twirlite' ? 'twirlite' : 'pixtwirl';
  bundled(params.get('picture') || 'testcard.bmp').then(p => { picture = p; start(first); });
})();
