#!/usr/bin/env python3
"""The tables of bench/results.md, laid out from the figures one run of scripts/bench.sh
leaves in its folder: tab-separated files, each with a header line naming its columns, that
the measuring programs write (twirl_bench's bench_*.tsv, accuracy_report's accuracy.tsv and
between.tsv, engine_targets.tsv, engine_levels' levels.tsv, filter_targets' filters.tsv and
loops.tsv, loop_rates.py's display.tsv and browser files) beside bench.sh's run.tsv.

  report.py results DIR            the whole of bench/results.md
  report.py targets DIR            the table of targets alone (bench.sh prints it at the end)
  report.py browser RESULTS DIR    the browser section of RESULTS replaced by DIR's (or added)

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
    return "%.*f" % (digits, v) if math.isfinite(v) else "-"


def grouped(v):
    """A whole number, rounded half away from zero, its thousands separated: 75,616."""
    if not math.isfinite(v):
        return "-"
    return "{:,}".format(int(math.floor(abs(v) + 0.5)) * (-1 if v < 0 else 1))


def quotient(a, b):
    """a / b as the C++ programs divide doubles: NaN in, NaN out; over zero, infinite."""
    if math.isnan(a) or math.isnan(b):
        return math.nan
    if b == 0:
        return math.nan if a == 0 else math.copysign(math.inf, a)
    return a / b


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


PEERS = ["warpAffine", "pixman", "rotozoomSurface", "Halide", "Halide float"]
# The levels below the selected one that the benchmark measures each engine at.
LOWER_LEVELS = ["avx2", "none"]


class Benchmark:
    """The "Benchmark" part of bench/results.md from twirl_bench's files: the median
    nanoseconds of every benchmark by name, the notes of the set-up, the engines, filters
    and views the names are made of, and the machine."""

    def __init__(self, folder):
        at = lambda name: read_tsv(os.path.join(folder, name))  # noqa: E731
        self.times = {r["benchmark"]: float(r["ns"]) for r in at("bench_times.tsv")}
        self.notes = {r["key"]: r["value"] for r in at("bench_notes.tsv")}
        self.engines = at("bench_engines.tsv")
        self.views = at("bench_views.tsv")
        filters = at("bench_filters.tsv")
        self.machine = {r["setting"]: r["value"] for r in at("bench_machine.tsv")}
        self.window = int(self.machine["window_pixels"])
        self.lite_window = int(self.machine["lite_window_pixels"])
        # The filter table's rows, then each compact form that is another function.
        self.filter_names = [f["filter"] for f in filters] + [f["filter"] + "199" for f in filters
                                                              if f["compact"] == "yes"]
        self.smoothing_columns = ["none"] + [f["filter"] for f in filters]

    def ns(self, name):
        return self.times.get(name, math.nan)

    def has(self, name):
        return name in self.times

    def noted(self, key):
        return self.notes.get(key, "")

    def frame_cell(self, name, pixels):
        """ "24.1 µs · 41,494 fps · 0.60 ns/px" """
        t = self.ns(name)
        if not math.isfinite(t):
            return "-"
        return "%s µs · %s fps · %s ns/px" % (fixed(t / 1000, 1), grouped(1e9 / t), fixed(t / pixels, 2))

    def engine_ns(self, e, view):
        """The engine's time at a view: its selected form where it has one."""
        form = "/selected/" if e["faster"] == "yes" else "/reference/"
        return self.ns("engine/" + e["engine"] + form + view["view"])

    def view_header(self, first):
        """A table's heading: the columns of first, then a column per view."""
        columns = first.count("|") - 1 + len(self.views)
        return first + "".join(" %s |" % v["title"] for v in self.views) + "\n|" + "---|" * columns + "\n"

    def level_rows(self, name, pixels, title=""):
        """An engine's rows at the levels below the selected one that have a form of their own."""
        out = ""
        for level in LOWER_LEVELS:
            at = name + "/" + level + "/"
            if not any(self.has("engine/" + at + v["view"]) for v in self.views):
                continue
            out += "| %s | %s |" % (title or name, level)
            for v in self.views:
                if not self.has("engine/" + at + v["view"]):
                    out += " - |"
                    continue
                out += " %s (%s) |" % (self.frame_cell("engine/" + at + v["view"], pixels),
                                        self.noted("form/" + at + v["view"]))
            out += "\n"
        return out

    def engines_tables(self):
        out = ("### Engines and peers: time per frame\n\n"
               "Medians. The selected form is what the loop runs (`engine_table[engine].draw`); where it falls back to "
               "the plain form for a view, the cell says so. ns/px is per window pixel (40,000; FixedRotateScale "
               "40,200).\n\n")
        out += self.view_header("| engine | form |")
        for e in self.engines:
            name = e["engine"]
            base = "engine/" + name + "/"
            out += "| %s | reference |" % name
            out += "".join(" %s |" % self.frame_cell(base + "reference/" + v["view"], self.window) for v in self.views)
            out += "\n"
            if e["faster"] != "yes":
                continue
            out += "| %s | selected |" % name
            for v in self.views:
                out += " %s (%s) |" % (self.frame_cell(base + "selected/" + v["view"], self.window),
                                        self.noted("form/" + name + "/" + v["view"]))
            out += "\n" + self.level_rows(name, self.window)
        lite = "engine/FixedRotateScale/"
        if self.has(lite + "reference/startup"):
            out += "| FixedRotateScale (twirlite) | reference |"
            out += "".join(" %s |" % self.frame_cell(lite + "reference/" + v["view"], self.lite_window)
                           for v in self.views)
            out += "\n"
            if self.has(lite + "selected/startup"):
                out += "| FixedRotateScale (twirlite) | selected |"
                for v in self.views:
                    out += " %s (%s) |" % (self.frame_cell(lite + "selected/" + v["view"], self.lite_window),
                                            self.noted("form/FixedRotateScale/" + v["view"]))
                out += "\n" + self.level_rows("FixedRotateScale", self.lite_window, "FixedRotateScale (twirlite)")
        for p in PEERS:
            if not self.has("peer/" + p + "/startup"):
                continue
            out += "| %s | peer |" % p
            out += "".join(" %s |" % self.frame_cell("peer/" + p + "/" + v["view"], self.window) for v in self.views)
            out += "\n"
        if not self.has(lite + "reference/startup"):
            out += "\nFixedRotateScale: not measured, twirlite's library is not in this tree.\n"

        out += "\n### Selected form against the plain one (plain time / selected time)\n\n"
        out += self.view_header("| engine |")
        measured = [(e["engine"], e["engine"]) for e in self.engines if e["faster"] == "yes"]
        if self.has(lite + "selected/startup"):
            measured.append(("FixedRotateScale", "FixedRotateScale (twirlite)"))
        for name, title in measured:
            base = "engine/" + name + "/"
            out += "| %s |" % title
            out += "".join(" %s× |" % fixed(quotient(self.ns(base + "reference/" + v["view"]),
                                                     self.ns(base + "selected/" + v["view"])), 2) for v in self.views)
            out += "\n"

        # Each lower level against the selected one, where the machine has more than one.
        levels = ""
        for name, title in [(e["engine"], e["engine"]) for e in self.engines] + [
                ("FixedRotateScale", "FixedRotateScale (twirlite)")]:
            base = "engine/" + name + "/"
            for level in LOWER_LEVELS:
                if not any(self.has(base + level + "/" + v["view"]) for v in self.views):
                    continue
                levels += "| %s | %s |" % (title, level)
                for v in self.views:
                    lower = base + level + "/" + v["view"]
                    cell = fixed(quotient(self.ns(lower), self.ns(base + "selected/" + v["view"])), 2) + "×"
                    levels += " %s |" % (cell if self.has(lower) else "-")
                levels += "\n"
        if levels:
            out += ("\n### Selected level (%s) against each lower one (lower level's time / selected time)\n\n"
                    "Each level forced in turn in the same run, as TWIRL_SIMD sets it; a level whose form is the plain "
                    "one or the selected one at a view has no figure there.\n\n" % self.machine["level"])
            out += self.view_header("| engine | level |") + levels
        return out

    def measured_peers(self):
        return [p for p in PEERS if self.has("peer/" + p + "/startup")]

    def peer_details(self):
        out = ("### Peers: what they draw\n\n"
               "Texels are compared by drawing from pictures that encode each texel's column and row. rotozoomSurface "
               "draws the whole turned picture; its window is the 200x200 square about the centre of its output, and "
               "its time per output pixel is given too.\n\n"
               "| peer | view | window pixels taking another texel than FastRotateScale | than the exact mapping | "
               "output | ns per output pixel |\n|---|---|---|---|---|---|\n")
        for p in self.measured_peers():
            for v in self.views:
                key = p + "/" + v["view"]
                size = self.noted("size/" + key)
                per_output = "-"
                if size:
                    m = re.match(r"(-?\d+)x(-?\d+)", size)
                    if m and int(m.group(1)) * int(m.group(2)) > 0:
                        per_output = fixed(self.ns("peer/" + key) / (int(m.group(1)) * int(m.group(2))), 2)
                else:
                    size = "200x200"
                out += "| %s | %s | %s | %s | %s | %s |\n" % (p, v["title"], self.noted("diff/" + key),
                                                              self.noted("exact/" + key), size, per_output)
        return out

    def ratios(self):
        peers = self.measured_peers()
        out = ("### Each engine against each peer (peer time / engine time; above 1 the engine is faster)\n\n"
               "Per cell the four views in order: start-up, key Y, key Z, scale 3.\n\n| engine |")
        out += "".join(" %s |" % p for p in peers) + "\n|---|" + "---|" * len(peers) + "\n"

        def row(name, time_at):
            cells = "".join(" %s |" % " · ".join(fixed(quotient(self.ns("peer/" + p + "/" + v["view"]), time_at(v)), 2)
                                                 for v in self.views) for p in peers)
            return "| %s |%s\n" % (name, cells)

        for e in self.engines:
            out += row(e["engine"], lambda v, e=e: self.engine_ns(e, v))
        if self.has("engine/FixedRotateScale/reference/startup"):
            out += row("FixedRotateScale", lambda v: self.ns("engine/FixedRotateScale/reference/" + v["view"]))
        return out

    def selected_filter_ns(self, f):
        base = "filter/" + f + "/"
        return self.ns(base + "selected") if self.has(base + "selected") else self.ns(base + "portable")

    def filters(self):
        out = ("### Filters: time per frame\n\n"
               "Over a frame the default engine drew at the start-up view; hyperlinear199 is the compact program's 199 "
               "columns.\n\n| filter | reference | portable | avx2 | selected against reference |\n"
               "|---|---|---|---|---|\n")
        for f in self.filter_names:
            base = "filter/" + f + "/"
            out += "| %s | %s | %s | %s | %s× |\n" % (
                f, self.frame_cell(base + "reference", self.window), self.frame_cell(base + "portable", self.window),
                self.frame_cell(base + "selected", self.window),
                fixed(quotient(self.ns(base + "reference"), self.selected_filter_ns(f)), 2))
        out += "\n### Copy and loaders\n\n| operation | time |\n|---|---|\n"
        for op, label in [("copycomposite", "copycomposite"),
                          ("copycomposite_page16",
                           "copycomposite, the frame buffer 16 bytes past the composite in a page (as in twirlite)"),
                          ("LoadTestImage", "LoadTestImage"), ("LoadBitmap", "LoadBitmap")]:
            if self.has("frame/" + op):
                out += "| %s | %s µs |\n" % (label, fixed(self.ns("frame/" + op) / 1000, 1))
        return out

    def loops(self):
        out = ("### Whole loop passes, headless (frames per second)\n\n"
               "One pass as each program's loop runs it with no key pressed: key test, engine, filter, copy, turn, and "
               "for pixtwirl the frame count with its overlay, for twirlite the readout (to a transcript, as with no "
               "terminal). The view turns as in the program.\n\n| program, engine | no filter |")
        out += "".join(" %s |" % f for f in self.smoothing_columns[1:])
        out += "\n|---|---|" + "---|" * (len(self.smoothing_columns) - 1) + "\n"

        def row(label, base):
            cells = ""
            for f in self.smoothing_columns:
                t = self.ns(base + f)
                cells += " %s (%s µs) |" % (grouped(quotient(1e9, t)), fixed(t / 1000, 1))
            return "| %s |%s\n" % (label, cells)

        for e in self.engines:
            out += row("pixtwirl %s %s" % (e["key"], e["engine"]), "loop/pixtwirl/" + e["engine"] + "/")
        if self.has("loop/twirlite/FixedRotateScale/none"):
            out += row("twirlite FixedRotateScale", "loop/twirlite/FixedRotateScale/")
        # The closing text's ladder, measured here.
        out += "\nThe ladder of the closing text, measured here (loop, no filter):\n\n    "
        for key in "MFXNA":
            for e in self.engines:
                if e["key"] == key:
                    out += "%s=~%sfps " % (key, grouped(quotient(1e9, self.ns("loop/pixtwirl/" + e["engine"] + "/none"))))
        return out + "\n"

    def targets(self):
        out = "### Targets\n\n"
        v = self.views[0]
        fastest = None
        for e in self.engines:
            if fastest is None or self.engine_ns(e, v) < self.engine_ns(fastest, v):
                fastest = e
        t = self.engine_ns(fastest, v)
        out += "Fastest engine at the start-up view: %s, %s µs.\n\n" % (fastest["engine"], fixed(t / 1000, 1))
        out += "| target | needed | measured | met |\n|---|---|---|---|\n"
        for peer, need in [("warpAffine", 3.0), ("pixman", 3.5), ("rotozoomSurface", 6.0)]:
            r = quotient(self.ns("peer/" + peer + "/startup"), t)
            met = ("yes" if r >= need else "no") if math.isfinite(r) else "not measured"
            out += "| fastest engine vs %s | %s× | %s× | %s |\n" % (peer, fixed(need, 1), fixed(r, 2), met)
        worst, worst_at = math.inf, ""
        for e in self.engines:
            if e["faster"] != "yes":
                continue
            for w in self.views:
                # Where the view sends the selected form to the plain one, both run the same code.
                if self.noted("form/" + e["engine"] + "/" + w["view"]) == "reference":
                    continue
                base = "engine/" + e["engine"] + "/"
                r = quotient(self.ns(base + "reference/" + w["view"]), self.ns(base + "selected/" + w["view"]))
                if r < worst:
                    worst, worst_at = r, e["engine"] + ", " + w["title"]
        for f in self.filter_names:
            r = quotient(self.ns("filter/" + f + "/reference"), self.selected_filter_ns(f))
            if r < worst:
                worst, worst_at = r, f
        out += ("| selected form never slower than the plain one (views where it is not the plain one) | 1.00× | worst "
                "%s× (%s) | %s |\n" % (fixed(worst, 2), worst_at, "yes" if worst >= 1.0 else "no"))
        for f, need in [("bilinear", 1.7), ("trilinear", 1.4)]:
            r = quotient(self.ns("filter/" + f + "/reference"), self.selected_filter_ns(f))
            out += "| %s selected vs plain | %s× | %s× | %s |\n" % (f, fixed(need, 1), fixed(r, 2),
                                                                    "yes" if r >= need else "no")
        return out

    def machine_description(self):
        m = self.machine
        return ("- processor: %s, %s logical CPUs; AVX2 %s, AVX-512F %s, AVX-512 VBMI %s; %s\n"
                "- system: %s\n- compiler: %s, -O3 (Release), -ffp-contract=off\n"
                "- forms: level %s of the processor's %s (TWIRL_SIMD; avx512: the 16.16 engines by tiles and byte "
                "permutes, the per-pixel engines in eight doubles, the rest as with avx2); the filters take the %s "
                "forms\n- date: %s\n" % (m["processor"], m["cpus"], m["avx2"], m["avx512f"], m["avx512vbmi"],
                                          m["pinned"], m["system"], m["compiler"], m["level"], m["processor_level"],
                                          m["filters"], m["date"]))

    def section(self):
        return "\n".join(["## Benchmark\n\n" + self.machine_description(), self.engines_tables(),
                          self.peer_details(), self.ratios(), self.filters(), self.loops(), self.targets()])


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


