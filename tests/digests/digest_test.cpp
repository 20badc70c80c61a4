// The frames every build must draw, held as digests in frame_digests.txt: each engine
// and filter of pixtwirl and twirlite's engine over the same views, drawn from the
// bundled test card. The plain forms and the forms of every level of instructions this
// processor has (a level it lacks is skipped, saying so), with the 16.16 tiles also in
// their portable rendering, all have to reproduce the one table, on every machine.
//
// After a change that is meant to change frames, write the table afresh with
//   TWIRL_WRITE_DIGESTS=1 build/release/tests/test_digests --gtest_filter=FrameDigests.WriteTable
// and say in the change why each changed line changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "frame/engines.h"
#include "frame/fast_paths.h"
#include "frame/filters.h"
#include "frame/frame.h"
#include "frame/simd_forms.h"
#include "system/run_program.h"
#include "twirlite/fixed_engine.h"
#include "twirlite/real48.h"

namespace {

const std::string table_path = std::string(TWIRL_SOURCE_DIR) + "/tests/digests/frame_digests.txt";

// FNV-1a, 64 bits: enough to tell two frames apart, and a few lines to write.
std::uint64_t digest(const std::uint8_t* bytes, std::size_t n) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= bytes[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string hex(std::uint64_t v, int digits) {
  char text[17];
  std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(v));
  return text;
}

std::uint32_t bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

float from_bits(std::uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

struct View {
  float scale;
  float angle;
};

// pixtwirl's views: start-up and the view keys from there, the quarter turns and the
// float on either side at several scales, views a little off the quarter turns, the
// scales where the arithmetic changes regime, and random views.
std::vector<View> pixtwirl_views() {
  const float start_angle = 0.012271847f, start_scale = 1.05f, right_angle = 1.5707964f;
  const double eighth_turn = 3.14159265359 / 4;
  std::vector<View> views = {{start_scale, start_angle}, {1.0f, right_angle}, {0.5f, right_angle}};
  for (const float from : {start_angle, right_angle}) {
    float h = from, s = from;
    for (int press = 0; press < 8; ++press) {
      h = static_cast<float>(double(h) + eighth_turn);
      s = static_cast<float>(double(s) - eighth_turn);
      views.insert(views.end(), {{start_scale, h}, {start_scale, s}});
    }
  }
  float zoom = start_scale;
  for (int press = 0; press < 6; ++press) {
    zoom = static_cast<float>(double(zoom) - 0.5);
    views.push_back({zoom, start_angle});
  }
  for (int quarter = -4; quarter <= 4; ++quarter) {
    const float a = static_cast<float>(quarter * 1.5707963267948966);
    for (const float angle : {a, std::nextafter(a, 10.0f), std::nextafter(a, -10.0f)})
      for (const float scale : {1.0f, 1.05f, 0.5f, 3.0f, -1.0f, 230.0f}) views.push_back({scale, angle});
  }
  // Near the quarter turns, where the 16.16 engines draw down the window's columns (up to
  // about 1/32 radian off at unit scale) and the per-pixel engines along exact lines (their
  // smaller step under a quarter texel across the window: 0.0012 off takes that form at unit
  // scale, 0.0013 does not).
  for (int quarter = 0; quarter < 4; ++quarter) {
    const float turn = static_cast<float>(quarter * 1.5707963267948966);
    for (const float off : {-0.03f, -0.004f, -0.0012f, 0.0005f, 0.0013f, 0.004f, 0.033f})
      for (const float scale : {0.55f, 1.0f, 2.0f}) views.push_back({scale, turn + off});
  }
  for (const float scale : {0.0f, 1e-30f, 0.001f, -0.001f, 229.99f, -230.0f, 230.01f, 1e6f, -1e6f, 1e30f, 3e38f})
    for (const float angle : {0.012271847f, 0.7853982f, -2.0f}) views.push_back({scale, angle});
  // Built from the generator's words alone, each float exactly, so that every machine
  // comes to the same views: scales of 24 random bits times 2^-30..2^-22 (1/64 up to 4,
  // where the picture is seen), angles of 24 random bits times 2^-20 (within eight
  // radians either way).
  std::mt19937 random(20261222);
  for (int n = 0; n < 120; ++n) {
    // One draw a statement: the order in which a call's arguments are formed differs
    // from one compiler's target to the next.
    const auto significand = random() >> 8;
    const float magnitude = std::ldexp(static_cast<float>(significand), static_cast<int>(random() % 9) - 30);
    const float angle = std::ldexp(static_cast<float>(static_cast<std::int32_t>(random()) >> 8), -20);
    views.push_back({n % 3 == 0 ? -magnitude : magnitude, angle});
  }
  return views;
}

struct LiteView {
  Real48 scale;
  Real48 angle;
};

// One unit in the last place up or down, for a positive real whose fraction neither
// wraps nor runs out.
Real48 next_real(const Real48& r, int direction) {
  Real48::Bytes b = r.bytes();
  std::uint64_t fraction = 0;
  for (int i = 5; i >= 1; --i) fraction = fraction << 8 | b[i];
  fraction += static_cast<std::uint64_t>(static_cast<std::int64_t>(direction));
  for (int i = 1; i <= 5; ++i) b[i] = static_cast<std::uint8_t>(fraction >> (8 * (i - 1)));
  return Real48::from_bytes(b);
}

// twirlite's views: the frames from start-up and after the arrows, the zoom keys
// through zero, the quarter turns and the real on either side, the largest scales
// whose steps still fit, and random views.
std::vector<LiteView> twirlite_views() {
  const Real48 pi_taken = Real48::from_decimal("3.14159");
  const Real48 step = pi_taken.times_pow2(-7);
  std::vector<LiteView> views;
  Real48 angle = pi_taken.times_pow2(-8), speed = -step, scale = Real48::from_decimal("1.05");
  for (int frame = 0; frame < 24; ++frame) {
    views.push_back({scale, angle});
    if (frame == 8) speed = speed + step;
    if (frame == 12) speed = speed + step + step;
    angle = angle + speed;
  }
  for (int press = 0; press < 6; ++press) {
    scale = scale - Real48::from_decimal("0.5");
    views.push_back({scale, angle});
  }
  for (int press = 0; press < 4; ++press) {
    scale = scale + Real48::from_decimal("0.05");
    views.push_back({scale, angle});
  }
  const Real48 quarter_turn = Real48::from_decimal("1.5707963267948966");
  for (int quarter = -4; quarter <= 8; ++quarter) {
    if (quarter == 0) continue;
    const Real48 a = quarter_turn * Real48::from_int(quarter);
    const Real48 magnitude = a.is_negative() ? -a : a;
    for (const Real48& m : {magnitude, next_real(magnitude, 1), next_real(magnitude, -1)})
      for (const char* s : {"1", "1.05", "0.5", "-2"})
        views.push_back({Real48::from_decimal(s), a.is_negative() ? -m : m});
  }
  for (const char* s : {"0", "1e-30", "30000", "-30000", "32767"})
    for (const char* a : {"0", "0.7853982", "1000.5"})
      views.push_back({Real48::from_decimal(s), Real48::from_decimal(a)});
  // Scales within 16 either way, angles within 1024 radians, from the generator's words.
  std::mt19937 random(20261223);
  for (int n = 0; n < 60; ++n) {
    const auto scale = static_cast<std::int32_t>(random()) >> 9;
    const auto angle = static_cast<std::int32_t>(random()) >> 1;
    views.push_back({Real48::from_int(scale).times_pow2(-18), Real48::from_int(angle).times_pow2(-20)});
  }
  return views;
}

// The filters of the table, each with its plain form, as the programs run them; and where a
// filter's compact form is another function ("hyperlinear_columns(199)"), that form too.
struct FilterColumn {
  std::string name;
  void (*run)();
  void (*reference)();
};
std::vector<FilterColumn> filter_columns() {
  std::vector<FilterColumn> columns;
  for (const FilterEntry& f : filter_table) columns.push_back({f.name, f.run, f.reference});
  for (const FilterEntry& f : filter_table)
    if (f.compact != f.run) columns.push_back({std::string(f.name) + "_columns(199)", f.compact, f.compact_reference});
  return columns;
}
const std::vector<FilterColumn> digest_filters = filter_columns();

const char* const lite_column = "FixedRotateScale";

// The program-wide buffers, with the test card as the picture.
class Card {
 public:
  Card() : composite_(frame_bytes), rows_(screen_height) {
    picture_ = frame_pixels(TESTCARD_BMP);
    for (int y = 0; y < screen_height; ++y) rows_[y] = static_cast<std::uint16_t>(y * screen_width);
    texture = picture_.data();
    composite = composite_.data();
    y320 = rows_.data();
  }
  ~Card() {
    texture = nullptr;
    composite = nullptr;
    y320 = nullptr;
  }
  bool loaded() const { return picture_.size() == static_cast<std::size_t>(frame_bytes); }

  // The digest of composite after draw, from a cleared frame.
  std::uint64_t frame(const std::function<void()>& draw) {
    std::fill(composite_.begin(), composite_.end(), std::uint8_t{0});
    draw();
    return digest(composite_.data(), composite_.size());
  }

 private:
  std::vector<unsigned char> picture_;
  std::vector<std::uint8_t> composite_;
  std::vector<std::uint16_t> rows_;
};

// Filters are run over FastRotateScale's frame of the view, as after key N.
std::function<void()> filtered(const View& v, void (*filter)()) {
  return [v, filter] {
    FastRotateScale(v.scale, v.angle);
    filter();
  };
}

std::string lite_text(const Real48& r) {
  std::string text;
  for (std::uint8_t b : r.bytes()) text += hex(b, 2);
  return text;
}

// The table as read back: the column names, then per view its digests.
struct Table {
  std::vector<std::string> columns;
  std::vector<View> views;
  std::vector<std::vector<std::uint64_t>> digests;  // [view][column]
  std::vector<std::string> lite_views;              // scale and angle, as written
  std::vector<std::uint64_t> lite_digests;
};

bool read_table(Table& t, std::string& error) {
  std::ifstream in(table_path);
  if (!in) {
    error = "cannot read " + table_path;
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "columns") {
      for (std::string c; words >> c;) t.columns.push_back(c);
    } else if (kind == "view") {
      std::string s, a;
      words >> s >> a;
      t.views.push_back({from_bits(static_cast<std::uint32_t>(std::stoul(s, nullptr, 16))),
                         from_bits(static_cast<std::uint32_t>(std::stoul(a, nullptr, 16)))});
      std::vector<std::uint64_t> row;
      for (std::size_t c = 0; c < t.columns.size(); ++c) {
        std::string d;
        words >> d;
        row.push_back(std::stoull(d, nullptr, 16));
      }
      t.digests.push_back(row);
    } else if (kind == "lite") {
      std::string s, a, d;
      words >> s >> a >> d;
      t.lite_views.push_back(s + " " + a);
      t.lite_digests.push_back(std::stoull(d, nullptr, 16));
    } else if (!kind.empty() && kind[0] != '#') {
      error = "unknown line in " + table_path + ": " + line;
      return false;
    }
  }
  return true;
}

Real48 real_from_text(const std::string& text) {
  Real48::Bytes b{};
  for (int i = 0; i < 6; ++i) b[i] = static_cast<std::uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
  return Real48::from_bytes(b);
}

std::vector<std::string> pixtwirl_columns() {
  std::vector<std::string> names;
  for (const EngineEntry& e : engine_table) names.push_back(e.name);
  for (const FilterColumn& f : digest_filters) names.push_back(f.name);
  return names;
}

// Written from the plain forms; the tests below hold every form to it.
TEST(FrameDigests, WriteTable) {
  const char* const wanted = std::getenv("TWIRL_WRITE_DIGESTS");
  if (!wanted || !*wanted || !std::strcmp(wanted, "0"))
    GTEST_SKIP() << "the table is written only when TWIRL_WRITE_DIGESTS is set";
  Card card;
  ASSERT_TRUE(card.loaded()) << TESTCARD_BMP;
  std::ostringstream out;
  out << "# Frame digests (FNV-1a 64 of the 64,000 bytes of composite, drawn from a cleared frame\n"
         "# with assets/testcard.bmp as the picture); tests/digests/digest_test.cpp says how to\n"
         "# write them afresh. view: scale and angle as the bits of 32-bit floats, then one digest\n"
         "# per column (the filters run over FastRotateScale's frame). lite: twirlite's scale and\n"
         "# angle as the six bytes of its reals, then the digest of FixedRotateScale's frame.\n";
  out << "columns";
  for (const std::string& c : pixtwirl_columns()) out << ' ' << c;
  out << '\n';
  for (const View& v : pixtwirl_views()) {
    out << "view " << hex(bits(v.scale), 8) << ' ' << hex(bits(v.angle), 8);
    for (const EngineEntry& e : engine_table) out << ' ' << hex(card.frame([&] { e.reference(v.scale, v.angle); }), 16);
    for (const FilterColumn& f : digest_filters) out << ' ' << hex(card.frame(filtered(v, f.reference)), 16);
    out << '\n';
  }
  for (const LiteView& v : twirlite_views())
    out << "lite " << lite_text(v.scale) << ' ' << lite_text(v.angle) << ' '
        << hex(card.frame([&] { FixedRotateScale(v.scale, v.angle); }), 16) << '\n';
  std::ofstream file(table_path, std::ios::trunc);
  file << out.str();
  file.close();
  ASSERT_TRUE(file) << "cannot write " << table_path;
}

// The plain forms are drawn with the last of all_forms, the portable tiles, which every
// processor runs.

// One test per column and forms, so that the slow plain forms of the per-pixel engines run
// side by side; each holds its forms to the table.
class TableColumn : public ::testing::TestWithParam<std::tuple<std::string, Forms>> {
 protected:
  void SetUp() override {
    const Forms& f = forms();
    if (const char* missing = level_missing(f.level)) GTEST_SKIP() << f.name << ": " << missing;
    std::string error;
    ASSERT_TRUE(read_table(table_, error)) << error;
    ASSERT_TRUE(card_.loaded()) << TESTCARD_BMP;
    force_simd_level(f.level);
    force_portable_tiles(f.portable_tiles);
  }
  void TearDown() override {
    restore_simd_level();
    force_portable_tiles(false);
  }

