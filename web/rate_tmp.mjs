import { launch, serve } from '/work/wt/i21/web/tests/browser.mjs';
const server = await serve('/work/wt/i21/build/web/site');
const browser = await launch();
const [pace, keys] = process.argv.slice(2);
const page = await browser.newPage();
await page.setViewport({ width: 1280, height: 900 });
await page.goto(`${server.url}?program=twirllab&pace=${pace}&keys=${encodeURIComponent(keys)}`);
let last = '';
for (let i = 0; i < 15; ++i) {
  await new Promise(r => setTimeout(r, 200));
  try { last = JSON.stringify(await page.evaluate(() => [window.twirl.presented, window.twirl.running, performance.memory && performance.memory.usedJSHeapSize])); } catch (e) { last += ' then ' + e.message; break; }
}
console.log(pace, keys, last);
try { await browser.close(); } catch {}
server.close();
