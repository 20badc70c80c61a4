// A person's own picture dropped on the page is fitted as twirlconvert fits it and
// spun as the native program spins twirlconvert's file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { launch, serve } from './browser.mjs';
import { nativeBuild, runNative, site } from './runs.mjs';

let browser, server, work;
before(async () => {
  server = await serve(site);
  browser = await launch();
  work = mkdtempSync(join(tmpdir(), 'twirl-drop-'));
});
after(async () => { await browser?.close(); server?.close(); rmSync(work, { recursive: true, force: true }); });

// An opaque PNG made by the browser itself: colour bands and a diagonal, so the
// fitting's scale, centring and luma all show in the result.
async function makePng(page, width, height) {
  const base64 = await page.evaluate(async (width, height) => {
    const c = new OffscreenCanvas(width, height);
    const g = c.getContext('2d');
    for (let x = 0; x < width; x += 40) { g.fillStyle = `hsl(${x}, 80%, ${30 + x / 12}%)`; g.fillRect(x, 0, 40, height); }
    g.strokeStyle = '#fff'; g.lineWidth = 9; g.beginPath(); g.moveTo(0, 0); g.lineTo(width, height); g.stroke();
    const bytes = new Uint8Array(await (await c.convertToBlob({ type: 'image/png' })).arrayBuffer());
    return btoa(String.fromCharCode(...bytes));
  }, width, height);
  return Buffer.from(base64, 'base64');
}

// Drops the file on the picture as a person's desktop would, and waits for its run to end.
async function drop(page, name, bytes) {
  await page.evaluate(async (name, base64) => {
    const data = Uint8Array.from(atob(base64), c => c.charCodeAt(0));
    const files = new DataTransfer();
    files.items.add(new File([data], name, { type: name.endsWith('.jpg') ? 'image/jpeg' : 'image/png' }));
    document.getElementById('monitor').dispatchEvent(new DragEvent('drop', { dataTransfer: files, bubbles: true }));
  }, name, bytes.toString('base64'));
  const bmp = name.replace(/\.[^.]*$/, '.bmp');
  await page.waitForFunction(bmp => window.twirl.picture === bmp && window.twirl.exitCode !== null, {}, bmp);
  return Buffer.from(await page.evaluate(() => Array.from(window.twirl.pictureBytes())));
}

// twirlconvert and the page both hand the picture at its full size to the one
// fitting: a picture at its fitted size, one that shrinks by no whole factor
// (517x389, the size that showed the two apart) and one that grows give the same
// 65,078 bytes from both.
test('a PNG dropped on the picture is fitted as twirlconvert fits it and spins as natively', async () => {
  const keys = 'space @3 m @6 esc';
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', e => errors.push(e.message));
  await page.goto(`${server.url}?${new URLSearchParams({ keys, capture: 1, pace: 'off' })}`);
  await page.waitForFunction(() => window.twirl && window.twirl.exitCode !== null);

  for (const [width, height] of [[320, 160], [517, 389], [150, 97]]) {
    const name = `fit-${width}x${height}`;
    const png = await makePng(page, width, height);
    writeFileSync(join(work, `${name}.png`), png);
    const convert = spawnSync(join(nativeBuild, 'tools/twirlconvert'), [join(work, `${name}.png`), join(work, `${name}.bmp`)], { encoding: 'utf8' });
    assert.equal(convert.status, 0, convert.stderr);
    const fitted = await drop(page, `${name}.png`, png);
    const native = readFileSync(join(work, `${name}.bmp`));
    assert.equal(fitted.length, 65078);
    const differing = fitted.reduce((n, b, i) => n + (b !== native[i]), 0);
    assert.equal(differing, 0, `${width}x${height}: ${differing} of 65,078 bytes differ between the page and twirlconvert`);
  }

  const large = await drop(page, 'large.png', await makePng(page, 960, 720));
  assert.equal(large.length, 65078);
  writeFileSync(join(work, 'large.bmp'), large);
  const web = await page.evaluate(async () => ({ code: window.twirl.exitCode, digests: await window.twirl.frameDigests() }));
  const native = runNative('pixtwirl', keys, { picture: join(work, 'large.bmp') });
  assert.equal(web.code, native.code);
  assert.ok(Object.keys(native.digests).length > 3);
  assert.deepEqual(web.digests, native.digests, 'the dropped picture spins as the native program spins it');
  assert.deepEqual(errors, []);
  await page.close();
});

// A PNG of 16-bit samples (channels 1 grey, 4 RGBA), written here: every level
// from dark to light across it, each channel its own ramp, so a conversion to 8
// bits that rounds otherwise shows; the RGBA one clear in its left quarter and
// of every opacity elsewhere, so colours that came back other than the file holds
// them (a canvas's premultiplied store) show too.
function png16(width, height, channels) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = bytes => { let c = 0xffffffff; for (const b of bytes) c = crcTable[(c ^ b) & 255] ^ (c >>> 8); return (c ^ 0xffffffff) >>> 0; };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 16;
  header[9] = channels === 1 ? 0 : 6;
  const raw = Buffer.alloc(height * (1 + width * channels * 2));
  let at = 0;
  for (let y = 0; y < height; ++y) {
    raw[at++] = 0;
    for (let x = 0; x < width; ++x) {
      const v = ((y * width + x) * 65535 / (width * height - 1)) | 0;
      const samples = channels === 1 ? [v] : [v, 65535 - v, (v * 7) & 0xffff, x < width / 4 ? 0 : (v * 13) & 0xffff];
      for (const s of samples) { raw.writeUInt16BE(s, at); at += 2; }
    }
  }
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
                        chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

// Pictures the browser and the converter decode each by their own decoder: 16-bit
// grey and RGBA, a CMYK JPEG and one that its Exif turns upright. Both make them
// 8-bit and grey the same way, so the page's file is the converter's byte for byte.
test('16-bit, CMYK and turned pictures give the page the converter\'s bytes', async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', e => errors.push(e.message));
  await page.goto(`${server.url}?${new URLSearchParams({ keys: 'space @2 esc', pace: 'off' })}`);
  await page.waitForFunction(() => window.twirl && window.twirl.exitCode !== null);

  const pictures = [['grey16.png', png16(640, 300, 1)], ['rgba16.png', png16(517, 389, 4)]];
  writeFileSync(join(work, 'colours.png'), await makePng(page, 517, 389));
  for (const [name, args] of [['cmyk.jpg', ['-colorspace', 'CMYK', '-quality', '92']],
                              ['turned.jpg', ['-quality', '92', '-orient', 'RightTop']]]) {
    const made = spawnSync('convert', [join(work, 'colours.png'), ...args, join(work, name)], { encoding: 'utf8' });
    assert.equal(made.status, 0, `convert makes ${name}: ${made.stderr}`);
    pictures.push([name, readFileSync(join(work, name))]);
  }
  for (const [name, bytes] of pictures) {
    writeFileSync(join(work, name), bytes);
    const out = join(work, `${name}.bmp`);
    const convert = spawnSync(join(nativeBuild, 'tools/twirlconvert'), [join(work, name), out], { encoding: 'utf8' });
    assert.equal(convert.status, 0, convert.stderr);
    const fitted = await drop(page, name, bytes);
    const native = readFileSync(out);
    const differing = fitted.reduce((n, b, i) => n + (b !== native[i]), 0);
    assert.equal(differing, 0, `${name}: ${differing} of 65,078 bytes differ between the page and twirlconvert`);
  }
  assert.deepEqual(errors, []);
  await page.close();
});
