// The table of display kinds: what TWIRL_VIDEO may name, the manual page's line
// for it, and the kind that stands in when nothing else opens.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/native/display.h"

namespace {

std::vector<std::string> table_names() {
  std::vector<std::string> names;
  for (int k = 0; k < host::display_kind_count; ++k) names.push_back(host::display_kinds[k].name);
  return names;
}

// The line after ".B TWIRL_VIDEO" in the page: ".BR sdl " (default), " term ...", the
// kinds in bold between the quoted roman text.
TEST(DisplayKinds, TheManualPageNamesEveryKindInTheTablesOrderTheFirstAsDefault) {
  std::ifstream page(TWIRL_SOURCE_DIR "/man/pixtwirl.1");
  ASSERT_TRUE(page) << "man/pixtwirl.1 not found";
  std::string line, kinds;
  while (std::getline(page, line))
    if (line == ".B TWIRL_VIDEO" && std::getline(page, kinds)) break;
  ASSERT_EQ(kinds.rfind(".BR ", 0), 0u) << "no list of kinds after .B TWIRL_VIDEO: " << kinds;
  const std::string words = std::regex_replace(kinds.substr(4), std::regex("\"[^\"]*\""), " ");
  std::vector<std::string> named;
  const std::regex word("[a-z0-9]+");
  for (auto it = std::sregex_iterator(words.begin(), words.end(), word); it != std::sregex_iterator(); ++it)
    named.push_back(it->str());
  EXPECT_EQ(named, table_names()) << kinds;
  EXPECT_NE(kinds.find(".BR " + table_names().front() + " \" (default)"), std::string::npos) << kinds;
}

TEST(DisplayKinds, NamesAreUniqueAndTheLastAlwaysOpens) {
  const std::vector<std::string> names = table_names();
  for (std::size_t i = 0; i < names.size(); ++i)
    for (std::size_t j = i + 1; j < names.size(); ++j) EXPECT_NE(names[i], names[j]);
  const host::DisplayKind& last = host::display_kinds[host::display_kind_count - 1];
  ASSERT_NE(last.can_open, nullptr);
  EXPECT_TRUE(last.can_open());
  auto display = last.open();
  ASSERT_NE(display, nullptr);
  display->close();
}

}  // namespace
