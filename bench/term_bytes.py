#!/usr/bin/env python3
"""What a frame of the terminal display costs in bytes, for each way of drawing.

Runs pixtwirl on the test card in a pseudo-terminal of the given size (cells and
pixels, as a terminal that draws pixels reports them), the way forced with
TWIRL_TERM, the picture spinning for 600 frames, and counts what it writes from
the first frame on.

    bench/term_bytes.py [BUILD_DIR] [COLS ROWS PX_W PX_H]
"""
import fcntl
import os
import pty
import select
import struct
import sys
import termios
import time

FRAME_START = {"kitty": b"\x1b_Ga=T", "sixel": b"\x1bP0;1;0q", "blocks": b"\x1b7"}


def measure(build, way, cols, rows, px_w, px_h):
    pid, fd = pty.fork()
    if pid == 0:
        os.environ.pop("TMUX", None)
        os.environ.update(TWIRL_VIDEO="term", TWIRL_TERM=way, TERM="xterm-256color", TWIRL_KEYS="space @600 esc")
        program = os.path.join(build, "pixtwirl", "pixtwirl")
        os.execv(program, [program, os.path.join(os.path.dirname(__file__), "..", "assets", "testcard.bmp")])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, px_w, px_h))
    data, first_at, last_at = bytearray(), None, None
    while select.select([fd], [], [], 5)[0]:
        try:
            chunk = os.read(fd, 1 << 20)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
        last_at = time.time()
        if first_at is None and FRAME_START[way] in data:
            first_at = time.time()
    os.waitpid(pid, 0)
    frames = data.count(FRAME_START[way])
    start = data.find(FRAME_START[way])
    if frames == 0 or first_at is None:
        return f"{way}: nothing drawn"
    seconds = max(last_at - first_at, 1e-3)
    return (f"{way:6} {cols}x{rows} cells, {px_w}x{px_h} pixels: {frames} frames, "
            f"{(len(data) - start) // frames} bytes a frame, {frames / seconds:.1f} frames a second shown")


def main():
    args = sys.argv[1:]
    build = args.pop(0) if args and not args[0].isdigit() else "build/release"
    size = [int(a) for a in args] if args else [150, 55, 1050, 825]
    for way in ("kitty", "sixel", "blocks"):
        print(measure(build, way, *size))


if __name__ == "__main__":
    main()