def display_table(cpu, rounds, rows):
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
    for row in rows:
        note = row["note"] or ratio(row["drawn"], row["headless"])
        out.append("| %s | %s | %s | %s |" % (row["label"], row["headless"], row["drawn"], note))
    return "\n".join(out) + "\n"


def browser_table(cpu, rounds, chromium, rows):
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
    for row in rows:
        engine, native, avx2, web = row["engine"], row["native"], row["native_avx2"], row["chromium"]
        out.append("| %s | %s | %s | %s | %s | %s |" % (engine, native, avx2, web, ratio(web, native), ratio(web, avx2)))
    return "\n".join(out) + "\n"


def browser_missing():
    return "### Frame rate in the browser\n\nNot measured: the browser build could not be made (scripts/web.sh --build).\n"


def simd_table(cpu, node, forms):
    """The SIMD forms' table from loop_rates' forms.tsv (None: they could not be built)."""
    out = ["", "#### WebAssembly SIMD", ""]
    if forms is None:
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
    for row in forms:
        form, name, us = row["form"], row["name"], float(row["us"])
        if name not in order:
            order.append(name)
        if (name, form) not in best or us < best[name, form]:
            best[name, form] = us
    for name in order:
        scalar, simd = best.get((name, "scalar"), 0.0), best.get((name, "simd"), 0.0)
        out.append("| %s | %.1f | %.1f | %.2f |" % (name, scalar, simd, simd / scalar if scalar else 0.0))
    return "\n".join(out) + "\n"


