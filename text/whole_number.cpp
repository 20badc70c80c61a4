#include "text/whole_number.h"

#include <charconv>
#include <cstring>

namespace text {

// strtoul and its kind skip leading spaces and take a sign, so " 3" and "+3" would
// pass where "3 " does not: only digits are looked at here.
bool whole_number(const char* text, unsigned long long max, unsigned long long& out) {
  if (!text) return false;
  const std::size_t n = std::strlen(text);
  if (n == 0 || std::strspn(text, "0123456789") != n) return false;
  unsigned long long v = 0;
  const auto [end, ec] = std::from_chars(text, text + n, v);
  if (ec != std::errc() || end != text + n || v > max) return false;
  out = v;
  return true;
}

}  // namespace text
