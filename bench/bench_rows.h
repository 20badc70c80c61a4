// The benchmark program's figures for bench/report.py, which lays out the "Benchmark" part
// of bench/results.md from them: the median time of every benchmark by name (nanoseconds
// per iteration), the facts noted during set-up, what the names are made of (engines,
// filters, views) and the machine, each a tab-separated file in DIR.
#pragma once

#include <map>
#include <string>

// False, with the file said, when one could not be written.
bool write_bench_rows(const std::string& dir, const std::map<std::string, double>& medians);