def settings(folder, name="run.tsv"):
    """The run's settings bench.sh writes first (run.tsv: setting, value)."""
    return {r["setting"]: r["value"] for r in read_tsv(os.path.join(folder, name))}


def browser_section(folder):
    """The browser's tables from loop_rates' browser_run.tsv, browser.tsv and forms.tsv."""
    run = settings(folder, "browser_run.tsv")
    if run["built"] != "yes":
        return browser_missing()
    forms = os.path.join(folder, "forms.tsv")
    return (browser_table(run["cpu"], run["rounds"], run["chromium"], read_tsv(os.path.join(folder, "browser.tsv"))) +
            simd_table(run["cpu"], run.get("node", "-"), read_tsv(forms) if os.path.exists(forms) else None))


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
        Benchmark(folder).section(),
        targets_of(folder),
        levels_table(run["target_rounds"], read_tsv(at("levels.tsv"))),
        display_table(run["cpu"], run["display_rounds"], read_tsv(at("display.tsv"))),
        browser_section(folder),
        accuracy_section(read_tsv(at("accuracy.tsv")), read_tsv(at("between.tsv"))),
        filters_section(read_tsv(at("filters.tsv")), read_tsv(at("loops.tsv"))),
    ]
    text = "# Speed and accuracy, as last measured\n\n"
    text += "Written by `%s`\nwith %s repetitions per benchmark.\n" % (run["command"], run["repetitions"])
    for part in parts:
        text += "\n" + part
    return text


def replace_section(results_path, folder):
    table = browser_section(folder).rstrip("\n") + "\n"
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
    elif step == "results":
        out = results(args[0])
    elif step == "browser":
        replace_section(*args)
        return
    else:
        sys.exit("report.py: unknown step %r\n%s" % (step, __doc__))
    sys.stdout.write(out)


if __name__ == "__main__":
    main(sys.argv[1:])
