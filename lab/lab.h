// twirllab: every engine side by side at one view, live; engines of the user's own
// compiled and loaded beside them; the accuracy report's views for all of them.
#pragma once

#include <string>

// The whole program; returns its exit code.
int twirllab_main(int argc, char** argv);

// The words of --help and --version, which are printed before anything starts.
const char* twirllab_usage();
std::string twirllab_version();
