// The view's keys' constants and the turn of the view after every frame, kept apart so
// the lab turns its view exactly as pixtwirl does and the turn can be checked on the
// exact float values where the wrap acts.
#pragma once

// Constants of the key bindings, each in the width it is held in. The 64-bit ones
// are formed from pi taken as 3.14159265359.
inline constexpr double pi_taken = 3.14159265359;
inline constexpr double arrow_step = pi_taken / 128;
inline constexpr double eighth_turn = pi_taken / 4;
inline constexpr float right_angle = 1.5707964f;
inline constexpr double fine_zoom_step = 0.05;
inline constexpr float coarse_zoom_step = 0.5f;
inline constexpr float standard_speed = -0.1f;

// angle + angle_v, stored as a 32-bit float, then brought back by at most one full
// turn in each direction.
float turn_angle(float angle, float angle_v);
