// Where a program's loop spends its time in headless Chromium: the browser's own sampling
// profiler over two seconds of the loop running steadily, self time by function, highest
// first. For the WebAssembly functions' names the modules must carry them:
//   emcmake cmake -S . -B build/webprof -G Ninja -DCMAKE_BUILD_TYPE=Release \
//     -DCMAKE_EXE_LINKER_FLAGS=--profiling-funcs && cmake --build build/webprof
//   taskset -c 12 node web/profile_loop.mjs build/webprof/site pixtwirl space n
// "(program)" is the browser's own work on the page's thread (its tasks, its drawing).
// Sampling slows the loop; the shares, not the rate, are the point.
import { launch, serve } from './tests/browser.mjs';

const [site, program, ...keys] = process.argv.slice(2);
const server = await serve(site);
const browser = await launch();
try {
  const page = (await browser.pages())[0];
  const session = await page.createCDPSession();
  await session.send('Profiler.enable');
  await session.send('Profiler.setSamplingInterval', { interval: 500 });
  await page.goto(`${server.url}?${new URLSearchParams({ program, pace: 'off', keys: `${keys.join(' ')} @6000ms esc` })}`);
  // Past the browser's start-up and the module's second compile, as web/measure_fps.mjs.
  await new Promise(r => setTimeout(r, 3000));
  await session.send('Profiler.start');
  await new Promise(r => setTimeout(r, 2000));
  const { profile } = await session.send('Profiler.stop');
  const nodes = new Map(profile.nodes.map(n => [n.id, n]));
  const self = new Map();
  let total = 0;
  profile.samples.forEach((id, i) => {
    const d = profile.timeDeltas[i + 1] || 0;
    const frame = nodes.get(id).callFrame;
    const name = frame.functionName || `(${frame.url.split('/').pop()})`;
    self.set(name, (self.get(name) || 0) + d);
    total += d;
  });
  for (const [name, t] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 20))
    console.log(`${(100 * t / total).toFixed(1).padStart(5)} % ${name}`);
  await page.waitForFunction(() => window.twirl && window.twirl.exitCode !== null, { timeout: 60000 });
} finally {
  await browser.close();
  server.close();
}
