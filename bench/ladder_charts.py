#!/usr/bin/python3
"""The ladder of speed against accuracy as pictures, beside bench/results.md.

    ladder_charts.py RESULTS_MD DATA_DIR OUT_DIR

RESULTS_MD is the bench/results.md just written (its engine, peer and accuracy tables);
DATA_DIR holds what bench/ladder_data wrote. Three PNG files go to OUT_DIR:

    ladder_speed_accuracy.png  time per frame against pixels off the exact mapping
    ladder_turn.png            time per frame around a full turn, every engine
    ladder_differences.png     per view and engine, where the texels are not the exact ones
"""
import csv
import math
import os
import re
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

WINDOW = 200
# Where an engine's key stands beside its point, where the default would cover another's.
LABEL_AT = {"A": (-16, -4), "T": (-5, -16)}
LEVEL_STYLES = {"avx2": "--", "none": ":"}
COLOURS = {"N": "#1f77b4", "F": "#ff7f0e", "M": "#2ca02c", "A": "#d62728", "X": "#9467bd", "T": "#8c564b"}


def tables(path):
    """Every Markdown table of the file, as (header cells, rows of cells)."""
    found, header, rows = [], None, []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line.startswith("|"):
                if header:
                    found.append((header, rows))
                header, rows = None, []
                continue
            cells = [c.strip() for c in line.strip("|").split("|")]
            if header is None:
                header = cells
            elif not all(re.fullmatch(r"-*", c) for c in cells):
                rows.append(cells)
    if header:
        found.append((header, rows))
    return found


def table_with(all_tables, *columns):
    for header, rows in all_tables:
        if all(c in header for c in columns):
            return header, rows
    raise SystemExit("ladder_charts: no table with columns %s in the results" % (columns,))


def number(text):
    m = re.match(r"\s*([0-9][0-9,]*\.?[0-9]*)", text)
    return float(m.group(1).replace(",", "")) if m else math.nan


def speed_accuracy(all_tables, out):
    header, rows = table_with(all_tables, "key", "engine", "µs per frame", "plain form µs", "pixels off the exact mapping")
    col = {name: header.index(name) for name in header}
    # Engines with a faster form have a "selected" row in the engines' table; the others'
    # plain time is the same function timed twice, and is left out.
    eh, erows = table_with(all_tables, "engine", "form", "start-up (1.05, pi/256)")
    has_faster = {r[0] for r in erows if r[1] == "selected"}
    fig, ax = plt.subplots(figsize=(10, 6.4), dpi=100)
    handles = []
    for r in rows:
        key, name = r[col["key"]], r[col["engine"]]
        share = float(re.search(r"\(([0-9.]+) %\)", r[col["pixels off the exact mapping"]]).group(1))
        share = max(share, 1e-4)
        fast, plain = number(r[col["µs per frame"]]), number(r[col["plain form µs"]])
        colour = COLOURS.get(key, "black")
        # The key beside each point, the names in the legend: the points crowd too much for
        # names, and two engines can share a point.
        if name in has_faster:
            ax.plot([plain, fast], [share, share], color=colour, lw=1.2, alpha=0.5)
            ax.scatter([plain], [share], s=70, facecolors="white", edgecolors=colour, linewidths=1.8, zorder=3)
            ax.annotate(key, (plain, share), textcoords="offset points", xytext=(6, -13), fontsize=9, color=colour)
        handles.append(ax.scatter([fast], [share], s=70, color=colour, zorder=4, label="%s %s" % (key, name)))
        ax.annotate(key, (fast, share), textcoords="offset points", xytext=LABEL_AT.get(key, (-4, 7)), fontsize=10,
                    color=colour, fontweight="bold")

    # The peers: time at the start-up view, pixels off the exact mapping over the benchmark's views.
    startup = {r[0]: number(r[eh.index("start-up (1.05, pi/256)")]) for r in erows if r[1] == "peer"}
    ph, prows = table_with(all_tables, "peer", "view", "than the exact mapping")
    off, views = {}, {}
    for r in prows:
        off[r[0]] = off.get(r[0], 0) + number(r[ph.index("than the exact mapping")])
        views[r[0]] = views.get(r[0], 0) + 1
    peer_handle = None
    for n, (peer, t) in enumerate(sorted(startup.items(), key=lambda item: item[1])):
        if peer not in off or math.isnan(t):
            continue
        share = max(100.0 * off[peer] / (views[peer] * WINDOW * WINDOW), 1e-4)
        peer_handle = ax.scatter([t], [share], marker="^", s=80, color="#555555", zorder=3)
        ax.annotate(peer, (t, share), textcoords="offset points", xytext=(-10, 9 if n % 2 else -15), fontsize=9,
                    color="#444444")

    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_ylim(5e-5, 300)
    ax.set_xlim(left=min(ax.get_xlim()[0], 8))
    ticks = [t for t in (5, 10, 20, 50, 100, 200, 500, 1000) if ax.get_xlim()[0] <= t <= ax.get_xlim()[1]]
    ax.set_xticks(ticks)
    ax.set_xticklabels([str(t) for t in ticks])
    ax.set_xlabel("time per frame at the start-up view, µs (log scale; left is faster)")
    ax.set_ylabel("window pixels off the exact mapping, % (log scale; lower is more exact)")
    ax.set_title("The ladder: speed against accuracy")
    ax.grid(True, which="major", alpha=0.3)
    ax.grid(True, which="minor", alpha=0.1)
    handles.append(ax.scatter([], [], s=60, color="black", label="filled: the form the program runs"))
    handles.append(ax.scatter([], [], s=60, facecolors="white", edgecolors="black", label="open: its plain form (same pixels)"))
    if peer_handle is not None:
        handles.append(ax.scatter([], [], marker="^", s=60, color="#555555", label="peer library"))
    ax.legend(handles=handles, loc="center left", bbox_to_anchor=(1.01, 0.5), fontsize=9)
    fig.text(0.01, 0.01,
             "Engines: the accuracy report's 216 views. Peers: the benchmark's 4 views, two of them quarter turns, "
             "where whole quadrants fall\nto the other side of a texel's edge. PipelinedFloatingRotateScale (X) rounds "
             "to the nearest texel by design; against the rounded mapping it is exact.", fontsize=8, color="#444444")
    fig.subplots_adjust(bottom=0.15, right=0.72)
    fig.savefig(out)
    plt.close(fig)


