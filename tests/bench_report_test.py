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
            rows.write("label\theadless\tdrawn\tnote\npixtwirl N, none\t15000\t9000\t\nx\t-\t-\t\n"
                       "pixtwirl under Xvfb\t-\t-\txvfb-run missing\n")
        try:
            table = report.display_table("7", "5", report.read_tsv(rows.name)).splitlines()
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

    def test_browser_section_unbuilt_without_simd_forms_and_with_the_fastest_of_each(self):
        tsv_file(self.folder, "browser_run.tsv", "setting\tvalue\ncpu\t13\nrounds\t3\nbuilt\tno\n")
        self.assertEqual(report.browser_section(self.folder), report.browser_missing())
        tsv_file(self.folder, "browser_run.tsv", "setting\tvalue\ncpu\t13\nrounds\t3\nbuilt\tyes\nchromium\t120.0\n")
        tsv_file(self.folder, "browser.tsv", "engine\tnative\tnative_avx2\tchromium\nN\t20000\t10000\t5000\n"
                 "F\t-\t8000\t-\n")
        text = report.browser_section(self.folder).splitlines()
        self.assertIn("headless Chromium 120.0,", text[2])
        self.assertEqual(text[15:17], ["| N | 20000 | 10000 | 5000 | 0.25 | 0.50 |", "| F | - | 8000 | - | - | - |"])
        self.assertEqual(text[-1], "Not measured: the two forms could not be built.")
        tsv_file(self.folder, "browser_run.tsv", "setting\tvalue\ncpu\t13\nrounds\t3\nbuilt\tyes\nchromium\t120.0\n"
                 "node\tv18\n")
        tsv_file(self.folder, "forms.tsv", "form\tname\tus\nscalar\tN\t30\nsimd\tN\t12\nscalar\tN\t20\n"
                 "simd\tN\t10\nscalar\tbilinear\t50\nsimd\tbilinear\t60\n")
        text = report.browser_section(self.folder).splitlines()
        self.assertIn("under Node.js v18 pinned to CPU 13", text[-8])
        self.assertEqual(text[-2:], ["| N | 20.0 | 10.0 | 0.50 |", "| bilinear | 50.0 | 60.0 | 1.20 |"])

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