  static const std::string& column_name() { return std::get<0>(GetParam()); }
  static const Forms& forms() { return std::get<1>(GetParam()); }
  static bool with_plain() { return forms().portable_tiles; }

  int column_of(const std::string& name) const {
    for (std::size_t c = 0; c < table_.columns.size(); ++c)
      if (table_.columns[c] == name) return static_cast<int>(c);
    return -1;
  }

  // Every view of the column through one form; reports each view that differs.
  void expect_column(int column, const char* form, const std::function<std::function<void()>(const View&)>& draw) {
    int wrong = 0;
    for (std::size_t n = 0; n < table_.views.size(); ++n) {
      const View& v = table_.views[n];
      const std::uint64_t got = card_.frame(draw(v));
      if (got == table_.digests[n][column]) continue;
      if (++wrong <= 10)
        ADD_FAILURE() << column_name() << " (" << form << "), scale " << v.scale << " angle " << v.angle << " (bits "
                      << hex(bits(v.scale), 8) << ' ' << hex(bits(v.angle), 8) << "): digest " << hex(got, 16)
                      << ", the table has " << hex(table_.digests[n][column], 16);
    }
    EXPECT_EQ(wrong, 0) << column_name() << " (" << form << "): views unlike the table";
  }

  Table table_;
  Card card_;
};

TEST_P(TableColumn, EveryFormDrawsTheTablesFrames) {
  const std::string& name = column_name();
  const std::string fast = std::string("fast, ") + forms().name;
  if (name == lite_column) {
    ASSERT_FALSE(table_.lite_views.empty());
    for (const bool plain : {true, false}) {
      if (plain && !with_plain()) continue;
      int wrong = 0;
      for (std::size_t n = 0; n < table_.lite_views.size(); ++n) {
        const std::string& text = table_.lite_views[n];
        const Real48 scale = real_from_text(text.substr(0, 12)), angle = real_from_text(text.substr(13, 12));
        const std::uint64_t got = card_.frame([&] {
          if (plain) FixedRotateScale(scale, angle);
          else FixedRotateScale_fast(scale, angle);
        });
        if (got != table_.lite_digests[n] && ++wrong <= 10)
          ADD_FAILURE() << "FixedRotateScale (" << (plain ? "plain" : fast) << ", "
                        << FixedRotateScale_form(scale, angle) << "), view " << text << ": digest " << hex(got, 16)
                        << ", the table has " << hex(table_.lite_digests[n], 16);
      }
      EXPECT_EQ(wrong, 0) << (plain ? "plain" : fast);
    }
    return;
  }
  const int column = column_of(name);
  ASSERT_GE(column, 0) << name << " has no column in " << table_path;
  ASSERT_FALSE(table_.views.empty());
  for (const EngineEntry& e : engine_table) {
    if (name != e.name) continue;
    if (with_plain())
      expect_column(column, "plain", [&](const View& v) { return [&e, v] { e.reference(v.scale, v.angle); }; });
    expect_column(column, fast.c_str(), [&](const View& v) { return [&e, v] { e.draw(v.scale, v.angle); }; });
    return;
  }
  for (const FilterColumn& f : digest_filters) {
    if (name != f.name) continue;
    if (with_plain()) expect_column(column, "plain", [&](const View& v) { return filtered(v, f.reference); });
    expect_column(column, fast.c_str(), [&](const View& v) { return filtered(v, f.run); });
    return;
  }
  FAIL() << name << " is neither an engine nor a filter";
}

std::vector<std::string> all_columns() {
  std::vector<std::string> names = pixtwirl_columns();
#ifdef TWIRL_EXAMPLE_ENGINE
  // The example engine is the reader's own: the table knows nothing of it.
  std::erase(names, std::string("DoubleRotateScale"));
#endif
  names.push_back(lite_column);
  return names;
}

std::string column_test_name(const ::testing::TestParamInfo<std::tuple<std::string, Forms>>& info) {
  std::string name;
  for (char c : std::get<0>(info.param))
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  return name + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Digests, TableColumn,
                         ::testing::Combine(::testing::ValuesIn(all_columns()), ::testing::ValuesIn(all_forms)),
                         column_test_name);

// The table is written from the views above: a view list changed without writing it
// afresh would leave the two apart.
TEST(FrameDigests, TableHoldsTheViewsOfThisTest) {
  Table t;
  std::string error;
  ASSERT_TRUE(read_table(t, error)) << error;
  std::vector<std::string> want = pixtwirl_columns();
#ifdef TWIRL_EXAMPLE_ENGINE
  std::erase(want, std::string("DoubleRotateScale"));  // the reader's own: not in the table
#endif
  EXPECT_EQ(t.columns, want);
  const std::vector<View> views = pixtwirl_views();
  ASSERT_EQ(t.views.size(), views.size());
  for (std::size_t n = 0; n < views.size(); ++n) {
    EXPECT_EQ(bits(t.views[n].scale), bits(views[n].scale)) << n;
    EXPECT_EQ(bits(t.views[n].angle), bits(views[n].angle)) << n;
  }
  const std::vector<LiteView> lite = twirlite_views();
  ASSERT_EQ(t.lite_views.size(), lite.size());
  for (std::size_t n = 0; n < lite.size(); ++n)
    EXPECT_EQ(t.lite_views[n], lite_text(lite[n].scale) + " " + lite_text(lite[n].angle)) << n;
}

}  // namespace
