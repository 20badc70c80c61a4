// The page's own controls, driven as a person would at a desktop's size and a
// phone's: the keys beside the picture where the text screen is empty, full
// screen, a screenshot, a clip, the keys as buttons on a touch screen, the link to
// the project; and the bound of a capture that any link may ask for.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, serve } from './browser.mjs';
import { site } from './runs.mjs';

let browser, server;
before(async () => { server = await serve(site); browser = await launch(); });
after(async () => { await browser?.close(); server?.close(); });

// Where the screenshots of both sizes go, for a person to look at.
const shots = process.env.TWIRL_PAGE_SHOTS || '';

async function open(viewport, query) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', e => errors.push(e.message));
  await page.setViewport(viewport);
  await page.goto(`${server.url}?${new URLSearchParams({ pace: 'off', ...query })}`);
  await page.waitForFunction(() => window.twirl && window.twirl.program);
  return { page, errors };
}

const box = (page, selector) => page.$eval(selector, e => {
  const r = e.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, shown: r.width > 0 && r.height > 0 };
});

async function saved(page, click, name, wait = 0) {
  const before = await page.evaluate(() => window.twirl.lastDownload);
  await page.click(click);
  if (wait) {
    await new Promise(r => setTimeout(r, wait));
    await page.click(click);
  }
  await page.waitForFunction(b => { const d = window.twirl.lastDownload; return d && (!b || d.name !== b.name || d.size !== b.size); },
                             { timeout: 20000 }, before);
  const d = await page.evaluate(() => window.twirl.lastDownload);
  assert.match(d.name, name);
  return { ...d, head: await page.evaluate(() => window.twirl.lastDownloadHead(4)) };
}

const sizes = [
  { name: '1280', viewport: { width: 1280, height: 900 } },
  { name: '390', viewport: { width: 390, height: 844, hasTouch: true, isMobile: true, deviceScaleFactor: 1 } },
];

for (const { name, viewport } of sizes) {
  test(`at ${viewport.width}x${viewport.height}: the keys, full screen, a screenshot and a clip`, async () => {
    const { page, errors } = await open(viewport, { keys: '' });
    // Before the key that starts it, the program's text is shown; once the picture
    // turns, the empty text screen gives its place to the keys.
    await page.waitForFunction(() => /Press any key/.test(window.twirl.screen()));
    assert.ok((await box(page, '#text')).shown, 'the program\'s text is shown');
    if (viewport.hasTouch) {
      assert.ok((await box(page, '#touch')).shown, 'the touch keys are shown');
      await page.tap('#touch button[data-code="Space"]');
    } else {
      assert.equal((await box(page, '#touch')).shown, false, 'no touch keys without a touch screen');
      await page.keyboard.press('Space');
    }
    await page.waitForFunction(() => window.twirl.presented > 3);
    await page.waitForFunction(() => document.getElementById('text').classList.contains('empty'));
    const monitor = await box(page, '#monitor'), keys = await box(page, '#keys');
    assert.ok(keys.shown);
    if (viewport.width >= 1000) {
      assert.ok(keys.left >= monitor.right && keys.top < monitor.bottom, `the keys beside the picture: ${JSON.stringify({ monitor, keys })}`);
      assert.ok(keys.top < viewport.height, 'the keys above the fold');
    }
    if (shots) {
      mkdirSync(shots, { recursive: true });
      await page.screenshot({ path: join(shots, `page-${name}.png`) });
    }

    const shot = await saved(page, '#shot', /^pixtwirl-.*\.png$/);
    assert.deepEqual(shot.head, [0x89, 0x50, 0x4e, 0x47]);
    const scale = await page.evaluate(() => parseFloat(document.getElementById('screen').style.width) / 320);
    const size = await page.evaluate(async () => {
      const b = await createImageBitmap(await (await fetch(URL.createObjectURL(new Blob([new Uint8Array(await window.twirl.lastDownloadHead(1e7))])))).blob());
      return [b.width, b.height];
    });
    assert.deepEqual(size, [320 * Math.max(1, Math.round(scale)), 240 * Math.max(1, Math.round(scale))], 'the picture as it is shown, 4:3');

    const clip = await saved(page, '#clip', /^pixtwirl-.*\.webm$/, 1500);
    assert.deepEqual(clip.head, [0x1a, 0x45, 0xdf, 0xa3], 'a WebM (Matroska) file');
    assert.ok(clip.size > 1000, `${clip.size} bytes`);

    await page.click('#fullscreen');
    await page.waitForFunction(() => document.fullscreenElement && document.fullscreenElement.id === 'stage', { timeout: 5000 })
      .catch(async e => { throw new Error(`${e.message}: ${await page.$eval('#status', s => s.textContent)}`); });
    assert.equal(await page.$eval('#fullscreen', b => b.textContent), 'Leave full screen');
    await page.click('#fullscreen');
    await page.waitForFunction(() => !document.fullscreenElement);

    if (viewport.hasTouch) {  // the keys as buttons: a filter, then the end
      await page.tap('#touch button[data-code="Digit2"]');
      await page.waitForFunction(() => / bilinear /.test(document.title));
      await page.tap('#touch button[data-code="Escape"]');
      assert.equal(await page.evaluate(() => window.twirl.finished()), 1);
      assert.match(await page.evaluate(() => window.twirl.screen()), /Thank you for giving it a spin\./);
    }
    assert.deepEqual(errors, []);
    await page.close();
  });
}

