#include "lab/user_engine.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include "platform/dos.h"
#include "platform/program_end.h"
#include "text/shown_text.h"

namespace {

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

std::string shown(const std::string& s) { return text::shown_in_line(s); }

// The private folder the shared objects are built in, made once and removed on every
// way the lab ends (a signal's end too: unlink and rmdir are safe there).
constexpr int max_objects = 256;
char build_folder[4096];
int objects_built = 0;
std::string object_path(int n) { return std::string(build_folder) + "/engine" + std::to_string(n) + ".so"; }
void remove_build_folder() {
  if (!build_folder[0]) return;
  // Only what this program put there: the objects it named.
  char path[4200];
  for (int n = 0; n < objects_built; ++n) {
    std::snprintf(path, sizeof path, "%s/engine%d.so", build_folder, n);
    ::unlink(path);
  }
  ::rmdir(build_folder);
}
void end_children_and_folder() {
  end_engine_processes();
  remove_build_folder();
}

bool make_build_folder(std::string& error) {
  if (build_folder[0]) return true;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/twirllab-XXXXXX";
  if (pattern.size() >= sizeof build_folder) pattern = "/tmp/twirllab-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp makes it for this user alone (mode 0700), under a name nobody could take first.
  if (!::mkdtemp(name.data())) {
    error = "cannot make a temporary folder " + shown(pattern) + ": " + std::strerror(errno);
    return false;
  }
  std::snprintf(build_folder, sizeof build_folder, "%s", name.data());
  return true;
}

// The compiler may use this much memory and time: an #include of an endless file
// would otherwise take the machine's memory.
constexpr rlim_t compiler_memory = rlim_t{4} << 30;
constexpr int compiler_seconds = 300;

// The compiler, run with its words as given, never through a shell; its messages go
// straight to standard error. It runs in a process group of its own, ended with the lab.
bool compile(const std::string& source, const std::string& object, const BuildSettings& build, std::string& error) {
  const std::string include = engine_header_folder();
  if (include.empty()) {
    error = "cannot find twirl/engine.h (neither installed beside twirllab nor in its source tree)";
    return false;
  }
  // The header is included first whether the file names it or not, so the function alone
  // and its TWIRL_ENGINE line are a whole engine. The user's flags come after the lab's,
  // so that they win; the file as a path (./-v.cpp), so that no name is taken as an option.
  std::vector<std::string> words = build.compiler;
  for (const char* w :
       {"-std=c++20", "-O2", "-ffp-contract=off", "-fno-fast-math", "-fPIC", "-shared", "-fvisibility=hidden", "-g1"})
    words.push_back(w);
  words.insert(words.end(), build.flags.begin(), build.flags.end());
  for (const std::string& w :
       {std::string("-I"), include, std::string("-include"), std::string("twirl/engine.h"), std::string("-o"), object,
        std::string("-x"), std::string("c++"), source[0] == '/' ? source : "./" + source})
    words.push_back(w);
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    error = std::string("cannot start the compiler: ") + std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    for (int s = 1; s < NSIG; ++s)
      if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit memory{compiler_memory, compiler_memory};
    ::setrlimit(RLIMIT_AS, &memory);
    // The compiler's output is for the user to read: its messages on standard error.
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    ::execvp(argv[0], argv.data());
    const std::string line = "twirllab: cannot run " + shown(build.compiler[0]) + ": " + std::strerror(errno) + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  int status = 0;
  // Waited for in short steps, so that a break (Ctrl-C) is heard while it runs.
  for (int waited_ms = 0;; waited_ms += 20) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) break;
    if (waited_ms > compiler_seconds * 1000) {
      ::kill(-pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
      error = "the compiler was stopped after " + std::to_string(compiler_seconds) + " s on " + shown(source);
      return false;
    }
    ::usleep(20000);
    dos_check_break();
  }
  ::kill(-pid, SIGKILL);  // anything it left behind
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (WIFSIGNALED(status))
    error = "the compiler was stopped by signal " + std::to_string(WTERMSIG(status)) + " on " + shown(source) +
            " (it may use at most 4 GB)";
  else
    error = shown(source) + " did not compile" +
            (WEXITSTATUS(status) == 127 ? " (no compiler " + shown(build.compiler[0]) + ")" : "");
  return false;
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<std::string> split_words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

BuildSettings build_settings(const std::string& extra) {
  BuildSettings b;
  const char* cxx = std::getenv("CXX");
  if (cxx && !split_words(cxx).empty()) b.compiler = split_words(cxx);
  if (const char* flags = std::getenv("CXXFLAGS")) b.flags = split_words(flags);
  for (const std::string& w : split_words(extra)) b.flags.push_back(w);
  return b;
}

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

std::string lab_data_file(const std::string& name) {
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = '\0';
    const std::string installed = folder_of(exe) + "/" + TWIRL_INCLUDE_FROM_BIN + "/../share/pixtwirl/" + name;
    if (readable_file(installed)) return installed;
  }
#ifdef TWIRL_LAB_SOURCE_DIR
  if (readable_file(std::string(TWIRL_LAB_SOURCE_DIR) + "/" + name))
    return std::string(TWIRL_LAB_SOURCE_DIR) + "/" + name;
#endif
  return "";
}

