#include "lab/user_engine.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/frame.h"

namespace {

// As the header declares it (lab/include/twirl/engine.h).
struct twirl_engine_entry {
  int version;
  const char* name;
  void (*draw)(float scale, float angle);
};

bool ends_with(const std::string& s, const char* tail) {
  const std::size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

bool is_source(const std::string& f) { return ends_with(f, ".cpp") || ends_with(f, ".cc") || ends_with(f, ".cxx"); }

bool readable_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The private folder the shared objects are built in, made once and removed at exit.
std::string build_folder;
int objects_built = 0;
std::string object_path(int n) { return build_folder + "/engine" + std::to_string(n) + ".so"; }
void remove_build_folder() {
  if (build_folder.empty()) return;
  // Only what this program put there: the objects it named.
  for (int n = 0; n < objects_built; ++n) ::unlink(object_path(n).c_str());
  ::rmdir(build_folder.c_str());
}

bool make_build_folder(std::string& error) {
  if (!build_folder.empty()) return true;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/twirllab-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp makes it for this user alone (mode 0700), under a name nobody could take first.
  if (!::mkdtemp(name.data())) {
    error = "cannot make a temporary folder " + pattern + ": " + std::strerror(errno);
    return false;
  }
  build_folder = name.data();
  std::atexit(remove_build_folder);
  return true;
}

// The system's C++ compiler ($CXX, else c++), run with its words as given, never
// through a shell; its messages go straight to standard error.
bool compile(const std::string& source, const std::string& object, std::string& error) {
  const std::string include = engine_header_folder();
  if (include.empty()) {
    error = "cannot find twirl/engine.h (neither installed beside twirllab nor in its source tree)";
    return false;
  }
  const char* cxx = std::getenv("CXX");
  const std::string compiler = cxx && *cxx ? cxx : "c++";
  // The header is included first whether the file names it or not, so the function alone
  // and its TWIRL_ENGINE line are a whole engine.
  const std::vector<std::string> words = {compiler,
                                          "-std=c++20",
                                          "-O2",
                                          "-ffp-contract=off",
                                          "-fno-fast-math",
                                          "-fPIC",
                                          "-shared",
                                          "-fvisibility=hidden",
                                          "-I",
                                          include,
                                          "-include",
                                          "twirl/engine.h",
                                          "-o",
                                          object,
                                          source};
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid < 0) {
    error = std::string("cannot start the compiler: ") + std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    // The compiler's output is for the user to read: its messages on standard error.
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    ::execvp(argv[0], argv.data());
    const std::string line = "twirllab: cannot run " + compiler + ": " + std::strerror(errno) + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  error = source + " did not compile" +
          (WIFEXITED(status) && WEXITSTATUS(status) == 127 ? std::string(" (no compiler ") + compiler + ")" : "");
  return false;
}

}  // namespace

std::string engine_header_folder() {
  // Installed: PREFIX/bin/twirllab beside PREFIX/include/twirl/engine.h, wherever the
  // prefix was moved to.
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = '\0';
    const std::string installed = folder_of(exe) + "/" + TWIRL_INCLUDE_FROM_BIN;
    if (readable_file(installed + "/twirl/engine.h")) return installed;
  }
#ifdef TWIRL_ENGINE_HEADER_DIR
  if (readable_file(std::string(TWIRL_ENGINE_HEADER_DIR) + "/twirl/engine.h")) return TWIRL_ENGINE_HEADER_DIR;
#endif
  return "";
}

bool load_user_engine(const std::string& file, UserEngine& out, std::string& error) {
  out = UserEngine{};
  out.file = file;
  if (!readable_file(file)) {
    error = "cannot read " + file;
    return false;
  }
  std::string object = file;
  if (is_source(file)) {
    if (!make_build_folder(error)) return false;
    object = object_path(objects_built++);
    if (!compile(file, object, error)) return false;
  } else if (object.find('/') == std::string::npos) {
    // dlopen looks a bare name up in the library path; the user meant this file.
    object = "./" + object;
  }
  void* handle = ::dlopen(object.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    error = "cannot load " + file + ": " + ::dlerror();
    return false;
  }
  const auto* entry = static_cast<const twirl_engine_entry*>(::dlsym(handle, "twirl_engine"));
  if (!entry || entry->version != 1 || !entry->draw || !entry->name) {
    error = file + " names no engine: put TWIRL_ENGINE(YourFunction) on a line after the function";
    ::dlclose(handle);
    return false;
  }
  // Kept loaded for the rest of the run.
  out.name = entry->name;
  out.draw = entry->draw;
  return true;
}

std::string try_in_child(EngineFunction draw, const TrialView* views, int count) {
  constexpr int limit_s = 10;
  std::fflush(stdout);
  std::fflush(stderr);
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::string("cannot be tried: ") + std::strerror(errno);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return std::string("cannot be tried: ") + std::strerror(errno);
  }
  if (pid == 0) {
    ::close(pipe_fds[0]);
    // A fault of the engine ends the child as the signal ends a process: not through the
    // program's own handlers (which put the terminal and the display back) or a
    // sanitizer's, which would report it as a fault of the lab.
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGALRM}) ::signal(s, SIG_DFL);
    ::alarm(limit_s);
    std::vector<std::uint8_t> picture(frame_bytes), frame(frame_bytes, 0);
    std::vector<std::uint16_t> rows(screen_height);
    for (int y = 0; y < screen_height; ++y)
      rows[static_cast<std::size_t>(y)] = static_cast<std::uint16_t>(y * screen_width);
    for (int p = 0; p < frame_bytes; ++p) picture[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(p * 7);
    texture = picture.data();
    composite = frame.data();
    y320 = rows.data();
    for (int v = 0; v < count; ++v) {
      // The view it is at, for the parent to name if it ends here.
      (void)!::write(pipe_fds[1], &v, sizeof v);
      draw(views[v].scale, views[v].angle);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  int last = -1, v;
  while (::read(pipe_fds[0], &v, sizeof v) == static_cast<ssize_t>(sizeof v)) last = v;
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  std::string at;
  if (last >= 0) at = " at " + view_words(views[last].scale, views[last].angle);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
    return "did not finish within " + std::to_string(limit_s) + " s" + at;
  if (WIFSIGNALED(status))
    return "crashed with signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")" + at;
  return "ended with exit code " + std::to_string(WEXITSTATUS(status)) + at;
}

LabEngine lab_engine_of(const UserEngine& u) {
  LabEngine e;
  e.key = "+";
  e.name = u.name;
  e.draw = u.draw;
  e.checked = true;
  e.fault = u.fault;
  return e;
}
