// The turn of the view after every frame, kept apart so it can be checked on the
// exact float values where the wrap acts.
#pragma once

// angle + angle_v, stored as a 32-bit float, then brought back by at most one full
// turn in each direction.
float turn_angle(float angle, float angle_v);