class BenchmarkTables(unittest.TestCase):
    """twirl_bench's files: two views, an engine with a faster form and one without, one peer,
    a filter measured in every form and one only plain and portable, with its compact form."""

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        files = {
            "bench_views.tsv": "view\ttitle\nstartup\tstart-up\nZ\tkey Z\n",
            "bench_engines.tsv": "engine\tkey\tfaster\nFastRotateScale\tN\tyes\nRotateScale\tF\tno\n",
            "bench_filters.tsv": "filter\tcompact\nbilinear\tno\nhyperlinear\tyes\n",
            "bench_notes.tsv": "key\tvalue\nform/FastRotateScale/startup\tavx2\nform/FastRotateScale/Z\treference\n"
                               "form/FastRotateScale/none/Z\tportable\nsize/pixman/startup\t100x200\n"
                               "diff/pixman/startup\t68\nexact/pixman/startup\t52\n",
            "bench_machine.tsv": "setting\tvalue\nprocessor\tP\ncpus\t4\navx2\tyes\navx512f\tno\navx512vbmi\tno\n"
                                 "pinned\tpinned to CPU 3\nsystem\tS\ncompiler\tGCC 12\nlevel\tavx2\n"
                                 "processor_level\tavx2\nfilters\tAVX2\ndate\t2027-01-03\nwindow_pixels\t40000\n"
                                 "lite_window_pixels\t40200\n",
            "bench_times.tsv": "benchmark\tns\n" + "".join("%s\t%s\n" % row for row in [
                ("engine/FastRotateScale/reference/startup", 40000), ("engine/FastRotateScale/reference/Z", 40000),
                ("engine/FastRotateScale/selected/startup", 10000), ("engine/FastRotateScale/selected/Z", 20000),
                ("engine/FastRotateScale/none/Z", 30000), ("engine/RotateScale/reference/startup", 20000),
                ("engine/RotateScale/reference/Z", 25000), ("peer/pixman/startup", 80000), ("peer/pixman/Z", 50000),
                ("filter/bilinear/reference", 50000), ("filter/bilinear/portable", 25000),
                ("filter/bilinear/selected", 10000), ("filter/hyperlinear/reference", 100000),
                ("filter/hyperlinear/portable", 50000), ("filter/hyperlinear199/reference", 90000),
                ("filter/hyperlinear199/portable", 30000), ("loop/pixtwirl/FastRotateScale/none", 10000),
                ("loop/pixtwirl/FastRotateScale/bilinear", 20000), ("loop/pixtwirl/FastRotateScale/hyperlinear", 25000),
                ("loop/pixtwirl/RotateScale/none", 50000), ("frame/LoadBitmap", 39700)]),
        }
        for name, text in files.items():
            tsv_file(self.folder, name, text)
        self.tables = report.Benchmark(self.folder)

    def tearDown(self):
        for name in os.listdir(self.folder):
            os.remove(os.path.join(self.folder, name))
        os.rmdir(self.folder)

    def test_engines_their_forms_lower_levels_and_peers(self):
        text = self.tables.engines_tables().splitlines()
        self.assertEqual(text[4:11], [
            "| engine | form | start-up | key Z |",
            "|---|---|---|---|",
            "| FastRotateScale | reference | 40.0 µs · 25,000 fps · 1.00 ns/px | 40.0 µs · 25,000 fps · 1.00 ns/px |",
            "| FastRotateScale | selected | 10.0 µs · 100,000 fps · 0.25 ns/px (avx2) | "
            "20.0 µs · 50,000 fps · 0.50 ns/px (reference) |",
            "| FastRotateScale | none | - | 30.0 µs · 33,333 fps · 0.75 ns/px (portable) |",
            "| RotateScale | reference | 20.0 µs · 50,000 fps · 0.50 ns/px | 25.0 µs · 40,000 fps · 0.62 ns/px |",
            "| pixman | peer | 80.0 µs · 12,500 fps · 2.00 ns/px | 50.0 µs · 20,000 fps · 1.25 ns/px |"])
        self.assertEqual(text[12], "FixedRotateScale: not measured, twirlite's library is not in this tree.")
        self.assertEqual(text[16:19], ["| engine | start-up | key Z |", "|---|---|---|", "| FastRotateScale | 4.00× | 2.00× |"])
        self.assertEqual(text[20], "### Selected level (avx2) against each lower one (lower level's time / selected time)")
        self.assertEqual(text[-1], "| FastRotateScale | none | - | 1.50× |")

    def test_peers_per_output_pixel_where_the_size_is_noted(self):
        text = self.tables.peer_details().splitlines()
        self.assertEqual(text[-2:], ["| pixman | start-up | 68 | 52 | 100x200 | 4.00 |",
                                     "| pixman | key Z |  |  | 200x200 | - |"])
        self.assertEqual(self.tables.ratios().splitlines()[-2:], ["| FastRotateScale | 8.00 · 2.50 |",
                                                                  "| RotateScale | 4.00 · 2.00 |"])

    def test_filters_fall_back_to_the_portable_form_and_loops_show_a_missing_pass(self):
        filters = self.tables.filters().splitlines()
        self.assertEqual(filters[6:9], [
            "| bilinear | 50.0 µs · 20,000 fps · 1.25 ns/px | 25.0 µs · 40,000 fps · 0.62 ns/px | "
            "10.0 µs · 100,000 fps · 0.25 ns/px | 5.00× |",
            "| hyperlinear | 100.0 µs · 10,000 fps · 2.50 ns/px | 50.0 µs · 20,000 fps · 1.25 ns/px | - | 2.00× |",
            "| hyperlinear199 | 90.0 µs · 11,111 fps · 2.25 ns/px | 30.0 µs · 33,333 fps · 0.75 ns/px | - | 3.00× |"])
        self.assertEqual(filters[-1], "| LoadBitmap | 39.7 µs |")
        loops = self.tables.loops().splitlines()
        self.assertEqual(loops[4:8], ["| program, engine | no filter | bilinear | hyperlinear |", "|---|---|---|---|",
                                      "| pixtwirl N FastRotateScale | 100,000 (10.0 µs) | 50,000 (20.0 µs) | "
                                      "40,000 (25.0 µs) |",
                                      "| pixtwirl F RotateScale | 20,000 (50.0 µs) | - (- µs) | - (- µs) |"])
        self.assertEqual(loops[-1], "    F=~20,000fps N=~100,000fps ")

    def test_targets_skip_views_the_plain_form_runs(self):
        text = self.tables.targets().splitlines()
        self.assertEqual(text[2], "Fastest engine at the start-up view: FastRotateScale, 10.0 µs.")
        self.assertEqual(text[6:], [
            "| fastest engine vs warpAffine | 3.0× | -× | not measured |",
            "| fastest engine vs pixman | 3.5× | 8.00× | yes |",
            "| fastest engine vs rotozoomSurface | 6.0× | -× | not measured |",
            "| selected form never slower than the plain one (views where it is not the plain one) | 1.00× | "
            "worst 2.00× (hyperlinear) | yes |",
            "| bilinear selected vs plain | 1.7× | 5.00× | yes |",
            "| trilinear selected vs plain | 1.4× | -× | no |"])
        self.assertTrue(self.tables.section().startswith("## Benchmark\n\n- processor: P, 4 logical CPUs; AVX2 yes"))


if __name__ == "__main__":
    unittest.main()
