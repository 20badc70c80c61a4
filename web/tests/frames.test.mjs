// Every frame the page draws is the frame the native program draws for the same keys:
// both run one script with every frame captured, and the captures must be the same bytes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, serve } from './browser.mjs';
import { runNative, runPage, site } from './runs.mjs';

let browser, server;
before(async () => { server = await serve(site); browser = await launch(); });
after(async () => { await browser?.close(); server?.close(); });

// Each script stays well under a second of run time, so the frame-rate overlay (first
// drawn after a second) shows in neither run.
const scripts = [
  ['pixtwirl', 'start and Escape', 'space @3 esc'],
  ['pixtwirl', 'each engine', 'space @4 n @8 f @12 m @16 a @20 x @24 esc'],
  ['pixtwirl', 'each filter with each engine', 'space 2 @4 3 @8 4 @12 1 @14 m 2 @18 3 @22 4 @26 a 2 @30 3 @34 4 @38 x 4 @42 f 4 @46 esc'],
  ['pixtwirl', 'arrows, Y, Z, H, S', 'space left left @6 right @10 y @14 z @18 h @22 s @26 bksp @28 esc'],
  ['pixtwirl', 'zoom keys, [ past zero', 'space - - = @4 [ @6 [ @8 [ @10 ] @12 [ [ [ [ @16 m @18 a @20 esc'],
  ['twirlite', 'start and Escape', 'space @3 esc'],
  ['twirlite', 'filters and arrows', 'space 2 @4 3 @8 4 @12 1 @14 left @18 right right @22 esc'],
  ['twirlite', 'remembered key', 'space = @10 x @12 [ @16 - @20 ] @22 f3 @26 esc'],
];

for (const [program, name, keys] of scripts) {
  test(`${program}: ${name} (${keys})`, async () => {
    const native = runNative(program, keys);
    assert.equal(native.err, '', 'native stderr');
    const web = await runPage(browser, server.url, { program, keys, capture: 1 });
    assert.deepEqual(web.errors, []);
    assert.equal(web.code, native.code, 'exit code');
    const names = Object.keys(native.digests);
    assert.ok(names.length > 2, `native captured ${names.length} frames`);
    assert.deepEqual(Object.keys(web.digests), names, 'the same frames captured');
    const differing = names.filter(n => web.digests[n] !== native.digests[n]);
    assert.deepEqual(differing, [], `${differing.length} of ${names.length} frames differ`);
  });
}