bool load_user_engine(const std::string& file, const BuildSettings& build, UserEngine& out, std::string& error) {
  static const bool ends_registered = [] {
    program_end::at_exit(end_children_and_folder, end_children_and_folder);
    return true;
  }();
  (void)ends_registered;
  out = UserEngine{};
  out.file = file;
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) {
    error = "cannot read " + shown(file) + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "cannot read " + shown(file) + ": not a regular file";
    return false;
  }
  if (::access(file.c_str(), R_OK) != 0) {
    error = "cannot read " + shown(file) + ": " + std::strerror(errno);
    return false;
  }
  if (is_source(file)) {
    if (!make_build_folder(error)) return false;
    if (objects_built >= max_objects) {
      error = "too many engines";
      return false;
    }
    out.object = object_path(objects_built++);
    if (!compile(file, out.object, build, error)) return false;
    for (const std::string& f : build.flags) out.flags += (out.flags.empty() ? "" : " ") + f;
    out.built = "-O2" + (out.flags.empty() ? "" : " " + out.flags);
  } else {
    // dlopen looks a bare name up in the library path; the user meant this file.
    out.object = file[0] == '/' ? file : "./" + file;
    out.built = "as built";
  }
  out.process = std::make_shared<EngineProcess>(out.object, file);
  std::string fault, why;
  if (out.process->start(fault, why)) {
    out.name = out.process->name();
    return true;
  }
  if (!why.empty()) {
    error = shown(file) + (why.find("TWIRL_ENGINE") != std::string::npos ? " " + why : ": cannot load: " + why);
    return false;
  }
  // Its own fault, in a constructor: it stays, marked, under its file's name.
  out.name = base_name(file);
  out.fault = fault;
  return true;
}

bool label_user_engines(std::vector<UserEngine>& engines, const std::vector<std::string>& built_in_names,
                        std::string& error) {
  std::map<std::string, int> count;
  for (const UserEngine& u : engines) {
    if (std::find(built_in_names.begin(), built_in_names.end(), u.name) != built_in_names.end()) {
      error = shown(u.file) + ": " + shown(u.name) + " is the name of a built-in engine; give yours another";
      return false;
    }
    ++count[u.name];
  }
  // Where two share a name, each is told by as much of its file's path as tells them
  // apart: "Same (one/same.cpp)".
  for (UserEngine& u : engines) {
    u.label = u.name;
    if (count[u.name] < 2) continue;
    for (std::size_t parts = 1;; ++parts) {
      auto tail = [parts](const std::string& path) {
        std::size_t at = path.size();
        for (std::size_t n = 0; n < parts && at != std::string::npos && at > 0; ++n) at = path.rfind('/', at - 1);
        return at == std::string::npos ? path : path.substr(at + 1);
      };
      bool unique = true;
      for (const UserEngine& other : engines)
        if (&other != &u && other.name == u.name && tail(other.file) == tail(u.file)) unique = false;
      if (unique || tail(u.file) == u.file) {
        u.label = u.name + " (" + tail(u.file) + ")";
        break;
      }
    }
  }
  return true;
}

