// One scripted run of a program, in the page and natively, with what each left:
// the exit code, the text and the digest of every captured frame.
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const site = process.env.TWIRL_WEB_SITE || join(root, 'build/web/site');
export const nativeBuild = process.env.TWIRL_NATIVE_BUILD || join(root, 'build/release');
export const card = join(root, 'assets/testcard.bmp');

export function runNative(program, keys, { picture = card, capture = true } = {}) {
  const dir = mkdtempSync(join(tmpdir(), `twirl-native-${program}-`));
  const env = { ...process.env, TWIRL_VIDEO: 'none', TWIRL_KEYS: keys };
  for (const k of Object.keys(env)) if (k.startsWith('TWIRL_') && !['TWIRL_VIDEO', 'TWIRL_KEYS'].includes(k)) delete env[k];
  if (capture) env.TWIRL_CAPTURE = dir;
  const r = spawnSync(join(nativeBuild, program, program), [picture],
                      { env, input: '', encoding: 'latin1', timeout: 60000 });
  const digests = {};
  for (const name of readdirSync(dir).filter(n => n.endsWith('.bmp')).sort())
    digests[name] = createHash('sha256').update(readFileSync(join(dir, name))).digest('hex');
  rmSync(dir, { recursive: true, force: true });
  return { code: r.status, out: r.stdout, err: r.stderr, digests };
}

// Opens the page with the query and waits for the program to end.
export async function runPage(browser, base, query, { timeoutMs = 60000, before } = {}) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', e => errors.push(e.message));
  await page.setViewport({ width: 1280, height: 900 });
  // Unpaced, as the native programs run headless.
  await page.goto(`${base}?${new URLSearchParams({ pace: 'off', ...query })}`);
  await page.waitForFunction(() => window.twirl && window.twirl.program, { timeout: timeoutMs });
  if (before) await before(page);
  const code = await page.evaluate(() => window.twirl.finished());
  const result = await page.evaluate(async () => ({
    screen: window.twirl.screen(), transcript: window.twirl.transcript(),
    digests: await window.twirl.frameDigests(),
  }));
  await page.close();
  return { code, errors, ...result };
}
