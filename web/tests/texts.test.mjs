// The text screen beside the picture shows what the programs print, as the native
// programs print it: the banner and help, the prompt, the missing picture's sentence,
// the closing text; and the page's own keyboard ends and breaks a run as the window's does.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, serve } from './browser.mjs';
import { runNative, runPage, site } from './runs.mjs';

let browser, server;
before(async () => { server = await serve(site); browser = await launch(); });
after(async () => { await browser?.close(); server?.close(); });

// The lines that differ by build (when and by which compiler) or that the native
// transcript writes once a frame (twirlite's readout, rewritten in place on a screen).
const byBuild = /^(Last compiled|Compiled with|GCC C\+\+|Clang C\+\+|Scale:=|Angle:=)/;
const plain = text => text.replace(/\x1b\[[0-9;?]*[A-Za-z]/g, '\n');

// Every line the native program printed appears in the page's text, in the same order.
function assertSameTexts(webTranscript, nativeOut) {
  const web = plain(webTranscript);
  let at = 0;
  for (let line of nativeOut.split('\n')) {
    if (!line.trim() || byBuild.test(line)) continue;
    line = line.replace(/ (GNU|LLVM)$/, '');  // the compiler's maker ends this line
    const found = web.indexOf(line, at);
    assert.ok(found >= 0, `missing in the page, after position ${at}: ${JSON.stringify(line)}\n--- page:\n${web}`);
    at = found + line.length;
  }
}

const closing = {
  pixtwirl: 'Thank you for giving it a spin.',
  twirlite: 'TWIRLITE is written and kept by the pixtwirl authors.',
};

for (const program of ['pixtwirl', 'twirlite']) {
  test(`${program}: a normal run prints what the native one prints and ends on the closing text`, async () => {
    const keys = 'space @3 esc';
    const native = runNative(program, keys, { capture: false });
    const web = await runPage(browser, server.url, { program, keys });
    assert.equal(web.code, native.code);
    assertSameTexts(web.transcript, native.out);
    assert.match(web.screen, new RegExp(closing[program].replace(/[.]/g, '\\.')));
    assert.doesNotMatch(web.screen, /Press any key/, 'the screen was cleared before the closing text');
  });

  test(`${program}: a missing picture gets the native sentence and exit code`, async () => {
    const native = runNative(program, 'space', { picture: 'nosuch.bmp', capture: false });
    const web = await runPage(browser, server.url, { program, keys: 'space', picture: 'nosuch.bmp' });
    assert.equal(web.code, native.code);
    assert.match(web.screen, /The file nosuch\.bmp does not exist\./);
    assertSameTexts(web.transcript, native.out);
    // A name no file can have (a NUL in it) is told as it was asked, not cut short
    // to the name of the picture that is there.
    const cut = await runPage(browser, server.url, { program, keys: 'space', picture: 'testcard.bmp\0' });
    assert.equal(cut.code, native.code);
    assert.match(cut.screen, /The file testcard\.bmp\\x00 does not exist\./);
  });
}

// A person's keys: the run waits at the prompt, a key starts it, Escape ends it.
async function pressed(program, presses) {
  return runPage(browser, server.url, { program, keys: '' }, {
    before: async page => {
      await page.waitForFunction(() => /Press any key/.test(window.twirl.screen()));
      await page.keyboard.press('Space');
      await page.waitForFunction(() => window.twirl.presented > 3);
      await presses(page);
    },
  });
}

for (const program of ['pixtwirl', 'twirlite']) {
  test(`${program}: Escape pressed on the page ends the run with the closing text`, async () => {
    const web = await pressed(program, page => page.keyboard.press('Escape'));
    assert.equal(web.code, program === 'pixtwirl' ? 1 : 0);
    assert.match(web.screen, new RegExp(closing[program].replace(/[.]/g, '\\.')));
  });

  test(`${program}: Ctrl+C on the page is the break`, async () => {
    const web = await pressed(program, async page => {
      await page.keyboard.down('Control');
      await page.keyboard.press('KeyC');
      await page.keyboard.up('Control');
    });
    assert.equal(web.code, 255);
    assert.match(web.screen, /\^C/);
  });
}

// The status the programs do not draw: the document's title names program, engine,
// filter and pace and follows the keys; Ctrl+F12 and the Pace choice change the pace.
test('the title follows the keys, and Ctrl+F12 and the Pace choice change the pace', async () => {
  const dot = ' \u00b7 ';
  const titled = (page, want) => page.waitForFunction(want => document.title === want, { timeout: 10000 }, want);
  const ctrlF12 = async page => {
    await page.keyboard.down('Control');
    await page.keyboard.press('F12');
    await page.keyboard.up('Control');
  };
  const web = await runPage(browser, server.url, { program: 'pixtwirl', keys: '', pace: '486' }, {
    before: async page => {
      await page.waitForFunction(() => /Press any key/.test(window.twirl.screen()));
      assert.equal(await page.title(), 'pixtwirl');
      await page.keyboard.press('Space');
      const start = `pixtwirl${dot}FastRotateScale${dot}no filter${dot}`;
      await titled(page, `${start}paced as a 486 (Ctrl+F12)`);
      await ctrlF12(page);
      await titled(page, `${start}one pass a displayed frame (Ctrl+F12)`);
      assert.equal(await page.evaluate(() => window.twirl.pace), 'display');
      await ctrlF12(page);
      await titled(page, `${start}unpaced (Ctrl+F12)`);
      await page.keyboard.press('KeyA');
      await page.keyboard.press('Digit2');
      await titled(page, `pixtwirl${dot}PipelinedFixedRotateScale${dot}bilinear${dot}unpaced (Ctrl+F12)`);
      await page.select('#pace', '486');
      await titled(page, `pixtwirl${dot}PipelinedFixedRotateScale${dot}bilinear${dot}paced as a 486 (Ctrl+F12)`);
      await page.keyboard.press('Escape');
    },
  });
  assert.equal(web.code, 1);
  assert.deepEqual(web.errors, []);
  assert.match(web.screen, /Thank you for giving it a spin\./);
});

// Beside the picture the text panel is the text screen a mode set clears, as a
// terminal beside the window: twirlite's readout stands there alone, even where the
// starting key was already waiting at the prompt.
test('twirlite: while the picture turns the panel shows the readout alone', async () => {
  let during = '';
  await runPage(browser, server.url, { program: 'twirlite', keys: 'space' }, {
    before: async page => {
      await page.waitForFunction(() => window.twirl.presented > 3);
      during = await page.evaluate(() => window.twirl.screen());
      await page.keyboard.press('Escape');
    },
  });
  assert.match(during, /^Scale:= .*\nAngle:=.*\n\s*$/, during);
});
