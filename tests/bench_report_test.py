#!/usr/bin/env python3
"""bench/report.py: the figures scripts/bench.sh writes into bench/results.md.
  bench_report_test.py SOURCE_DIR"""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(sys.argv.pop(1) if len(sys.argv) > 1 else ".", "bench"))
import report  # noqa: E402


class Figures(unittest.TestCase):
    def test_median_is_the_lower_middle_and_a_failed_round_sorts_first(self):
        for values, want in [(["5", "3", "9"], "5"), (["10", "9", "100", "2"], "9"), (["7"], "7"),
                             (["12", "-", "5"], "5"), (["3", "4", "-", "-"], "-")]:
            self.assertEqual(report.median(values), want, values)

    def test_ratio_only_of_two_figures_over_a_positive_count(self):
        for a, b, want in [("22000", "15500", "1.42"), ("1", "3", "0.33"), ("-", "5", "-"), ("5", "-", "-"),
                           ("5", "0", "-")]:
            self.assertEqual(report.ratio(a, b), want, (a, b))

    def test_loop_rate_between_the_second_and_the_last_but_one_capture(self):
        with tempfile.TemporaryDirectory() as folder:
            # Every 4,000th frame counts; 3999 and a stray file do not. Frames 4000 at t=4.5 s
            # and 16000 at t=10.5 s: 12,000 frames in 6 s.
            for n, t in [(0, 1.0), (4000, 4.5), (8000, 6.0), (12000, 9.0), (16000, 10.5), (20000, 11.0),
                         (3999, 20.0)]:
                path = os.path.join(folder, "frame-%05d.bmp" % n)
                open(path, "w").close()
                os.utime(path, ns=(0, int((1766600000 + t) * 10**9)))
            open(os.path.join(folder, "notes.txt"), "w").close()
            self.assertEqual(report.loop_fps(folder), "2000")
            # The first second out: from frame 4000 (3.5 s after the first capture) as before;
            # 6 s out: from frame 12000 at t=9.0 s, 4,000 frames in 1.5 s; 9.5 s out: none left.
            self.assertEqual(report.loop_fps(folder, "1000"), "2000")
            self.assertEqual(report.loop_fps(folder, "6000"), "2666")
            self.assertEqual(report.loop_fps(folder, "9500"), "-")
            for n in (12000, 16000, 20000):
                os.remove(os.path.join(folder, "frame-%05d.bmp" % n))
            self.assertEqual(report.loop_fps(folder), "-", "fewer than four captures give no rate")

    def test_display_rows_with_a_ratio_or_a_note(self):
        with tempfile.NamedTemporaryFile("w", delete=False) as rows:
            rows.write("pixtwirl N, none\t15000\t9000\nx\t-\t-\npixtwirl under Xvfb\t-\t-\txvfb-run missing\n")
        try:
            table = report.display_table("7", "5", rows.name).splitlines()
        finally:
            os.remove(rows.name)
        self.assertEqual(table[-3:], ["| pixtwirl N, none | 15000 | 9000 | 0.60 |", "| x | - | - | - |",
                                      "| pixtwirl under Xvfb | - | - | xvfb-run missing |"])


