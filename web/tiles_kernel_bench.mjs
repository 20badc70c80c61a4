// Runs the sixteen-pixel tile kernel's program (web/tiles_kernel_bench.cpp, built for the web)
// in headless Chromium and prints what it prints: its check against the plain stepping and
// its times beside the library's FastRotateScale, in microseconds a frame. Pinned as the
// other benchmarks are:
//   cmake -DTWIRL_BUILD_BENCH=ON build/web && cmake --build build/web --target tiles_kernel_bench
//   taskset -c 12 node web/tiles_kernel_bench.mjs build/web/web/tiles_kernel_bench.js
import { mkdtempSync, copyFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, basename, dirname } from 'node:path';
import { launch, serve } from './tests/browser.mjs';

const script = process.argv[2];
const folder = mkdtempSync(join(tmpdir(), 'twirl-tiles-'));
const name = basename(script, '.js');
copyFileSync(script, join(folder, `${name}.js`));
copyFileSync(join(dirname(script), `${name}.wasm`), join(folder, `${name}.wasm`));
writeFileSync(join(folder, 'index.html'), `<!doctype html><meta charset="utf-8"><script>
window.lines = [];
var Module = { print: t => window.lines.push(t), printErr: t => window.lines.push('error: ' + t) };
</script><script src="${name}.js"></script>`);
const server = await serve(folder);
const browser = await launch();
try {
  const page = (await browser.pages())[0];
  await page.goto(server.url);
  await page.waitForFunction(() => window.lines.some(l => l === 'done' || l.startsWith('error')), { timeout: 600000 });
  for (const line of await page.evaluate(() => window.lines)) console.log(line);
} finally {
  await browser.close();
  server.close();
  rmSync(folder, { recursive: true, force: true });
}
