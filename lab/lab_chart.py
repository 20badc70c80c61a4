#!/usr/bin/python3
"""twirllab --chart: a report's time per frame and pixels off over its views, every engine.

    lab_chart.py ROWS_TSV OUT.png|OUT.svg

ROWS_TSV is what twirllab --report --tsv prints. The style is the benchmark charts'
(bench/ladder_charts.py): the same colours in the engines' order, one line each.
"""
import csv
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    engines = {}
    with open(sys.argv[1], encoding="utf-8", newline="") as f:
        for row in csv.DictReader(f, delimiter="\t", quoting=csv.QUOTE_NONE):
            e = engines.setdefault(row["engine"], {"us": [], "off": [], "flags": row["flags"]})
            e["us"].append(float(row["us_median"]) if row["us_median"] else float("nan"))
            e["off"].append(int(row["pixels_off"]) if row["pixels_off"] else float("nan"))
    fig, (top, bottom) = plt.subplots(2, 1, figsize=(10, 7), sharex=True)
    for n, (name, e) in enumerate(engines.items()):
        style = "-" if e["flags"] == "built in" else "--"
        colour = "C%d" % (n % 10)
        views = range(len(e["us"]))
        top.plot(views, e["us"], style, color=colour, linewidth=1.2, label=name)
        bottom.plot(views, e["off"], style, color=colour, linewidth=1.2, label=name)
    top.set_yscale("log")
    top.set_ylabel("µs a frame (median of its rounds)")
    top.set_title("time per frame and pixels off the exact mapping, the report's views")
    top.grid(True, which="both", alpha=0.3)
    bottom.set_yscale("symlog", linthresh=10)
    bottom.set_ylabel("window pixels off (of 40,000)")
    bottom.set_xlabel("view (the accuracy report's order)")
    bottom.grid(True, which="both", alpha=0.3)
    top.legend(fontsize=8, loc="upper left", bbox_to_anchor=(1.01, 1.0))
    fig.tight_layout()
    fig.savefig(sys.argv[2], dpi=110)


if __name__ == "__main__":
    main()
