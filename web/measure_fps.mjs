// Frames per second of each engine in headless Chromium. The page notes the number and
// the time of every frame it shows (at most one a display frame); the rate is taken from
// one second into the run to the last frame shown before its end, so start-up and
// shutdown stay out, as scripts/bench.sh leaves out the native loop's first second.
// That second is the module's start-up here: the browser compiles it at once for a quick
// start and again, for speed, the functions that run hot, on the same core as the loop
// (a rate from half a second in still held some of that). Before the first round, one
// run of each program that is not counted: the browser's own start-up (its first page,
// the pages of its hidden controls) takes the core for its first seconds, and would
// otherwise fall on the first case alone. Each case runs 3 s, `rounds` times in turn with
// the others; the median is printed, one figure a line.
//   node web/measure_fps.mjs SITE_FOLDER ROUNDS "program keys" ...
import { launch, serve } from './tests/browser.mjs';

const [site, roundsText, ...cases] = process.argv.slice(2);
const rounds = Math.max(1, parseInt(roundsText, 10) || 1);

const skipMs = 1000;

async function measure(browser, base, c) {
  const [program, ...keys] = c.split(' ');
  const page = await browser.newPage();
  await page.goto(`${base}?${new URLSearchParams({ program, pace: 'off', keys: `${keys.join(' ')} @3000ms esc` })}`);
  await page.waitForFunction(() => window.twirl && window.twirl.exitCode !== null, { timeout: 60000 });
  const shown = await page.evaluate(() => window.twirl.shown());
  await page.close();
  if (shown.length < 10) return null;
  const from = shown.find(([, t]) => t >= shown[0][1] + skipMs), to = shown[shown.length - 2];
  return (to[0] - from[0]) / ((to[1] - from[1]) / 1000);
}

const server = await serve(site);
const browser = await launch();
try {
  const figures = cases.map(() => []);
  for (const program of new Set(cases.map(c => c.split(' ')[0])))
    await measure(browser, server.url, cases.find(c => c.startsWith(`${program} `)));
  for (let r = 0; r < rounds; ++r)
    for (const [i, c] of cases.entries()) figures[i].push(await measure(browser, server.url, c));
  for (const f of figures) {
    if (f.includes(null)) { console.log('-'); continue; }
    f.sort((a, b) => a - b);
    console.log(Math.round(f[Math.floor((f.length - 1) / 2)]));
  }
} finally {
  await browser.close();
  server.close();
}
