#!/usr/bin/env python3
"""The arithmetic and the markdown of scripts/bench.sh: the script runs the measurements in
order and hands their raw figures here, one step at a time.

  report.py targets CPU ROUNDS ROWS...          the table of targets around the rows given
  report.py loop-fps DIR [SKIP_MS]              a loop's frames a second from its capture's times,
                                                the first SKIP_MS of the run left out
  report.py median VALUE...                     the median as bench.sh takes it (the lower one)
  report.py display-table CPU ROUNDS ROWS       the frame rate with drawing; ROWS: label, headless,
                                                drawn[, note] a line, tab-separated
  report.py browser-table CPU ROUNDS CHROMIUM ROWS
                                                the browser against the native loop; ROWS: engine,
                                                native, native at AVX2, browser a line, tab-separated
  report.py browser-missing                     the browser table when the page could not be built
  report.py simd-table CPU NODE FORMS|-         the SIMD forms' table (- : they could not be built);
                                                FORMS: "form name microseconds" lines
  report.py results COMMAND REPETITIONS PART... the whole of bench/results.md, the parts in order
  report.py replace-section RESULTS TABLE       the browser section of RESULTS replaced by TABLE

Python's standard library only.
"""
import math
import os
import re
import sys


def number(text):
    """The leading number of text as sort -n reads it (0 where there is none)."""
    m = re.match(r"\s*(-?\d*\.?\d*)", text)
    try:
        return float(m.group(1))
    except ValueError:
        return 0.0


def is_count(text):
    return re.fullmatch(r"-?\d+", text) is not None


