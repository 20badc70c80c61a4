#include "pixtwirl/view.h"

namespace {
// Formed from pi taken as 3.14159265359, as every angle constant of the bindings.
constexpr double full_turn = 2 * 3.14159265359;
}  // namespace

float turn_angle(float angle, float angle_v) {
  // Computed in 64 bits and stored as a float; each comparison then sees the stored value.
  angle = static_cast<float>(double(angle) + double(angle_v));
  if (angle > full_turn) angle = static_cast<float>(double(angle) - full_turn);
  if (angle < -full_turn) angle = static_cast<float>(double(angle) + full_turn);
  return angle;
}
