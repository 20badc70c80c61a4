// twirllab: every engine side by side at one view, live; engines of the user's own
// compiled and loaded beside them; the accuracy report's views for all of them.
#pragma once

// The whole program; returns its exit code.
int twirllab_main(int argc, char** argv);
