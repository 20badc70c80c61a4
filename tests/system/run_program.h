// Runs a built program as a user would, with its own environment, no terminal on
// standard input, and a time limit; hands back what it printed and its exit code.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bmp/bmp_file.h"
#include "child_process.h"

// The words that start a built program: in a cross build the emulator that runs it
// comes first (TWIRL_PROGRAM_EMULATOR, its words separated by blanks).
inline std::vector<std::string> program_words(const std::string& exe, const std::vector<std::string>& args) {
  std::vector<std::string> words;
#ifdef TWIRL_PROGRAM_EMULATOR
  const std::string emulator = TWIRL_PROGRAM_EMULATOR;
  for (std::size_t at = 0; at < emulator.size();) {
    const std::size_t end = std::min(emulator.find(' ', at), emulator.size());
    if (end > at) words.push_back(emulator.substr(at, end - at));
    at = end + 1;
  }
#endif
  words.push_back(exe);
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

struct ProgramResult {
  int exit_code = -1;  // -1: killed by a signal or by the time limit
  bool timed_out = false;
  std::string out;
  std::string err;
};

inline ProgramResult run_program(const std::string& exe, const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env, double timeout_s = 60.0) {
  std::map<std::string, std::string> settings = env;
  settings.emplace("TWIRL_VIDEO", "none");
  Child child(program_words(exe, args), settings);
  ProgramResult result;
  result.exit_code =
      child.finish(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(timeout_s)));
  result.timed_out = child.timed_out();
  result.out = child.out();
  result.err = child.err();
  return result;
}

// The process is stopped (by SIGSTOP, SIGTSTP and the like).
inline bool process_stopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The state follows the name, which ends in the last ')'.
  const std::size_t name_end = text.rfind(')');
  return name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] == 'T';
}

// Everything in a folder, hidden names too.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// A fresh, empty folder under the system's temporary folder.
inline std::filesystem::path fresh_folder(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() / ("twirl-" + name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline std::vector<unsigned char> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The captured frames of a run, in order of their numbers.
inline std::vector<std::filesystem::path> captured_frames(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> frames;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().rfind("frame-", 0) == 0) frames.push_back(e.path());
  std::sort(frames.begin(), frames.end());
  return frames;
}

// The 64,000 pixels of a captured frame, top row first.
inline std::vector<unsigned char> frame_pixels(const std::filesystem::path& p) {
  const auto file = read_file(p);
  std::vector<unsigned char> pixels(bmp8::width * bmp8::height);
  if (file.size() < bmp8::file_bytes) return {};
  for (int row = 0; row < bmp8::height; ++row)
    std::copy_n(file.begin() + bmp8::pixel_offset + (bmp8::height - 1 - row) * bmp8::width, bmp8::width,
                pixels.begin() + row * bmp8::width);
  return pixels;
}
