// The accuracy report's views: 24 angles through a full turn, each a little off the round
// value so that no view is a special case, at scales from 0.25 to 4. The speed targets are
// measured over the same views, so that "every view" means one thing in both.
#pragma once

#include <vector>

struct LadderView {
  float scale;
  float angle;
};

inline std::vector<LadderView> ladder_views() {
  const float scales[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.05f, 1.5f, 2.0f, 3.0f, 4.0f};
  std::vector<LadderView> out;
  for (float s : scales)
    for (int k = 0; k < 24; ++k) out.push_back({s, static_cast<float>(k * (2 * 3.14159265358979323846 / 24) + 0.0123)});
  return out;
}
