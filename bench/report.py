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


def targets(cpu, rounds, row_files):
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
    text = "\n".join(out) + "\n"
    for path in row_files:
        with open(path, encoding="utf-8") as f:
            text += f.read()
    return text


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


def results(command, repetitions, parts):
    text = "# Speed and accuracy, as last measured\n\n"
    text += "Written by `%s`\nwith %s repetitions per benchmark.\n" % (command, repetitions)
    for path in parts:
        with open(path, encoding="utf-8") as f:
            text += "\n" + f.read()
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
        out = targets(args[0], args[1], args[2:])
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
        out = results(args[0], args[1], args[2:])
    elif step == "replace-section":
        replace_section(*args)
        return
    else:
        sys.exit("report.py: unknown step %r\n%s" % (step, __doc__))
    sys.stdout.write(out)


if __name__ == "__main__":
    main(sys.argv[1:])
