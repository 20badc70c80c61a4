/*
 * Joins the column names and rows into tab-separated lines in memory, then writes that text out
 * whole.
 */
#include "bench/tsv.h"

#include <cstdio>
#include <fstream>

std::string Tsv::text() const {
  std::string out;
  const auto line = [&out](const std::vector<std::string>& cells) {
    for (std::size_t k = 0; k < cells.size(); ++k) out += (k ? "\t" : "") + cells[k];
    out += '\n';
  };
  line(columns);
  for (const std::vector<std::string>& row : rows) line(row);
  return out;
}

bool Tsv::write(const char* program, const std::string& path) const {
  std::ofstream out(path);
  out << text();
  // A failed open also leaves the stream false, so one test covers both.
  if (out) return true;
  std::fprintf(stderr, "%s: cannot write %s\n", program, path.c_str());
  return false;
}

std::string tsv_number(double v) {
  char text[64];
  // Nine significant digits: 1234567.891 becomes 1234567.89.
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}
