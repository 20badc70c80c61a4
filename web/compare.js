'use strict';
// The page's Compare choice: twirllab, every built-in engine drawing the same view side
// by side, on a screen larger than mode 13h's. page.js hands each frame here first: a
// frame of another size than 320x200 is shown here, on a canvas of its own size, and a
// 320x200 one gets the canvas back at the 320x240 of the other programs.
window.twirlCompare = (() => {
  let image = null;
  let pixels = null;
  function size(canvas, fit, width, height) {
    if (canvas.width === width && canvas.height === height) return;
    canvas.width = width;
    canvas.height = height;
    fit();
  }
  // The lab's keys, beside the programs' own.
  addEventListener('DOMContentLoaded', () => {
    const keys = document.getElementById('keys');
    if (!keys) return;
    const help = document.createElement('div');
    help.className = 'for-twirllab';
    help.innerHTML = `<h2>Compare (twirllab)</h2>
      <p class="note">Every engine draws the same view; under each, the form it ran, its time per frame
      in this browser and its pixels off the exact mapping.</p>
      <dl>
        <dt>&larr; &rarr; - = [ ] H S Y Z</dt><dd>the view, as in pixtwirl</dd>
        <dt>1 2 3 4</dt><dd>filter, in every panel</dd>
        <dt>D</dt><dd>the differences: each frame dimmed, each pixel off the mapping red</dd>
        <dt>space .</dt><dd>stop and start the turning; one step while stopped</dd>
        <dt>Esc</dt><dd>end</dd>
      </dl>
      <p class="note">Engines of your own are the native lab's: it compiles your function, draws it
      in a process of its own beside these and reports it at every view,
      <code>twirllab --engine my_engine.cpp picture.bmp</code> or
      <code>twirllab --report --engine my_engine.cpp --tsv</code> (docs/extending.md).</p>`;
    keys.insertBefore(help, keys.querySelector(':scope > p:last-of-type'));
  });
  return {
    // True when the frame was shown here.
    present(canvas, context, fit, frame, colours, width, height) {
      if (width === 320 && height === 200) {
        size(canvas, fit, 320, 240);
        return false;
      }
      size(canvas, fit, width, height);
      if (!image || image.width !== width || image.height !== height) {
        image = context.createImageData(width, height);
        pixels = new Uint32Array(image.data.buffer);
      }
      for (let i = 0; i < width * height; ++i) pixels[i] = colours[frame[i]];
      context.putImageData(image, 0, 0);
      return true;
    },
  };
})();