def turn(data_dir, out):
    series = {}
    with open(os.path.join(data_dir, "turn.csv"), encoding="utf-8") as f:
        for r in csv.DictReader(f):
            series.setdefault((r["form"], r["key"], r["engine"]), []).append((math.degrees(float(r["angle"])),
                                                                              float(r["us"])))
    # An engine without a faster form runs its plain one: it is in both panels.
    for (form, key, name), points in list(series.items()):
        if form == "reference" and ("selected", key, name) not in series:
            series[("selected", key, name)] = points
    fig, axes = plt.subplots(2, 1, figsize=(9.5, 8), dpi=100, sharex=True)
    for ax, form, title in ((axes[0], "selected", "the form the program runs, lower levels dashed"), (axes[1], "reference", "the plain form")):
        for (f, key, name), points in sorted(series.items(), key=lambda item: "NFMAXT".find(item[0][1])):
            # The lower levels of instructions beside the selected form, dashed (avx2) and
            # dotted (none), in the engine's colour.
            lower = form == "selected" and f in LEVEL_STYLES
            if f != form and not lower:
                continue
            xs, ys = zip(*points)
            ax.plot(xs, ys, marker="." if not lower else None, ms=4, lw=1.2 if not lower else 0.9,
                    ls=LEVEL_STYLES.get(f, "-") if lower else "-", color=COLOURS.get(key, None),
                    label="%s %s" % (key, name) + (" (%s)" % f if lower else ""))
        for q in (90, 180, 270):
            ax.axvline(q, color="#999999", lw=0.8, ls=":")
        ax.set_ylim(bottom=0)
        ax.set_ylabel("µs per frame")
        ax.set_title("Time per frame around a full turn at scale 1.05: " + title, fontsize=11)
        ax.grid(True, alpha=0.3)
        ax.legend(fontsize=8, loc="upper left", bbox_to_anchor=(1.0, 1.0))
    axes[1].set_xlabel("angle, degrees (dotted: quarter turns)")
    axes[1].set_xticks(range(0, 361, 45))
    fig.tight_layout()
    fig.savefig(out)
    plt.close(fig)


