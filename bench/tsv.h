// The benchmark programs' figures for bench/report.py, which lays out the tables of
// bench/results.md from them.
#pragma once

#include <string>
#include <vector>

// The programs' figures for bench/report.py, which lays out the tables: tab-separated rows
// under a header line naming the columns. A cell holds no tab or newline.
struct Tsv {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  std::string text() const;
  // False, with the program and path said, when the file cannot be written.
  bool write(const char* program, const std::string& path) const;
};
// A figure as a cell: enough digits that report.py's rounding is the only rounding.
std::string tsv_number(double v);
