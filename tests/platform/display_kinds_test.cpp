// The table of display kinds: what TWIRL_VIDEO may name, the README's row for it,
// and the kind that stands in when nothing else opens.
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

TEST(DisplayKinds, TheReadmeNamesEveryKindInTheTablesOrderTheFirstAsDefault) {
  std::ifstream readme(TWIRL_SOURCE_DIR "/README.md");
  ASSERT_TRUE(readme) << "README.md not found";
  std::string line, row;
  while (std::getline(readme, line))
    if (line.rfind("| `TWIRL_VIDEO` |", 0) == 0) row = line.substr(17);
  ASSERT_FALSE(row.empty()) << "no TWIRL_VIDEO row in the README's table";
  std::vector<std::string> named;
  const std::regex word("`([a-z0-9]+)`");
  for (auto it = std::sregex_iterator(row.begin(), row.end(), word); it != std::sregex_iterator(); ++it)
    named.push_back((*it)[1]);
  EXPECT_EQ(named, table_names()) << row;
  EXPECT_NE(row.find("`" + table_names().front() + "` (default)"), std::string::npos) << row;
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