def differences(data_dir, out):
    with open(os.path.join(data_dir, "pictures.csv"), encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    views = list(dict.fromkeys(r["view"] for r in rows))
    engines = list(dict.fromkeys((r["key"], r["engine"]) for r in rows))
    gap, label_w, title_h, head_h, foot_h, dpi = 12, 120, 36, 40, 40, 100
    width = label_w + len(engines) * (WINDOW + gap)
    height = head_h + len(views) * (WINDOW + title_h) + foot_h
    fig = plt.figure(figsize=(width / dpi, height / dpi), dpi=dpi)
    fig.text(0.5, 1 - 16 / height, "Where each engine takes another texel than the exact mapping (red), over its dimmed frame",
             ha="center", va="center", fontsize=12)
    for r in rows:
        v, e = views.index(r["view"]), engines.index((r["key"], r["engine"]))
        base = os.path.join(data_dir, r["file"])
        grey = np.fromfile(base + ".grey", dtype=np.uint8).reshape(WINDOW, WINDOW).astype(np.float64)
        diff = np.fromfile(base + ".diff", dtype=np.uint8).reshape(WINDOW, WINDOW).astype(bool)
        # Dimmed and in few levels, so the red stands out and the file stays small; the red
        # lets the frame show through, so a wholly red window still shows what it is.
        dim = np.floor(grey / 32) * 10 + 25
        rgb = np.stack([dim, dim, dim], axis=-1)
        rgb[diff] = 0.35 * rgb[diff] + 0.65 * np.array([255.0, 30.0, 30.0])
        left = label_w + e * (WINDOW + gap)
        top = head_h + v * (WINDOW + title_h) + title_h
        ax = fig.add_axes([left / width, 1 - (top + WINDOW) / height, WINDOW / width, WINDOW / height])
        ax.imshow(rgb.astype(np.uint8), interpolation="nearest")
        # A few lone pixels would be lost at this size: each is ringed as well.
        if 0 < diff.sum() <= 2000:
            ys, xs = np.nonzero(diff)
            ax.scatter(xs, ys, s=22, facecolors="none", edgecolors="#ff3030", linewidths=0.7)
        ax.set_xlim(-0.5, WINDOW - 0.5)
        ax.set_ylim(WINDOW - 0.5, -0.5)
        ax.set_axis_off()
        count = int(r["differing"])
        share = 100.0 * count / (WINDOW * WINDOW)
        second = "%s px (%.2f %%)" % (format(count, ","), share)
        if r["against"] == "rounded":
            second += " off the rounded"
        fig.text((left + WINDOW / 2) / width, 1 - (top - 10) / height,
                 "%s %s\n%s" % (r["key"], r["engine"].replace(" (twirlite)", ""), second),
                 ha="center", va="bottom", fontsize=8, linespacing=1.1)
        if e == 0:
            fig.text(8 / width, 1 - (top + WINDOW / 2) / height, r["view"].replace(" (", "\n("), ha="left",
                     va="center", fontsize=9)
    fig.text(8 / width, foot_h / 2 / height,
             "Lone pixels are ringed. X rounds to the nearest texel by design and is marked against the same mapping "
             "rounded.\nAt the quarter turns of keys Y and Z every texel coordinate lies on a texel's edge, where a last "
             "bit of the sine or cosine decides the side.", fontsize=8, color="#444444", va="center")
    fig.savefig(out, dpi=dpi)
    plt.close(fig)


def main():
    if len(sys.argv) != 4:
        raise SystemExit("usage: ladder_charts.py RESULTS_MD DATA_DIR OUT_DIR")
    results, data_dir, out_dir = sys.argv[1:]
    all_tables = tables(results)
    os.makedirs(out_dir, exist_ok=True)
    for name, draw in (("ladder_speed_accuracy.png", lambda out: speed_accuracy(all_tables, out)),
                       ("ladder_turn.png", lambda out: turn(data_dir, out)),
                       ("ladder_differences.png", lambda out: differences(data_dir, out))):
        # Named only when whole: a chart that fails half-way leaves the last good one.
        path = os.path.join(out_dir, name)
        draw(path + ".part.png")
        os.replace(path + ".part.png", path)


if __name__ == "__main__":
    main()
