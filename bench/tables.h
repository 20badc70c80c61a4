// The tables the benchmark prints at the end and the README shows, from the median time of
// every benchmark by name (nanoseconds per iteration) and the facts noted during set-up.
#pragma once

#include <map>
#include <string>

std::string build_tables(const std::map<std::string, double>& medians);

// The machine the figures come from, as a short Markdown list.
std::string machine_description();
