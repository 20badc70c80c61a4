'use strict';
// The page that runs pixtwirl or twirlite: it makes a fresh module for each run, puts
// the picture in its file system, lends it the canvas, the keys, the clock and the text
// panel (the page object of pageFor below), and shows what the program leaves when it ends.
//
// URL parameters, for a person and for the tests:
//   program=pixtwirl|twirlite|twirllab   which program runs first (twirllab: Compare)
//   keys=...                    a key script (the TWIRL_KEYS grammar); without it, one
//                               space starts the program so the picture turns at once
//   picture=NAME                a file of this folder given to the program (a missing
//                               one gives the program's own words for it)
//   capture=1                   every frame kept as frame-NNNNNN.bmp for the tests, in
//                               the tab's memory: at most captureBound frames (as
//                               many bytes of a larger screen's), after which the
//                               run is switched off and the status says so
//   capture_every=N             only every Nth and the last
//   capture_max=N               a lower bound than captureBound
//   pace=486|display|off        the machine's pace at the start (the Pace choice's,
//                               486 unless chosen otherwise); the tests run at off
(() => {
  const params = new URLSearchParams(location.search);
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const monitor = document.getElementById('monitor');
  const status = document.getElementById('status');
  const programChoice = document.getElementById('program');
  const paceChoice = document.getElementById('pace');
  // A pace the page does not offer goes to the first run as given, and the program
  // says what it takes, as it does of TWIRL_PACE.
  let paceAsked = params.get('pace');
  // The pace every program starts at until one is chosen for it: the link's, or the menu's first.
  let paceAtStart = paceChoice.options[0].value;
  if (paceAsked !== null && [...paceChoice.options].some(o => o.value === paceAsked)) {
    paceAtStart = paceAsked;
    paceAsked = null;
  }
  const panel = new TextPanel(document.getElementById('text'));
  const touch = navigator.maxTouchPoints > 0 || matchMedia('(pointer: coarse)').matches;
  const image = context.createImageData(320, 200);
  const pixels = new Uint32Array(image.data.buffer);
  const colours = new Uint32Array(256);
  const captureFolder = '/capture';
  // Any link may ask for a capture, so it is bounded: 2000 frames of 65,078 bytes,
  // 130 MB of the visitor's memory, and as many bytes of a larger screen's frames
  // (Compare's). A link may ask for fewer, never more.
  const captureBound = 2000;
  const captureBytes = captureBound * 65078;
  const framesOf = (width, height) => Math.max(1, Math.floor(captureBytes / (1078 + width * height)));
  // A number is digits alone, as in the programs' settings; anything else asks for nothing.
  const maxAsked = /^[0-9]+$/.test(params.get('capture_max') ?? '') ? Number(params.get('capture_max')) : 0;
  const captureMax = Math.min(captureBound, maxAsked || captureBound);

  // The picture's rows sit 20 lines down in the 320x240 frame: the black bands of a
  // 400-line mode shown with 480-line timing.
  function blank() {
    context.fillStyle = '#000';
    context.fillRect(0, 0, canvas.width, canvas.height);
  }

  // Whole-number scaling of the 4:3 frame into the monitor area, no smoothing; a
  // monitor area smaller than the frame itself shrinks it to fit. Compare's larger
  // screen is never shrunk: its panels' labels are one pixel font with them, and the
  // monitor scrolls instead (page.css).
  function fit() {
    const compare = canvas.width !== 320 || canvas.height !== 240;
    const room = compare ? monitor.clientWidth / canvas.width
                         : Math.min(monitor.clientWidth / canvas.width, monitor.clientHeight / canvas.height);
    const fraction = compare ? Math.max(1, room) : room;
    const scale = fraction < 1 ? fraction : Math.floor(fraction);
    canvas.style.width = `${canvas.width * scale}px`;
    canvas.style.height = `${canvas.height * scale}px`;
  }
  new ResizeObserver(fit).observe(monitor);

  const keys = [];
  let wake = null;
  // A pace chosen on the page while a run goes on, for the machine to take at its next look.
  let paceWanted = null;
  const paces = ['486', 'display', 'off'];
  // Each program keeps the pace chosen for it, or the one it took itself (Compare
  // runs one pass a display frame): another program's choice is not its own.
  const paceOf = {};
  let channel = null;
  let generation = 0;

  const run = {
    module: null, fs: null, program: null, code: null, shown: [], errors: [], finished: [], bounded: false,
    ended(code) {
      this.code = code;
      this.module = null;
      let why = '';
      if (code === 64) why = `: ${new TextDecoder().decode(new Uint8Array(this.errors)).trim()}`;
      status.textContent = `${this.program} ended with exit code ${code}${why}`;
      for (const f of this.finished.splice(0)) f(code);
    },
    // The capture at its bound: the run is switched off, as by Run again, and the
    // first `most` frames stay for whoever reads them.
    captureFull(most) {
      ++generation;
      this.module = null;
      this.bounded = true;
      const names = capturedFrames();
      for (const name of names.slice(most)) this.fs.unlink(`${captureFolder}/${name}`);
      status.textContent = `${this.program} switched off: a capture keeps at most ${most} frames in this tab, and it has them`;
      for (const f of this.finished.splice(0)) f(null);
    },
  };
  function capturedFrames() {
    try { return run.fs.readdir(captureFolder).filter(n => n.endsWith('.bmp')).sort(); } catch { return []; }
  }

  // The page lent to one run. A run that is switched off (a new picture, Run again, the
  // other program) is never given another turn: its module is dropped whole, and
  // nothing of it outlives it, as nothing outlives a machine switched off.
  function pageFor() {
    const mine = ++generation;
    const live = () => mine === generation;
    return {
      live,
      present(frame, dac, number, width, height) {
        if (!live()) return;
        if (run.shown.length < 100000) run.shown.push([number, performance.now()]);
        const e = v => (v << 2) | (v >> 4);
        for (let n = 0; n < 256; ++n)
          colours[n] = 0xff000000 | (e(dac[3 * n + 2]) << 16) | (e(dac[3 * n + 1]) << 8) | e(dac[3 * n]);
        // A screen of another size than mode 13h's (the lab's): compare.js shows it.
        if (!window.twirlCompare.present(canvas, context, fit, frame, colours, width, height)) {
          for (let i = 0; i < 64000; ++i) pixels[i] = colours[frame[i]];
          context.putImageData(image, 0, 20);
          if (recorder) recorder.draw();
        }
        // The bound holds for every program's capture, whichever screen it shows.
        if (params.get('capture') && run.fs) {
          const most = Math.min(captureMax, framesOf(width, height));
          if (capturedFrames().length >= most) run.captureFull(most);
        }
      },
      modeSet() { if (live()) blank(); },
      // The status the program does not draw (program, engine, filter, pace): the
      // window's title natively, the document's title and the status line here.
      status(title, pace) {
        if (!live()) return;
        // The pace is changed with Ctrl+F12 at a keyboard, with the Pace menu on a touch screen.
        const shown = touch ? title.replace('(Ctrl+F12)', '(the Pace menu)') : title;
        document.title = shown;
        status.textContent = shown;
        paceChoice.value = paces[pace];
        paceOf[run.program] = paceChoice.value;
      },
      paceWanted() {
        if (!live() || paceWanted === null) return -1;
        const p = paces.indexOf(paceWanted);
        paceWanted = null;
        return p;
      },
      ended(code) { if (live()) run.ended(code); },
      nextKey() { return live() ? keys.shift() : undefined; },
      // A message to ourselves comes back at once, without the clamping that a zero
      // timeout gets after a few rounds.
      yieldTurn() {
        if (!live()) return new Promise(() => {});
        return new Promise(resolve => {
          if (!channel) channel = new MessageChannel();
          channel.port1.onmessage = () => resolve();
          channel.port2.postMessage(0);
        });
      },
      // The machine held back by its pace: a key does not cut this short.
      sleep(ms) {
        if (!live()) return new Promise(() => {});
        return new Promise(resolve => setTimeout(resolve, ms));
      },
      wait(ms) {
        if (!live()) return new Promise(() => {});
        return new Promise(resolve => {
          const timer = setTimeout(() => { wake = null; resolve(); }, ms);
          wake = () => { clearTimeout(timer); wake = null; resolve(); };
        });
      },
    };
  }

  // An exit inside a resumed loop leaves as an exception of the module's own: it is
  // the program's end, not a fault of the page.
  const isExit = e => e && e.name === 'ExitStatus';
  addEventListener('unhandledrejection', e => { if (isExit(e.reason)) e.preventDefault(); });
  addEventListener('error', e => { if (isExit(e.error)) e.preventDefault(); });

  const scripts = {};
  const compiled = {};
  function loadScript(name, factoryName) {
    if (!scripts[name]) {
      scripts[name] = new Promise((resolve, reject) => {
        const s = document.createElement('script');
        s.src = `${name}.js`;
        s.onload = () => resolve(window[factoryName]);
        s.onerror = () => reject(new Error(`cannot load ${name}.js`));
        document.head.appendChild(s);
      });
    }
    return scripts[name];
  }
  function compile(name) {
    if (!compiled[name]) compiled[name] = WebAssembly.compileStreaming(fetch(`${name}.wasm`));
    return compiled[name];
  }
  const factoryOf = { pixtwirl: 'createPixtwirl', twirlite: 'createTwirlite', twirllab: 'createTwirllab' };

  // Only a plain name of this folder is fetched; anything else is handed to the program
  // as it is, which then finds no such file, as it would on its own machine.
  let picture = null;  // {name, bytes} of the picture the next run gets
  async function bundled(name) {
    // A NUL would end the name in the program's hands, which would then tell of
    // another file; written out as the program writes a control character, the name
    // is still one no file has, and the program's words show it as it was asked.
    if (!/^[A-Za-z0-9_][A-Za-z0-9_.-]*$/.test(name)) return { name: name.replace(/\0/g, '\\x00'), bytes: null };
    const response = await fetch(name);
    return { name, bytes: response.ok ? new Uint8Array(await response.arrayBuffer()) : null };
  }

  async function start(program) {
    const page = pageFor();
    document.body.classList.remove(...Object.keys(factoryOf));
    document.body.classList.add(program);
    programChoice.value = program;
    paceChoice.value = paceOf[program] ?? paceAtStart;
    keys.length = 0;
    panel.reset();
    blank();
    Object.assign(run, { module: null, fs: null, program, code: null, shown: [], errors: [], bounded: false });
    paceWanted = null;
    document.title = 'pixtwirl and twirlite';
    status.textContent = `${program} running`;
    let factory, wasm;
    try {
      [factory, wasm] = await Promise.all([loadScript(program, factoryOf[program]), compile(program)]);
    } catch (error) {
      // A browser without WebAssembly SIMD refuses the module as it compiles it.
      if (page.live()) status.textContent = `${program} cannot run in this browser: ${error.message || error} (it needs WebAssembly with SIMD)`;
      delete scripts[program];
      delete compiled[program];
      return;
    }
    if (!page.live()) return;
    const script = params.has('keys') ? params.get('keys') : 'space';
    const shown = c => { if (c !== null && page.live()) panel.write([c]); };
    const module = await factory({
      page,
      thisProgram: program,
      onExit: code => page.ended(code),
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(wasm, imports).then(instance => receive(instance, wasm));
        return {};
      },
      preRun: [m => {
        m.FS.init(() => null, shown, c => { shown(c); if (c !== null) run.errors.push(c); });
        if (script !== '') m.ENV.TWIRL_KEYS = script;
        m.ENV.TWIRL_PACE = paceAsked ?? paceChoice.value;
        paceAsked = null;
        if (params.get('capture')) {
          m.ENV.TWIRL_CAPTURE = captureFolder;
          if (params.get('capture_every')) m.ENV.TWIRL_CAPTURE_EVERY = params.get('capture_every');
        }
        if (picture.bytes) m.FS.writeFile(picture.name, picture.bytes);
      }],
    });
    if (!page.live()) return;  // switched off while it was being made
    run.module = module;
    run.fs = module.FS;
    module.callMain([picture.name]);
  }

  document.addEventListener('keydown', e => {
    if (!run.module) return;
    if (e.target instanceof HTMLSelectElement || e.target instanceof HTMLInputElement) return;
    if (e.repeat && e.ctrlKey && e.code === 'F12') return;  // one change of pace a press, held or not
    keys.push({ code: e.code, shift: e.shiftKey, ctrl: e.ctrlKey, alt: e.altKey });
    e.preventDefault();
    if (wake) wake();
  });

  // A choice made, the keys go to the program again.
  programChoice.addEventListener('change', () => { programChoice.blur(); start(programChoice.value); });
  paceChoice.addEventListener('change', () => {
    paceChoice.blur();
    paceWanted = paceChoice.value;
    paceOf[programChoice.value] = paceChoice.value;
  });
  document.getElementById('again').addEventListener('click', () => start(programChoice.value));

  // A picture of the person's own (any the browser decodes): decoded by the browser, fitted to the 320x200 grey
  // layout by twirlconvert's own fitting (picture_fit.wasm), and spun by a new run.
  let fitter = null;
  // The pixels of a PNG, GIF or BMP as the file holds them, unpremultiplied, 8 bits
  // a sample (a 16-bit one's high byte): the browser's image decoder hands them over
  // as they are, where a canvas keeps them premultiplied and gives back other colours
  // for a part that is half clear. Such a file is never turned, here as in
  // twirlconvert. Null where the browser has no such decoder or gives another
  // layout: the canvas then.
  async function decodedAsIs(file) {
    if (typeof ImageDecoder === 'undefined') return null;
    const h = new Uint8Array(await file.slice(0, 2).arrayBuffer());
    const type = h[0] === 0x89 && h[1] === 0x50 ? 'image/png' : h[0] === 0x47 && h[1] === 0x49 ? 'image/gif'
      : h[0] === 0x42 && h[1] === 0x4d ? 'image/bmp' : null;
    if (!type || !(await ImageDecoder.isTypeSupported(type))) return null;
    let decoder = null, image = null;
    try {
      decoder = new ImageDecoder({ data: file.stream(), type, premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
      image = (await decoder.decode({ frameIndex: 0 })).image;
      const order = { RGBA: [0, 1, 2, 3], RGBX: [0, 1, 2, -1], BGRA: [2, 1, 0, 3], BGRX: [2, 1, 0, -1] }[image.format];
      if (!order || image.rotation || image.flip) return null;
      const { width, height } = image.visibleRect;
      const copied = new Uint8Array(image.allocationSize());
      if (copied.length !== width * height * 4) return null;
      await image.copyTo(copied);
      const [r, g, b, a] = order;
      for (let i = 0; i < copied.length; i += 4) {
        const red = copied[i + r], blue = copied[i + b];
        copied[i] = red;
        copied[i + 1] = copied[i + g];
        copied[i + 2] = blue;
        copied[i + 3] = a < 0 ? 255 : copied[i + 3];
      }
      return { width, height, rgba: copied };
    } catch {
      return null;
    } finally {
      image?.close();
      decoder?.close();
    }
  }

  async function fitPicture(file) {
    if (!fitter) fitter = loadScript('picture_fit', 'createPictureFit').then(f => f());
    const fit = await fitter;
    let decoded = await decodedAsIs(file);
    if (!decoded) {
      // The colours as the file holds them, as twirlconvert takes them: no profile or
      // gamma applied, so one picture gives one frame in both.
      const bitmap = await createImageBitmap(file, { imageOrientation: 'from-image', premultiplyAlpha: 'none',
                                                     colorSpaceConversion: 'none' });
      const problem = fit.UTF8ToString(fit._fit_problem(bitmap.width, bitmap.height));
      if (problem) throw new Error(problem);
      const c = new OffscreenCanvas(bitmap.width, bitmap.height);
      const g = c.getContext('2d');
      g.drawImage(bitmap, 0, 0);
      decoded = { width: bitmap.width, height: bitmap.height, rgba: g.getImageData(0, 0, bitmap.width, bitmap.height).data };
    }
    const { width, height, rgba } = decoded;
    const problem = fit.UTF8ToString(fit._fit_problem(width, height));
    if (problem) throw new Error(problem);
    const input = fit._malloc(rgba.length), output = fit._malloc(65078);
    try {
      fit.HEAPU8.set(rgba, input);
      fit._fit_rgba(input, width, height, output);
      return fit.HEAPU8.slice(output, output + 65078);
    } finally {
      fit._free(input);
      fit._free(output);
    }
  }

  async function usePicture(file) {
    try {
      const bytes = await fitPicture(file);
      const stem = file.name.replace(/\.[^.]*$/, '').replace(/[^A-Za-z0-9_-]/g, '_').slice(0, 32) || 'picture';
      picture = { name: `${stem}.bmp`, bytes };
      status.textContent = `${file.name} fitted to 320x200 grey`;
      start(programChoice.value);
    } catch (error) {
      status.textContent = `${file.name}: cannot use this picture (${error.message || error})`;
    }
  }
  document.getElementById('picture').addEventListener('change', e => {
    if (e.target.files[0]) usePicture(e.target.files[0]);
  });
  document.getElementById('card').addEventListener('click', async () => {
    picture = await bundled('testcard.bmp');
    start(programChoice.value);
  });
  monitor.addEventListener('dragover', e => { e.preventDefault(); monitor.classList.add('drop'); });
  monitor.addEventListener('dragleave', () => monitor.classList.remove('drop'));
  monitor.addEventListener('drop', e => {
    e.preventDefault();
    monitor.classList.remove('drop');
    const file = e.dataTransfer.files[0];
    if (file) usePicture(file);
  });

  // The controls beside the picture. Whatever they save goes through download(),
  // which a test reads back as the last file saved.
  let lastDownload = null;
  function download(blob, name) {
    lastDownload = { name, blob };
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 60000);
  }
  const stamp = () => new Date().toISOString().replace(/\..*/, '').replace(/[-:]/g, '').replace('T', '-');
  // The frame as it is shown: the 4:3 picture at the whole-number scale of the screen.
  function shownScale() { return Math.max(1, Math.round(parseFloat(canvas.style.width) / 320) || 1); }
  function scaledCopy(scale) {
    const c = document.createElement('canvas');
    c.width = 320 * scale;
    c.height = 240 * scale;
    const g = c.getContext('2d', { alpha: false });
    g.imageSmoothingEnabled = false;
    g.drawImage(canvas, 0, 0, c.width, c.height);
    return c;
  }
  const fullscreenButton = document.getElementById('fullscreen');
  fullscreenButton.addEventListener('click', () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.getElementById('stage').requestFullscreen().catch(e => { status.textContent = `full screen refused: ${e.message}`; });
  });
  document.addEventListener('fullscreenchange', () => {
    fullscreenButton.textContent = document.fullscreenElement ? 'Leave full screen' : 'Full screen';
  });
  document.getElementById('shot').addEventListener('click', () => {
    scaledCopy(shownScale()).toBlob(blob => download(blob, `${run.program}-${stamp()}.png`), 'image/png');
  });
  // A clip: the frames as shown, twice the frame's size (640x480, 4:3, nearest),
  // recorded by the browser's own encoder into a WebM file.
  let recorder = null;
  const clipButton = document.getElementById('clip');
  clipButton.addEventListener('click', () => {
    if (recorder) { recorder.stop(); return; }
    const type = ['video/webm;codecs=vp9', 'video/webm;codecs=vp8', 'video/webm'].find(t => MediaRecorder.isTypeSupported(t));
    if (!type) { status.textContent = 'this browser cannot record a WebM clip'; return; }
    const copy = scaledCopy(2);
    const g = copy.getContext('2d');
    const media = new MediaRecorder(copy.captureStream(60), { mimeType: type, videoBitsPerSecond: 4e6 });
    const parts = [];
    const program = run.program;
    media.ondataavailable = e => { if (e.data.size) parts.push(e.data); };
    media.onstop = () => {
      recorder = null;
      clipButton.textContent = 'Record clip';
      clipButton.classList.remove('recording');
      download(new Blob(parts, { type: 'video/webm' }), `${program}-${stamp()}.webm`);
    };
    recorder = { draw() { g.imageSmoothingEnabled = false; g.drawImage(canvas, 0, 0, copy.width, copy.height); },
                 stop() { media.stop(); } };
    media.start(1000);
    clipButton.textContent = 'Stop clip';
    clipButton.classList.add('recording');
  });
  // On a touch screen, buttons for the keys: each press is the key's, as the keyboard gives it.
  if (touch) document.body.classList.add('touch');
  document.getElementById('touch').addEventListener('click', e => {
    const button = e.target.closest('button[data-code]');
    if (!button || !run.module) return;
    keys.push({ code: button.dataset.code, shift: false, ctrl: button.dataset.ctrl === '1', alt: false });
    if (wake) wake();
  });

  // What a test reads: the text screen, everything printed, the exit code, the frames.
  window.twirl = {
    get program() { return run.program; },
    get running() { return run.module !== null; },
    get exitCode() { return run.code; },
    get pace() { return paceChoice.value; },
    get presented() { return run.shown.length; },
    get captureBounded() { return run.bounded; },
    get lastDownload() { return lastDownload && { name: lastDownload.name, type: lastDownload.blob.type, size: lastDownload.blob.size }; },
    async lastDownloadHead(n) { return lastDownload && Array.from(new Uint8Array(await lastDownload.blob.slice(0, n).arrayBuffer())); },
    get picture() { return picture && picture.name; },
    pictureBytes: () => picture && picture.bytes,
    screen: () => panel.screen(),
    transcript: () => panel.transcript(),
    finished: () => new Promise(resolve => {
      if (run.code !== null || run.bounded) resolve(run.code); else run.finished.push(resolve);
    }),
    frames: capturedFrames,
    frameBytes(name) { return run.fs.readFile(`${captureFolder}/${name}`); },
    // [frame number, page time in ms] of every frame shown: the loop's rate as it ran.
    shown: () => run.shown.slice(),
    async frameDigests() {
      const out = {};
      for (const name of this.frames()) {
        const digest = await crypto.subtle.digest('SHA-256', this.frameBytes(name));
        out[name] = Array.from(new Uint8Array(digest), b => b.toString(16).padStart(2, '0')).join('');
      }
      return out;
    },
  };

  fit();
  blank();
  const first = ['twirlite', 'twirllab'].includes(params.get('program')) ? params.get('program') : 'pixtwirl';
  bundled(params.get('picture') || 'testcard.bmp').then(p => { picture = p; start(first); });
})();
