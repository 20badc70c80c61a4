// The page's Compare choice runs twirllab in WebAssembly: every panel of every frame is
// the native lab's for the same keys (the texts under the panels hold this computer's
// times and forms, so only the panels are held to each other).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, serve } from './browser.mjs';
import { card, nativeBuild, site } from './runs.mjs';

let browser, server;
before(async () => { server = await serve(site); browser = await launch(); });
after(async () => { await browser?.close(); server?.close(); });

// The lab's layout for its six built-in panels: three columns of 210 pixels from x = 10,
// two rows of 246 from y = 6, each window 200x200.
const panels = [0, 1, 2, 3, 4, 5].map(i => ({ x: 10 + (i % 3) * 210, y: 6 + Math.floor(i / 3) * 246 }));

// The windows of a captured screen (an 8-bit BMP of any size), top row first.
function windows(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const width = view.getInt32(18, true), height = view.getInt32(22, true);
  const stride = Math.ceil(width / 4) * 4, offset = view.getUint32(10, true);
  return {
    width, height,
    panels: panels.map(({ x, y }) => {
      const out = new Uint8Array(200 * 200);
      for (let r = 0; r < 200; ++r) {
        const at = offset + (height - 1 - (y + r)) * stride + x;
        out.set(bytes.subarray(at, at + 200), r * 200);
      }
      return Buffer.from(out).toString('base64');
    }),
  };
}

function runNative(keys) {
  const dir = mkdtempSync(join(tmpdir(), 'twirl-native-lab-'));
  const env = { PATH: process.env.PATH, TWIRL_VIDEO: 'none', TWIRL_KEYS: keys, TWIRL_CAPTURE: dir };
  const r = spawnSync(join(nativeBuild, 'lab', 'twirllab'), [card], { env, input: '', encoding: 'latin1', timeout: 60000 });
  const frames = readdirSync(dir).filter(n => n.endsWith('.bmp')).sort().map(n => windows(readFileSync(join(dir, n))));
  rmSync(dir, { recursive: true, force: true });
  return { code: r.status, err: r.stderr, frames };
}

const scripts = [
  ['turning, Y, Z with each filter', '@3 y @5 z @6 2 @8 3 @10 4 @12 1 @14 esc'],
  ['zoom, H, S, arrows, pause and step', '@2 ] @4 h @6 left left @8 space @10 . @12 space @13 s @15 [ [ @17 esc'],
  ['the difference picture', '@2 d @5 ] @7 d @9 esc'],
];

for (const [name, keys] of scripts) {
  test(`Compare: ${name} (${keys})`, async () => {
    const native = runNative(keys);
    assert.equal(native.code, 0, native.err);
    assert.ok(native.frames.length > 5, `native captured ${native.frames.length} frames`);
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', e => errors.push(e.message));
    await page.goto(`${server.url}?${new URLSearchParams({ program: 'twirllab', pace: 'off', keys, capture: 1 })}`);
    await page.waitForFunction(() => window.twirl && window.twirl.program, { timeout: 60000 });
    const code = await page.evaluate(() => window.twirl.finished());
    const names = await page.evaluate(() => window.twirl.frames());
    const web = [];
    for (const n of names) web.push(windows(Buffer.from(await page.evaluate(f => Array.from(window.twirl.frameBytes(f)), n))));
    const canvas = await page.evaluate(() => [document.getElementById('screen').width, document.getElementById('screen').height]);
    await page.close();
    assert.deepEqual(errors, []);
    assert.equal(code, 0, 'exit code');
    assert.equal(web.length, native.frames.length, 'the same frames captured');
    assert.deepEqual(canvas, [native.frames[0].width, native.frames[0].height], 'the canvas is the lab\'s screen');
    for (let k = 0; k < web.length; ++k) {
      assert.equal(web[k].width, native.frames[k].width);
      for (let p = 0; p < panels.length; ++p)
        assert.equal(web[k].panels[p], native.frames[k].panels[p], `frame ${k + 1}, panel ${p + 1}`);
    }
  });
}