def median(values):
    # sort -n, ties by the bytes of the line; then the lower of the two middle values.
    ordered = sorted(values, key=lambda v: (number(v), v.encode()))
    return ordered[(len(ordered) + 1) // 2 - 1]


def ratio(numerator, denominator):
    if numerator == "-" or denominator == "-" or not is_count(denominator) or int(denominator) <= 0:
        return "-"
    return "%.2f" % (float(numerator) / float(denominator))


def fixed(v, digits):
    return "%.*f" % (digits, v)


def grouped(v):
    """A whole number, rounded half away from zero, its thousands separated: 75,616."""
    return "{:,}".format(int(math.floor(abs(v) + 0.5)) * (-1 if v < 0 else 1))


def read_tsv(path):
    """The rows of a program's tab-separated file as dicts by the header line's names."""
    with open(path, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f if line.strip()]
    if not lines:
        raise ValueError("%s: no header line" % path)
    columns = lines[0].split("\t")
    rows = []
    for n, line in enumerate(lines[1:], 2):
        cells = line.split("\t")
        if len(cells) != len(columns):
            raise ValueError("%s:%d: %d cells under %d columns" % (path, n, len(cells), len(columns)))
        rows.append(dict(zip(columns, cells)))
    return rows


def markdown_rows(rows):
    return "".join("| %s |\n" % " | ".join(row) for row in rows)


def filter_target_rows(filters, loops):
    """The table of targets' rows for the filters (filters.tsv) and loop passes (loops.tsv)."""
    out = []
    for f in filters:
        plain, selected, goal = float(f["plain_us"]), float(f["selected_us"]), float(f["goal"])
        r = plain / selected
        out.append(["selected form against the plain one", f["filter"],
                    "%s× (%s µs against %s µs, %s)" % (fixed(r, 2), fixed(selected, 1), fixed(plain, 1), f["form"]),
                    "≥ %s×" % fixed(goal, 1), "yes" if r >= goal else "no"])
    for loop in loops:
        before, after = float(loop["before_us"]), float(loop["after_us"])
        gain = before / after
        out.append(["headless loop pass with the selected filter against the plain one", loop["loop"],
                    "%s× (%s fps against %s fps)" % (fixed(gain, 2), grouped(1e6 / after), grouped(1e6 / before)),
                    "> 1.0×", "yes" if gain > 1.0 else "no"])
    return out


def fps_cell(us):
    return "%s fps (%s µs)" % (grouped(1e6 / us), fixed(us, 1))


SELECTED_FILTERS = {
    "portable": "; this processor has no AVX2, so the selected forms are the portable ones",
    "avx512": "; the selected forms are the AVX-512 wavefront",
    "avx2": "; the selected forms are the AVX2 wavefront",
}


def filters_section(filters, loops):
    """ "Filters and the loop passes that run them" from filter_targets' filters.tsv and loops.tsv."""
    first = filters[0]
    out = [
        "## Filters and the loop passes that run them",
        "",
        "Written by `bench/filter_targets`: every form in one process, taking turns in %s rounds of %s calls, "
        "medians. Filters over a frame FastRotateScale drew at the start-up view%s. A loop pass before is the pass "
        "with the plain filter, after with the filter the program selects."
        % (first["rounds"], first["calls"], SELECTED_FILTERS[first["selected"]]),
        "",
        "| filter | plain | portable | selected | selected against plain |",
        "|---|---|---|---|---|",
    ]
    for f in filters:
        plain, portable, selected = float(f["plain_us"]), float(f["portable_us"]), float(f["selected_us"])
        out.append("| %s | %s µs | %s µs | %s µs | %s× |"
                   % (f["filter"], fixed(plain, 1), fixed(portable, 1), fixed(selected, 1), fixed(plain / selected, 2)))
    out += ["", "| headless loop pass | before (plain filter) | after (selected filter) | after against before |",
            "|---|---|---|---|"]
    for loop in loops:
        before, after = float(loop["before_us"]), float(loop["after_us"])
        out.append("| %s | %s | %s | %s× |" % (loop["loop"], fps_cell(before), fps_cell(after), fixed(before / after, 2)))
    return "\n".join(out) + "\n"


def levels_table(rounds, rows):
    """ "Engines at each level" from engine_levels' rows: each engine and view at every level,
    lowest level first; the last column the lowest level's time over the best's."""
    levels = []
    cells = {}
    order = []
    for row in rows:
        if row["level"] not in levels:
            levels.append(row["level"])
        key = (row["engine"], row["view"])
        if key not in cells:
            order.append(key)
            cells[key] = {}
        cells[key][row["level"]] = (float(row["us"]), row["form"])
    out = [
        "### Engines at each level",
        "",
        "Every engine at each level of instructions the processor has (%s and below), forced in turn within one run: "
        "µs per frame (per-thread CPU time, the median of %s rounds taking the cases in a random order each round) "
        "and the form the level takes; the last column is the lowest level's time over the best's."
        % (levels[-1], rounds),
        "",
        "| engine | view |" + "".join(" %s |" % level for level in levels) + " lowest / best |",
        "|---|---|" + "---|" * (len(levels) + 1),
    ]
    for key in order:
        at = cells[key]
        line = "| %s | %s |" % key
        line += "".join(" %s (%s) |" % (fixed(at[level][0], 2), at[level][1]) for level in levels)
        out.append(line + " %s× |" % fixed(at[levels[0]][0] / at[levels[-1]][0], 2))
    return "\n".join(out) + "\n"


ACCURACY_VECTORS = {
    "avx512": "AVX-512 or AVX2 where it has one",
    "avx2": "AVX2 where it has one",
    "none": "no vector forms",
}


def percent(part, whole):
    return "%.3f %%" % (100.0 * part / whole if whole else 0.0)


def accuracy_section(engines, between):
    """ "Accuracy against speed" from accuracy_report's accuracy.tsv (a row per engine) and
    between.tsv (a row per two engines, by key)."""
    first = engines[0]
    pixels = int(first["pixels"])
    out = [
        "## Accuracy against speed",
        "",
        "%s views: 24 angles through a full turn (15-degree steps, 0.0123 rad off the round values) at scales 0.25, "
        "0.5, 0.75, 1, 1.05, 1.5, 2, 3 and 4; %d window pixels in all. The exact mapping is evaluated per pixel in "
        "extended precision and truncated (the truncating engines' meaning); \"rounded\" is the same mapping rounded "
        "to the nearest texel (PipelinedFloatingRotateScale's meaning). Pixels at the picture's edge are those black "
        "in one and not the other. Speed: the engine alone at the start-up view, in the form the program runs (level "
        "%s: %s) and in its plain form, median of interleaved runs."
        % (first["views"], pixels, first["level"], ACCURACY_VECTORS[first["vectors"]]),
        "",
        "| key | engine | µs per frame | frames/s | plain form µs | pixels off the exact mapping | of which at the "
        "edge | worst view | off the rounded mapping |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    for e in engines:
        us, worst = float(e["us"]), int(e["worst"])
        out.append("| %s | %s | %.1f | %.0f | %.1f | %s (%s) | %s | %s | %s (%s) |" % (
            e["key"], e["engine"], us, 1e6 / us, float(e["plain_us"]), e["off_exact"],
            percent(int(e["off_exact"]), pixels), e["at_edge"], "%d (%s)" % (worst, e["worst_view"]) if worst else "-",
            e["off_rounded"], percent(int(e["off_rounded"]), pixels)))
    pairs = {}
    for row in between:
        pairs[row["a"], row["b"]] = pairs[row["b"], row["a"]] = row["pixels"]
    keys = [e["key"] for e in engines]
    out += ["", "Pixels that take different texels in two engines, over all views:", "",
            "|  |" + "".join(" %s |" % k for k in keys), "|---|" + "---|" * len(keys)]
    for e in engines:
        out.append("| %s %s |" % (e["key"], e["engine"]) +
                   "".join(" %s |" % ("-" if k == e["key"] else pairs[e["key"], k]) for k in keys))
    # The closing text's ladder, slowest first.
    ladder = ""
    for key in "MFXNA":
        for e in engines:
            if e["key"] == key:
                ladder += "%s=~%.0ffps (%s)  " % (key, 1e6 / float(e["us"]), percent(int(e["off_exact"]), pixels))
    out += ["", "The ladder, measured here (engine alone, start-up view; pixels off the exact mapping):", "",
            "    " + ladder]
    return "\n".join(out) + "\n"


def targets(cpu, rounds, engine_rows, filter_rows):
    out = [
        "### Targets: no slow view, faster filters",
        "",
        "Every target with its measured figure and whether it is met, all from this run on CPU %s." % cpu,
        "Engines: the selected forms, median of %s rounds (the quarter turns 4 times as many) taking the" % rounds,
        "cases in a random order each round; the levels' rows (where the processor has AVX-512) each level forced in",
        "turn in the same rounds, from the fastest round. Filters and loop passes: `bench/filter_targets`, every form",
        'in one process taking turns (the tables under "Filters and the loop passes that run them").',
        "",
        "| target | engine, filter or loop pass | measured | goal | met |",
        "|---|---|---|---|---|",
    ]
    rows = [[r["target"], r["engine"], r["measured"], r["goal"], r["met"]] for r in engine_rows]
    return "\n".join(out) + "\n" + markdown_rows(rows + filter_rows)


def loop_fps(folder, skip_ms="0"):
    """Every 4,000th frame's capture time: the rate between the second (or the first at least
    skip_ms after the first) and the last but one."""
    times = []
    try:
        names = os.listdir(folder)
    except OSError:
        names = []
    for name in names:
        m = re.fullmatch(r"frame-0*(\d+)\.bmp", name)
        if not m or int(m.group(1)) % 4000:
            continue
        st = os.stat(os.path.join(folder, name))
        seconds, nanoseconds = divmod(st.st_mtime_ns, 10**9)
        times.append((int(m.group(1)), float("%d.%09d" % (seconds, nanoseconds))))
    times.sort()
    if len(times) < 4:
        return "-"
    later = [c for c in times[1:-2] if c[1] >= times[0][1] + int(skip_ms) / 1000]
    if not later:
        return "-"
    (n2, t2), (nk, tk) = later[0], times[-2]
    return "%d" % int((nk - n2) / (tk - t2))


def rows_of(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip()]


def display_table(cpu, rounds, rows_path):
    out = [
        "### Frame rate with drawing (the loop's frames per second)",
        "",
        "The real programs, 3 s each, unpaced (TWIRL_PACE=off), pinned to CPU %s; the rate from the times at which every"
        % cpu,
        "4,000th frame was captured, start-up and shutdown left out. Headless and drawn run in turns,",
        "%s of each, and the figure is the median. Headless is TWIRL_VIDEO=none with standard" % rounds,
        "output to a file; drawn is a real SDL window under Xvfb (pixtwirl) or the readout on a terminal",
        "(twirlite).",
        "",
        "| program, engine, filter | headless | drawn | drawn / headless |",
        "|---|---|---|---|",
    ]
    for row in rows_of(rows_path):
        label, headless, drawn = row[:3]
        note = row[3] if len(row) > 3 else ratio(drawn, headless)
        out.append("| %s | %s | %s | %s |" % (label, headless, drawn, note))
    return "\n".join(out) + "\n"


def browser_table(cpu, rounds, chromium, rows_path):
    out = [
        "### Frame rate in the browser (the loop's frames per second)",
        "",
        "The browser build (WebAssembly, scripts/web.sh) in headless Chromium %s," % chromium,
        "beside the native program headless (TWIRL_VIDEO=none), both pinned to CPU %s; 3 s a run," % cpu,
        "the median of %s rounds, no filter. In the page the loop gives the page its turn once a" % rounds,
        "display frame (60 Hz) to show the frame; the figure counts the frames drawn. On both",
        "sides the rate is taken from one second into the run (in the browser the module's",
        "start-up: it is compiled once quickly, then its hot functions again for speed), and",
        "one run of each program before the first round is not counted (the browser's own start-up).",
        "",
        "Natively at the processor's level and at TWIRL_SIMD=avx2: AVX2's vectors are the nearest",
        "native peer of WebAssembly's (16 bytes), and the browser's bar.",
        "",
        "| engine | native | native AVX2 | Chromium | Chromium / native | Chromium / native AVX2 |",
        "|---|---|---|---|---|---|",
    ]
    for engine, native, avx2, web in rows_of(rows_path):
        out.append("| %s | %s | %s | %s | %s | %s |" % (engine, native, avx2, web, ratio(web, native), ratio(web, avx2)))
    return "\n".join(out) + "\n"


def browser_missing():
    return "### Frame rate in the browser\n\nNot measured: the browser build could not be made (scripts/web.sh --build).\n"


def simd_table(cpu, node, forms_path):
    out = ["", "#### WebAssembly SIMD", ""]
    if forms_path == "-":
        out.append("Not measured: the two forms could not be built.")
        return "\n".join(out) + "\n"
    out += [
        "The frame library as the page's modules have it (-msimd128) against the same sources",
        "without it, under Node.js %s pinned to CPU %s: microseconds a call, the fastest of" % (node, cpu),
        "40 batches of 20 in each of three runs in turns (web/frame_forms_bench.cpp). The SIMD form draws",
        "the digest table's bytes (scripts/web.sh --test runs the tests on it).",
        "",
        "| engine or filter | without SIMD | with SIMD | with / without |",
        "|---|---|---|---|",
    ]
    best = {}
    order = []
    with open(forms_path, encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if len(fields) < 3:
                continue
            form, name, us = fields[0], fields[1], float(fields[2])
            if name not in order:
                order.append(name)
            if (name, form) not in best or us < best[name, form]:
                best[name, form] = us
    for name in order:
        scalar, simd = best.get((name, "scalar"), 0.0), best.get((name, "simd"), 0.0)
        out.append("| %s | %.1f | %.1f | %.2f |" % (name, scalar, simd, simd / scalar if scalar else 0.0))
    return "\n".join(out) + "\n"


def settings(folder):
    """The run's settings bench.sh writes first (run.tsv: setting, value)."""
    return {r["setting"]: r["value"] for r in read_tsv(os.path.join(folder, "run.tsv"))}


def text_of(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def targets_of(folder):
    """The table of targets from engine_targets.tsv and filter_targets' two files."""
    run = settings(folder)
    filter_rows = filter_target_rows(read_tsv(os.path.join(folder, "filters.tsv")),
                                     read_tsv(os.path.join(folder, "loops.tsv")))
    return targets(run["cpu"], run["target_rounds"], read_tsv(os.path.join(folder, "engine_targets.tsv")), filter_rows)


def results(folder):
    """The whole of bench/results.md from the files of one run's folder, in the order read."""
    run = settings(folder)
    at = lambda name: os.path.join(folder, name)  # noqa: E731
    parts = [
        text_of(at("bench.md")),
        targets_of(folder),
        levels_table(run["target_rounds"], read_tsv(at("levels.tsv"))),
        text_of(at("display.md")),
        text_of(at("browser.md")),
        accuracy_section(read_tsv(at("accuracy.tsv")), read_tsv(at("between.tsv"))),
        filters_section(read_tsv(at("filters.tsv")), read_tsv(at("loops.tsv"))),
    ]
    text = "# Speed and accuracy, as last measured\n\n"
    text += "Written by `%s`\nwith %s repetitions per benchmark.\n" % (run["command"], run["repetitions"])
    for part in parts:
        text += "\n" + part
    return text


def replace_section(results_path, table_path):
    with open(table_path, encoding="utf-8") as f:
        table = f.read().rstrip("\n") + "\n"
    text = ""
    if os.path.exists(results_path):
        with open(results_path, encoding="utf-8") as f:
            text = f.read()
    pattern = re.compile(r"### Frame rate in the browser.*?(?=^#{1,3} |\Z)", re.S | re.M)
    if pattern.search(text):
        text = pattern.sub(lambda m: table + "\n", text, count=1)
    else:
        text = text.rstrip("\n") + "\n\n" + table
    with open(results_path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    if not argv:
        sys.exit(__doc__)
    step, args = argv[0], argv[1:]
    if step == "targets":
        out = targets_of(args[0])
    elif step == "loop-fps":
        out = loop_fps(*args) + "\n"
    elif step == "median":
        out = median(args) + "\n"
    elif step == "display-table":
        out = display_table(*args)
    elif step == "browser-table":
        out = browser_table(*args)
    elif step == "browser-missing":
        out = browser_missing()
    elif step == "simd-table":
        out = simd_table(*args)
    elif step == "results":
        out = results(args[0])
    elif step == "replace-section":
        replace_section(*args)
        return
    else:
        sys.exit("report.py: unknown step %r\n%s" % (step, __doc__))
    sys.stdout.write(out)


if __name__ == "__main__":
    main(sys.argv[1:])
