'use strict';
// The text screen beside the picture: 80 columns by 25 rows, written as a terminal is.
// The programs address it as they address a terminal: text at the cursor, line ends,
// ESC [ row ; column H to move, ESC [ 2 J to clear. Other sequences are taken in and
// have no effect, as on a terminal that ignores them.
class TextPanel {
  constructor(element, columns = 80, rows = 25) {
    this.element = element;
    this.columns = columns;
    this.rows = rows;
    this.decoder = new TextDecoder('latin1');
    this.reset();
  }

  reset() {
    this.cells = Array.from({ length: this.rows }, () => new Array(this.columns).fill(' '));
    this.row = 0;
    this.column = 0;
    this.state = 'text';
    this.params = '';
    this.log = [];  // every byte written, for tests and for a person to scroll back
    this.render();
  }

  clear() {
    for (const line of this.cells) line.fill(' ');
    this.row = 0;
    this.column = 0;
  }

  newLine() {
    this.column = 0;
    if (++this.row < this.rows) return;
    this.cells.shift();
    this.cells.push(new Array(this.columns).fill(' '));
    this.row = this.rows - 1;
  }

  csi(final) {
    const numbers = this.params.split(';').map(p => (p === '' ? 0 : parseInt(p, 10)));
    if (final === 'H' || final === 'f') {
      const row = Math.max(1, numbers[0] || 1), column = Math.max(1, numbers[1] || 1);
      this.row = Math.min(row, this.rows) - 1;
      this.column = Math.min(column, this.columns) - 1;
    } else if (final === 'J' && numbers[0] === 2) {
      for (const line of this.cells) line.fill(' ');
    }
  }

  writeByte(byte) {
    this.log.push(byte);
    const c = String.fromCharCode(byte);
    switch (this.state) {
      case 'escape':
        if (c === '[') { this.state = 'csi'; this.params = ''; } else this.state = 'text';
        return;
      case 'csi':
        if (byte >= 0x40 && byte <= 0x7e) { this.csi(c); this.state = 'text'; } else this.params += c;
        return;
      default: break;
    }
    if (byte === 0x1b) { this.state = 'escape'; return; }
    if (c === '\n') { this.newLine(); return; }
    if (c === '\r') { this.column = 0; return; }
    if (byte === 8) { if (this.column > 0) --this.column; return; }
    if (byte < 0x20) return;
    if (this.column >= this.columns) this.newLine();
    this.cells[this.row][this.column++] = c;
  }

  write(bytes) {
    for (const b of bytes) this.writeByte(b);
    this.scheduleRender();
  }

  scheduleRender() {
    if (this.pending) return;
    this.pending = true;
    requestAnimationFrame(() => { this.pending = false; this.render(); });
  }

  // Shown as tall as its text goes (twirlite's two readout lines leave room for the
  // keys below), and not at all while the screen is empty: the keys take its place.
  render() {
    const text = this.screen().replace(/\n+$/, '');
    this.element.textContent = text;
    this.element.classList.toggle('empty', !/\S/.test(text));
  }

  // The screen as 25 lines of text, trailing blanks removed.
  screen() { return this.cells.map(line => line.join('').replace(/ +$/, '')).join('\n'); }

  transcript() { return this.decoder.decode(new Uint8Array(this.log)); }
}
