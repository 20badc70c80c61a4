#pragma once

// The whole of the full prototyper; returns its exit code.
int pixtwirl_main(int argc, char** argv);