bool engine_disassembly(const UserEngine& u, std::string& text, std::string& error) {
  int fds[2];
  if (::pipe(fds) != 0) {
    error = std::string("cannot run objdump: ") + std::strerror(errno);
    return false;
  }
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
#if defined(__x86_64__) || defined(__i386__)
    // In the order intrinsics' names and most write-ups give the operands.
    ::execlp("objdump", "objdump", "-d", "-C", "--no-show-raw-insn", "-M", "intel", u.object.c_str(),
             static_cast<char*>(nullptr));
#else
    ::execlp("objdump", "objdump", "-d", "-C", "--no-show-raw-insn", u.object.c_str(), static_cast<char*>(nullptr));
#endif
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string all;
  char buf[65536];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    all.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = "objdump could not disassemble " + shown(u.file) +
            (WIFEXITED(status) && WEXITSTATUS(status) == 127 ? " (is binutils installed?)" : "");
    return false;
  }
  // The function's block: "<Name(float, float)>:" up to the blank line after it.
  const std::string head = "<" + u.name + "(float, float)>:";
  std::size_t at = all.find(head);
  if (at == std::string::npos) {
    error = "no function " + shown(u.name) + "(float, float) in " + shown(u.file);
    return false;
  }
  at = all.rfind('\n', at) + 1;
  std::size_t end = all.find("\n\n", at);
  std::vector<std::string> lines;
  std::istringstream in(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The innermost loop: the shortest backward jump (a jump to an address before its own).
  auto address = [](const std::string& line) -> long {
    char* e = nullptr;
    const long a = std::strtol(line.c_str(), &e, 16);
    return e && *e == ':' ? a : -1;
  };
  std::vector<std::pair<long, long>> jumps;  // backward: (target, the jump's own address)
  for (const std::string& line : lines) {
    const long a = address(line);
    const std::size_t j = line.find("\tj");
    if (a < 0 || j == std::string::npos) continue;
    const std::size_t target_at = line.find_first_of("0123456789abcdef", line.find_first_of(" \t", j + 2));
    if (target_at == std::string::npos) continue;
    const long target = std::strtol(line.c_str() + target_at, nullptr, 16);
    if (target < a) jumps.emplace_back(target, a);
  }
  // The shortest backward jump, widened by every other that overlaps it without holding
  // it whole (the branches of one loop's body); a jump that holds it is an outer loop's.
  long best_from = -1, best_to = -1;
  for (const auto& [from, to] : jumps)
    if (best_from < 0 || to - from < best_to - best_from) best_from = from, best_to = to;
  for (bool grew = best_from >= 0; grew;) {
    grew = false;
    for (const auto& [from, to] : jumps) {
      const bool overlaps = from <= best_to && to >= best_from;
      const bool holds = from <= best_from && to >= best_to;
      if (overlaps && !holds && (from < best_from || to > best_to)) {
        best_from = std::min(best_from, from);
        best_to = std::max(best_to, to);
        grew = true;
      }
    }
  }
  text.clear();
  for (const std::string& line : lines) {
    const long a = address(line);
    const bool inner = best_from >= 0 && a >= best_from && a <= best_to;
    text += (inner ? "  | " : "    ") + line + (inner && a == best_to ? "   <- the inner loop" : "") + "\n";
  }
  return true;
}

LabEngine lab_engine_of(const UserEngine& u) {
  LabEngine e;
  e.key = "+";
  e.name = u.label.empty() ? u.name : u.label;
  e.process = u.process;
  e.rounded = u.rounded;
  e.flags = u.built;
  e.fault = u.fault;
  return e;
}
