// The machine's lines about the display (one that could not open): held until the
// display matters, at the program's first look at the keyboard or its first mode
// set, so that a run that never gets there (--help, --version, the usage text)
// prints its own text and nothing else.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/core.h"
#include "platform/doors.h"

namespace host {
namespace {

bool display_mattered = false;
std::vector<std::string> held;

void say_held() {
  if (held.empty()) return;
  machine::host_line_coming();
  std::fflush(stdout);
  for (const std::string& line : held) std::fprintf(stderr, "%s\n", line.c_str());
  held.clear();
}

}  // namespace

void say_when_display_matters(const std::string& line) {
  held.push_back(line);
  if (display_mattered) say_held();
}

void display_matters() {
  if (display_mattered) return;
  display_mattered = true;
  say_held();
}

}  // namespace host