def tsv_file(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


class ProgramRows(unittest.TestCase):
    """The C++ programs' tab-separated rows, read and laid out."""

    def setUp(self):
        self.folder = tempfile.mkdtemp()

    def tearDown(self):
        for name in os.listdir(self.folder):
            os.remove(os.path.join(self.folder, name))
        os.rmdir(self.folder)

    def test_rows_by_the_header_and_a_short_row_refused(self):
        path = tsv_file(self.folder, "a.tsv", "engine\tus\nN Fast\t10.5\n\nX\t3\n")
        self.assertEqual(report.read_tsv(path), [{"engine": "N Fast", "us": "10.5"}, {"engine": "X", "us": "3"}])
        for text in ["", "engine\tus\nN\n", "engine\tus\nN\t1\t2\n"]:
            with self.assertRaises(ValueError, msg=repr(text)):
                report.read_tsv(tsv_file(self.folder, "b.tsv", text))

    def test_grouped_rounds_half_away_from_zero(self):
        for v, want in [(75615.5, "75,616"), (999.4, "999"), (1234567.0, "1,234,567"), (2.5, "3")]:
            self.assertEqual(report.grouped(v), want)

    def test_levels_one_row_per_engine_and_view_lowest_over_best(self):
        rows = report.read_tsv(tsv_file(self.folder, "levels.tsv", "engine\tview\tlevel\tus\tform\n"
                                        "N Fast\tv1\tnone\t40.004\treference\nN Fast\tv1\tavx2\t10\tavx2\n"
                                        "N Fast\tv1\tavx512\t8\tavx512 tiles\nN Fast\tv2\tnone\t30\treference\n"
                                        "N Fast\tv2\tavx2\t12\tavx2\nN Fast\tv2\tavx512\t12\tavx2\n"))
        table = report.levels_table("7", rows).splitlines()
        self.assertIn("(avx512 and below)", table[2])
        self.assertIn("median of 7 rounds", table[2])
        self.assertEqual(table[4:], ["| engine | view | none | avx2 | avx512 | lowest / best |",
                                     "|---|---|---|---|---|---|",
                                     "| N Fast | v1 | 40.00 (reference) | 10.00 (avx2) | 8.00 (avx512 tiles) | 5.00× |",
                                     "| N Fast | v2 | 30.00 (reference) | 12.00 (avx2) | 12.00 (avx2) | 2.50× |"])

    def filter_files(self, selected="avx2"):
        filters = report.read_tsv(tsv_file(
            self.folder, "filters.tsv", "filter\tplain_us\tportable_us\tselected_us\tform\tgoal\tselected\trounds\tcalls\n"
            "bilinear\t52.1\t32.8\t7.4\t%s\t5\t%s\t101\t20\nhyperlinear\t40\t30\t10\t%s\t4\t%s\t101\t20\n"
            % (selected, selected, selected, selected)))
        loops = report.read_tsv(tsv_file(self.folder, "loops.tsv", "loop\tbefore_us\tafter_us\n"
                                         "pixtwirl N + bilinear\t59.2\t13.2\ntwirlite + bilinear\t10\t10\n"))
        return filters, loops

    def test_filter_tables_and_their_targets(self):
        filters, loops = self.filter_files()
        section = report.filters_section(filters, loops).splitlines()
        self.assertIn("taking turns in 101 rounds of 20 calls", section[2])
        self.assertIn("; the selected forms are the AVX2 wavefront.", section[2])
        self.assertEqual(section[6:8], ["| bilinear | 52.1 µs | 32.8 µs | 7.4 µs | 7.04× |",
                                        "| hyperlinear | 40.0 µs | 30.0 µs | 10.0 µs | 4.00× |"])
        self.assertEqual(section[-2:], ["| pixtwirl N + bilinear | 16,892 fps (59.2 µs) | 75,758 fps (13.2 µs) | 4.48× |",
                                        "| twirlite + bilinear | 100,000 fps (10.0 µs) | 100,000 fps (10.0 µs) | 1.00× |"])
        # A goal met exactly is met; a loop pass no faster is not.
        self.assertEqual(report.filter_target_rows(filters, loops), [
            ["selected form against the plain one", "bilinear", "7.04× (7.4 µs against 52.1 µs, avx2)", "≥ 5.0×", "yes"],
            ["selected form against the plain one", "hyperlinear", "4.00× (10.0 µs against 40.0 µs, avx2)", "≥ 4.0×",
             "yes"],
            ["headless loop pass with the selected filter against the plain one", "pixtwirl N + bilinear",
             "4.48× (75,758 fps against 16,892 fps)", "> 1.0×", "yes"],
            ["headless loop pass with the selected filter against the plain one", "twirlite + bilinear",
             "1.00× (100,000 fps against 100,000 fps)", "> 1.0×", "no"]])
        self.assertIn("this processor has no AVX2", report.filters_section(*self.filter_files("portable")))

    def test_accuracy_rows_the_matrix_both_ways_and_the_ladder_slowest_first(self):
        head = "key\tengine\tus\tplain_us\toff_exact\tat_edge\tworst\tworst_view\toff_rounded\tviews\tpixels\tlevel\tvectors\n"
        engines = report.read_tsv(tsv_file(self.folder, "accuracy.tsv", head +
                                           "N\tFast\t5.06\t35.5\t6108\t24\t80\tscale 0.25, angle 0.7977\t40\t2\t80000\tavx2\tavx2\n"
                                           "M\tMath\t12.5\t158.8\t0\t0\t0\t\t8\t2\t80000\tavx2\tavx2\n"))
        between = report.read_tsv(tsv_file(self.folder, "between.tsv", "a\tb\tpixels\nN\tM\t6130\n"))
        text = report.accuracy_section(engines, between).splitlines()
        self.assertIn("2 views: ", text[2])
        self.assertIn("80000 window pixels in all", text[2])
        self.assertIn("(level avx2: AVX2 where it has one)", text[2])
        self.assertEqual(text[6:8], [
            "| N | Fast | 5.1 | 197628 | 35.5 | 6108 (7.635 %) | 24 | 80 (scale 0.25, angle 0.7977) | 40 (0.050 %) |",
            "| M | Math | 12.5 | 80000 | 158.8 | 0 (0.000 %) | 0 | - | 8 (0.010 %) |"])
        self.assertEqual(text[11:15], ["|  | N | M |", "|---|---|---|", "| N Fast | - | 6130 |", "| M Math | 6130 | - |"])
        self.assertEqual(text[-1], "    M=~80000fps (0.000 %)  N=~197628fps (7.635 %)  ")

    def test_targets_gather_the_engines_rows_before_the_filters(self):
        tsv_file(self.folder, "run.tsv", "setting\tvalue\ncpu\t13\ntarget_rounds\t5\n")
        tsv_file(self.folder, "engine_targets.tsv", "target\tengine\tmeasured\tgoal\tmet\n"
                 "key Z view against the start-up view\tM\t1.01× (12.8 µs against 12.7 µs, avx2)\t≤ 1.3×\tyes\n")
        self.filter_files()
        table = report.targets_of(self.folder).splitlines()
        self.assertIn("on CPU 13.", table[2])
        self.assertIn("median of 5 rounds", table[3])
        self.assertEqual(table[10], "| key Z view against the start-up view | M | 1.01× (12.8 µs against 12.7 µs, avx2) "
                                    "| ≤ 1.3× | yes |")
        self.assertEqual(table[11], "| selected form against the plain one | bilinear | 7.04× (7.4 µs against 52.1 µs, "
                                    "avx2) | ≥ 5.0× | yes |")
        self.assertEqual(len(table), 15)


if __name__ == "__main__":
    unittest.main()
