// The machine's own lines said before the program has written anything (the display
// that could not open): held until the program's first text, so that the clear of
// the text screen every program starts with does not take them from view.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/doors.h"

namespace host {
namespace {

bool program_spoke = false;
std::vector<std::string> held;

void say_held() {
  std::fflush(stdout);
  for (const std::string& line : held) std::fprintf(stderr, "%s\n", line.c_str());
  held.clear();
}

}  // namespace

void say_before_program_text(const std::string& line) {
  if (program_spoke) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
    return;
  }
  // A program that ends before it writes a word still gets them said.
  if (held.empty()) program_end::at_exit(say_held);
  held.push_back(line);
}

void program_text_coming() {
  if (program_spoke) return;
  program_spoke = true;
  say_held();
}

}  // namespace host
