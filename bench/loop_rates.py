#!/usr/bin/env python3
"""The loops' frame rate as a person would see it, measured on the real programs; the rows
go to tab-separated files that bench/report.py lays out.

  loop_rates.py display BUILD CPU ROUNDS OUT   pixtwirl with a real window under Xvfb, twirlite
                                               with its readout on a terminal, each beside the
                                               headless figure: OUT/display.tsv
  loop_rates.py browser BUILD CPU ROUNDS OUT   each engine in headless Chromium (the browser
                                               build) beside the native loop, and the frame
                                               library as WebAssembly with and without SIMD:
                                               OUT/browser.tsv, OUT/forms.tsv, OUT/browser_run.tsv

BUILD is the benchmark's build folder (build/bench), CPU the core everything is pinned to,
ROUNDS the rounds of each case. Run from the source folder. Python's standard library only.
"""
import os
import shlex
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report  # noqa: E402


CARD = "assets/testcard.bmp"


def pinned(cpu, command):
    return (["taskset", "-c", str(cpu)] if shutil.which("taskset") else []) + command


def loop_fps(out, command, keys, video, skip_ms=0, **env):
    """Frames per second of a program's loop once it runs steadily, unpaced (with a window
    or a terminal the machine would otherwise keep the 486's pace): every 4,000th frame it
    copies to the screen is captured, and report.loop_fps takes the rate from the capture
    files' times, the first skip_ms of the run left out. A run lasts 3 s; "-" where the
    program could not start."""
    capture = os.path.join(out, "capture")
    shutil.rmtree(capture, ignore_errors=True)
    os.makedirs(capture)
    env = dict(os.environ, TWIRL_PACE="off", TWIRL_VIDEO=video, TWIRL_KEYS=keys + " @3000ms esc",
               TWIRL_CAPTURE=capture, TWIRL_CAPTURE_EVERY="4000", **env)
    run = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, check=False)
    if b"cannot be opened" in run.stderr:
        return "-"
    return report.loop_fps(capture, str(skip_ms))


def on_terminal(command):
    """twirlite's readout on a terminal: script(1) gives it one, whose output goes nowhere."""
    return ["script", "-qfec", " ".join(shlex.quote(c) for c in command), "/dev/null"]


def compare(out, rounds, label, command, drawn_command, keys, video):
    """Headless and drawn in turns, `rounds` of each, and the median of each."""
    headless, drawn = [], []
    for _ in range(rounds):
        headless.append(loop_fps(out, command, keys, "none"))
        drawn.append(loop_fps(out, drawn_command, keys, video))
    if "-" in headless + drawn:
        return [label, "-", "-", ""]
    return [label, report.median(headless), report.median(drawn), ""]


def display(build, cpu, rounds, out):
    rows = []
    pixtwirl = pinned(cpu, [os.path.join(build, "pixtwirl", "pixtwirl"), CARD])
    if shutil.which("xvfb-run"):
        for key, smoothing, label in [("N", "1", "FastRotateScale, none"), ("N", "2", "FastRotateScale, bilinear"),
                                      ("A", "3", "PipelinedFixedRotateScale, trilinear"),
                                      ("M", "1", "MathematicalRotateScale, none")]:
            print("bench: pixtwirl %s, headless and under Xvfb" % label, file=sys.stderr)
            xvfb = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24"] + pixtwirl
            rows.append(compare(out, rounds, "pixtwirl %s (SDL window under Xvfb)" % label, pixtwirl, xvfb,
                                "space %s %s" % (key, smoothing), "sdl"))
    else:
        rows.append(["pixtwirl under Xvfb", "-", "-", "xvfb-run missing"])
    program = os.path.join(build, "twirlite", "twirlite")
    if os.access(program, os.X_OK) and shutil.which("script"):
        twirlite = pinned(cpu, [program, CARD])
        for smoothing, label in [("1", "none"), ("2", "bilinear")]:
            print("bench: twirlite %s, readout to a file and on a terminal" % label, file=sys.stderr)
            rows.append(compare(out, rounds, "twirlite FixedRotateScale, %s (readout on a terminal)" % label, twirlite,
                                on_terminal(twirlite), "space " + smoothing, "none"))
    else:
        rows.append(["twirlite on a terminal", "-", "-", "not built or script(1) missing"])
    write_tsv(os.path.join(out, "display.tsv"), ["label", "headless", "drawn", "note"], rows)


def write_tsv(path, columns, rows):
    with open(path, "w", encoding="utf-8") as f:
        for row in [columns] + rows:
            f.write("\t".join(row) + "\n")


