// Test double that stands in for any command (tasklist, cmd, schtasks, a
// program to supervise), on Linux and under Wine. Each call appends one line
//
//   <own path> TAB <arg1><arg2>... [TAB <command line>] LF
//
// to the file named by RECORDER_LOG, or else to "<own path>.log". The
// arguments are the ones the program got, as most programs see them; on
// Windows the line ends with the raw command line too, exactly as
// GetCommandLineW() gives it, which shows the quoting before any parser has
// split it. Then it ends without output, or, on Linux, runs the program that
// a file "<own path>.then" names with the same arguments, so that a real
// stand-in still answers the call; when that fails, it ends by SIGABRT.
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/doubles.h"

namespace {

using doubles::Path;

#ifdef _WIN32
bool logPath(const Path& self, Path* log) {
  wchar_t named[MAX_PATH * 2];
  DWORD n = GetEnvironmentVariableW(L"RECORDER_LOG", named, MAX_PATH * 2);
  if (n >= MAX_PATH * 2) return false;
  *log = n > 0 ? Path(named) : doubles::withSuffix(self, ".log");
  return true;
}
#else
bool logPath(const Path& self, Path* log) {
  const char* named = std::getenv("RECORDER_LOG");
  *log = named && *named ? Path(named) : doubles::withSuffix(self, ".log");
  return true;
}

// The program named in "<own path>.then", if that file exists. One that
// exists but cannot be read (no descriptor left under a test's limits) ends
// the recorder by a signal, as a command that did not run to its end: ending
// normally without the program's answer would tell the caller something the
// program never said.
bool nextProgram(const Path& self, std::string* program) {
  int fd = open(doubles::withSuffix(self, ".then").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return false;
  char buf[4096];
  ssize_t n = fd < 0 ? -1 : read(fd, buf, sizeof buf);
  if (fd >= 0) close(fd);
  if (n <= 0) std::abort();
  program->assign(buf, static_cast<std::size_t>(n));
  while (!program->empty() && program->back() == '\n') program->pop_back();
  return true;
}
#endif

bool record(const Path& log, const std::string& line) {
  return doubles::append(log, line.data(), line.size());
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  Path self, log;
  if (!doubles::ownPath(&self) || !logPath(self, &log)) return 1;
  return record(log, doubles::callLine(self, argc, argv)) ? 0 : 1;
}
#else
int main(int argc, char** argv) {
  Path self, log;
  if (!doubles::ownPath(&self) || !logPath(self, &log)) return 1;
  std::string line = self + "\t";
  for (int i = 1; i < argc; ++i) line.append("<").append(argv[i]).append(">");
  line.append("\n");
  bool recorded = record(log, line);
  std::string program;
  if (!nextProgram(self, &program)) return recorded ? 0 : 1;
  std::vector<char*> args(argv, argv + argc + 1);
  args[0] = program.data();
  execv(program.c_str(), args.data());
  std::abort();
}
#endif
