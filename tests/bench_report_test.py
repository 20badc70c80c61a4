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


if __name__ == "__main__":
    unittest.main()