# The browser's cases: the program and keys, and the row's label.
BROWSER_CASES = [("pixtwirl space n", "N FastRotateScale"), ("pixtwirl space f", "F RotateScale"),
                 ("pixtwirl space m", "M MathematicalRotateScale"), ("pixtwirl space a", "A PipelinedFixedRotateScale"),
                 ("pixtwirl space x", "X PipelinedFloatingRotateScale"), ("twirlite space", "twirlite FixedRotateScale")]


def quiet(command, log, **kwargs):
    """True where the command ran and succeeded, its output appended to log."""
    try:
        with open(log, "a", encoding="utf-8") as f:
            return subprocess.run(command, stdout=f, stderr=subprocess.STDOUT, check=False, **kwargs).returncode == 0
    except OSError:
        return False


def output_of(command):
    try:
        return subprocess.run(command, capture_output=True, text=True, check=False).stdout
    except OSError:
        return ""


def browser(build, cpu, rounds, out):
    """The browser build's loop in headless Chromium against the same program natively and
    headless: the page notes each frame it shows, and its rate is taken as loop_fps takes the
    native one (3 s a run, the median of the rounds). On both sides the first second of each
    run is left out, and so is the end: in the browser that second is the module's start-up,
    compiled once quickly and then again for speed (web/measure_fps.mjs), which the native
    program did before it was run. The native rate hardly moves for it."""
    rounds = max(rounds, 3)
    log = os.path.join(out, "web.log")
    settings = [["cpu", str(cpu)], ["rounds", str(rounds)]]
    for name in ["browser.tsv", "forms.tsv"]:
        if os.path.exists(os.path.join(out, name)):
            os.remove(os.path.join(out, name))
    if not (shutil.which("emcmake") and quiet(["scripts/web.sh", "--build"], log) and
            quiet(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"], log, cwd="web")):
        write_tsv(os.path.join(out, "browser_run.tsv"), ["setting", "value"], settings + [["built", "no"]])
        return
    print("bench: each engine in headless Chromium, %d rounds" % rounds, file=sys.stderr)
    # The browser, its server and node all on the benchmark's core, as the native loop is.
    web = output_of(pinned(cpu, ["node", "web/measure_fps.mjs", "build/web/site", str(rounds)] +
                           [keys for keys, _ in BROWSER_CASES])).splitlines()
    rows = []
    # Natively at the level the processor has and at AVX2, the width of WebAssembly's
    # vectors' nearest native peer, in turns.
    for i, (keys, label) in enumerate(BROWSER_CASES):
        program, keys = keys.split(" ", 1)
        command = pinned(cpu, [os.path.join(build, program, program), CARD])
        rates, avx2 = [], []
        for _ in range(rounds):
            rates.append(loop_fps(out, command, keys, "none", 1000))
            avx2.append(loop_fps(out, command, keys, "none", 1000, TWIRL_SIMD="avx2"))
        rows.append([label, report.median(rates), report.median(avx2), web[i] if i < len(web) and web[i] else "-"])
    write_tsv(os.path.join(out, "browser.tsv"), ["engine", "native", "native_avx2", "chromium"], rows)
    chromium = output_of(["chromium", "--version"]).split()
    settings += [["built", "yes"], ["chromium", chromium[1] if len(chromium) > 1 else ""]]

    # The engines and filters as WebAssembly with and without SIMD (web/frame_forms_bench.cpp),
    # three runs of each in turns under Node.js on the benchmark's core; report.py takes the
    # fastest of each. emcc finds its JavaScript parser among Debian's node modules only
    # through NODE_PATH, as scripts/web.sh says; this build runs outside it.
    env = dict(os.environ, NODE_PATH=os.environ.get("NODE_PATH", "/usr/share/nodejs"))
    jobs = os.environ.get("TWIRL_JOBS", str(os.cpu_count()))
    if (quiet(["cmake", "-DTWIRL_BUILD_BENCH=ON", "build/web"], log, env=env) and
            quiet(["cmake", "--build", "build/web", "-j", jobs, "--target", "frame_forms_simd", "frame_forms_scalar"],
                  log, env=env)):
        forms = []
        for _ in range(3):
            for form in ["scalar", "simd"]:
                for line in output_of(pinned(cpu, ["node", "build/web/web/frame_forms_%s.js" % form])).splitlines():
                    fields = line.split()
                    if len(fields) >= 2:
                        forms.append([form, fields[0], fields[1]])
        write_tsv(os.path.join(out, "forms.tsv"), ["form", "name", "us"], forms)
        settings.append(["node", output_of(["node", "--version"]).strip()])
    write_tsv(os.path.join(out, "browser_run.tsv"), ["setting", "value"], settings)


def main(argv):
    if len(argv) != 5 or argv[0] not in ("display", "browser"):
        sys.exit(__doc__)
    step, build, cpu, rounds, out = argv
    (display if step == "display" else browser)(build, cpu, int(rounds), out)


if __name__ == "__main__":
    main(sys.argv[1:])