test('the link to the project and the formats the page names', async () => {
  const { page, errors } = await open({ width: 1280, height: 900 }, { keys: 'space @3 esc' });
  // A page of its own for a visitor, not the repository's Markdown; whatever it links to is there.
  const about = await page.$eval('#project', a => a.href);
  const visit = await browser.newPage();
  const response = await visit.goto(about);
  assert.ok(response.ok());
  const shown = await visit.$eval('body', b => b.innerText);
  for (const part of [/pixtwirl/, /twirlite/, /Esc/, /scripts\/run\.sh/, /MIT/]) assert.match(shown, part);
  assert.doesNotMatch(shown, /\]\(|^#/m, 'Markdown on the page');
  for (const link of await visit.$$eval('a[href], img[src]', es => es.map(e => e.href || e.src)))
    assert.ok((await fetch(link)).ok, `${link} is missing`);
  await visit.close();
  // Every format the chooser takes is named in the page's text.
  const names = { png: 'PNG', jpeg: 'JPEG', gif: 'GIF', bmp: 'BMP', webp: 'WebP', avif: 'AVIF' };
  const accepted = (await page.$eval('#picture', i => i.accept)).split(',').map(t => t.replace('image/', ''));
  const text = await page.$eval('#keys', e => e.textContent.replace(/\s+/g, ' '));
  for (const format of accepted) assert.ok(text.includes(names[format]), `${format} taken but not named: ${text}`);
  assert.deepEqual(errors, []);
  await page.close();
});

// The page's server answers every request, one for a path no file can have too.
test('the server answers every request', async () => {
  for (const [path, status] of [['', 200], ['testcard.bmp', 200], ['%00', 404], ['a%00b/', 404], ['nosuch.bmp', 404]])
    assert.equal((await fetch(server.url + path)).status, status, path);
});

// A link that asks for a capture of a run that never ends keeps no more than the
// bound in the tab, whichever program runs (Compare's larger screen too): the run is
// switched off there, and the status line says why.
test('a capture ends at its bound in every program, and the status line says so', async () => {
  for (const program of ['pixtwirl', 'twirlite', 'twirllab']) {
    const { page, errors } = await open({ width: 1280, height: 900 },
                                        { program, keys: 'space @100000000', capture: 1, capture_max: 40 });
    assert.equal(await page.evaluate(() => window.twirl.finished()), null, program);
    assert.equal(await page.evaluate(() => window.twirl.captureBounded), true, program);
    assert.equal((await page.evaluate(() => window.twirl.frames())).length, 40, program);
    assert.match(await page.$eval('#status', s => s.textContent), /at most 40 frames in this tab/);
    const shown = await page.evaluate(() => window.twirl.presented);
    await new Promise(r => setTimeout(r, 300));
    assert.equal(await page.evaluate(() => window.twirl.presented), shown, `${program}: nothing more is drawn`);
    assert.deepEqual(errors, []);
    await page.close();
  }
  // Unasked, the bound is in bytes: 2000 frames of 320x200, fewer of Compare's larger screen.
  const { page, errors } = await open({ width: 1280, height: 900 }, { program: 'twirllab', keys: 'space @100000000', capture: 1 });
  assert.equal(await page.evaluate(() => window.twirl.finished()), null);
  const frames = await page.evaluate(() => window.twirl.frames());
  const size = await page.evaluate(name => window.twirl.frameBytes(name).length, frames[0]);
  assert.ok(size > 65078, `a larger screen's frame: ${size} bytes`);
  assert.equal(frames.length, Math.floor(2000 * 65078 / size));
  assert.match(await page.$eval('#status', s => s.textContent), new RegExp(`at most ${frames.length} frames in this tab`));
  assert.deepEqual(errors, []);
  await page.close();
});

// On a phone: Compare's touch keys have D and ., its larger screen is never shrunk
// (the labels stay as readable as the panels), the status names the Pace menu, and
// each program keeps its own pace. Screenshots of Compare and About for a person.
test('at 390x844: Compare, the pace of each program, and the About page', async () => {
  const phone = { width: 390, height: 844, hasTouch: true, isMobile: true, deviceScaleFactor: 1 };
  const { page, errors } = await open(phone, { keys: '', program: 'twirllab' });
  await page.tap('#touch button[data-code="Space"]');
  await page.waitForFunction(() => window.twirl.presented > 3);
  for (const code of ['KeyD', 'Period']) assert.ok((await box(page, `#touch button[data-code="${code}"]`)).shown, code);
  assert.equal((await box(page, '#touch button[data-code="KeyN"]')).shown, false, 'no engine keys in Compare');
  assert.ok((await box(page, '#keys .for-twirllab')).shown, 'Compare\'s keys');
  assert.equal((await box(page, '#keys .for-pixtwirl')).shown, false, 'pixtwirl\'s keys in Compare');
  await page.tap('#touch button[data-code="KeyD"]');
  const scale = await page.evaluate(() => {
    const c = document.getElementById('screen');
    return parseFloat(c.style.width) / c.width;
  });
  assert.ok(scale >= 1, `Compare shown at ${scale}`);
  await page.waitForFunction(() => /Pace menu/.test(document.getElementById('status').textContent));
  assert.doesNotMatch(await page.$eval('#status', s => s.textContent), /Ctrl\+F12/);
  if (shots) {
    mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: join(shots, 'compare-390.png'), fullPage: true });
  }
  // Compare took its own pace; pixtwirl, chosen next, still has the link's.
  const comparePace = await page.evaluate(() => window.twirl.pace);
  await page.select('#program', 'pixtwirl');
  await page.waitForFunction(() => window.twirl.program === 'pixtwirl');
  assert.equal(await page.evaluate(() => window.twirl.pace), 'off');
  await page.select('#pace', '486');
  await page.select('#program', 'twirllab');
  await page.waitForFunction(() => window.twirl.program === 'twirllab');
  assert.equal(await page.evaluate(() => window.twirl.pace), comparePace);
  await page.select('#program', 'pixtwirl');
  await page.waitForFunction(() => window.twirl.program === 'pixtwirl');
  assert.equal(await page.evaluate(() => window.twirl.pace), '486');

  const about = await browser.newPage();
  await about.setViewport(phone);
  await about.goto(await page.$eval('#project', a => a.href));
  const width = await about.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(width <= phone.width, `the About page is ${width} wide`);
  if (shots) await about.screenshot({ path: join(shots, 'about-390.png'), fullPage: true });
  await about.close();
  assert.deepEqual(errors, []);
  await page.close();
});
