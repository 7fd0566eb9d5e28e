// A Linux stand-in for Windows' tasklist, as far as Sentrel uses it:
//
//   tasklist [/NH] [/FO TABLE|CSV] [/FI "IMAGENAME eq NAME"]
//
// Lists the processes found in /proc. A process's image name is the basename
// of its executable, or its command name when the executable cannot be read
// (another user's process, a kernel thread, a zombie). The probe runs once per
// task and pass, so this stays lean: no iostreams, one readlink per process in
// the common case, and the output goes out in one write.

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "text/gbk.h"
#include "text/utf8.h"
#include "tools/standin.h"

namespace {

const char kNoMatch[] = "INFO: No tasks are running which match the specified criteria.\n";

// Windows cuts the image name to fit its table column.
const size_t kImageColumn = 25;

struct Options {
  bool NoHeader = false;
  bool Csv = false;
  bool Filtered = false;
  std::string Image;  // the name wanted, when Filtered
};

int fail(std::string_view message) {
  std::string text = "ERROR: ";
  text += message;
  text += "\nType \"TASKLIST /?\" for usage.\n";
  writeAll(2, text);
  return 1;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view nextWord(std::string_view* rest) {
  size_t start = 0;
  while (start < rest->size() && isBlank((*rest)[start])) ++start;
  size_t end = start;
  while (end < rest->size() && !isBlank((*rest)[end])) ++end;
  std::string_view word = rest->substr(start, end - start);
  rest->remove_prefix(end);
  return word;
}

// Accepts "IMAGENAME eq NAME"; the name may hold blanks, the outer ones go.
bool parseFilter(std::string_view filter, std::string* image) {
  if (!equalsIgnoringCase(nextWord(&filter), "imagename")) return false;
  if (!equalsIgnoringCase(nextWord(&filter), "eq")) return false;
  while (!filter.empty() && isBlank(filter.front())) filter.remove_prefix(1);
  while (!filter.empty() && isBlank(filter.back())) filter.remove_suffix(1);
  image->assign(filter);
  return true;
}

// Returns 0 when the arguments are good, else the exit status after the
// message has gone to standard error.
int parseArgs(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (equalsIgnoringCase(arg, "/nh")) {
      options->NoHeader = true;
    } else if (equalsIgnoringCase(arg, "/fo") || equalsIgnoringCase(arg, "/fi")) {
      if (i + 1 >= argc)
        return fail("Invalid syntax. Value expected for '" + std::string(arg) + "'.");
      std::string_view value = argv[++i];
      if (equalsIgnoringCase(arg, "/fo")) {
        if (equalsIgnoringCase(value, "csv"))
          options->Csv = true;
        else if (equalsIgnoringCase(value, "table"))
          options->Csv = false;
        else
          return fail("Invalid value '" + std::string(value) + "' for '" + std::string(arg) +
                      "' option.");
      } else {
        if (options->Filtered || !parseFilter(value, &options->Image))
          return fail("The search filter cannot be recognized.");
        options->Filtered = true;
      }
    } else {
      return fail("Invalid argument/option - '" + std::string(arg) + "'.");
    }
  }
  return 0;
}

// The image name of process `pid` (a /proc entry name) into `name`; false
// when the process has gone.
bool imageName(const char* pid, std::string* name) {
  char path[64];
  char buf[4096];
  snprintf(path, sizeof path, "/proc/%s/exe", pid);
  ssize_t n = readlink(path, buf, sizeof buf);
  if (n > 0) {
    std::string_view target(buf, static_cast<size_t>(n));
    // The program file was replaced or removed while it runs.
    const std::string_view deleted = " (deleted)";
    if (target.size() > deleted.size() && target.substr(target.size() - deleted.size()) == deleted)
      target.remove_suffix(deleted.size());
    size_t slash = target.rfind('/');
    if (slash != std::string_view::npos) target.remove_prefix(slash + 1);
    if (!target.empty()) {
      name->assign(target);
      return true;
    }
  }
  // No executable to read: a kernel thread, another user's process, or a
  // zombie. The stat line gives the command name and the state; a zombie has
  // ended and must not count as running.
  snprintf(path, sizeof path, "/proc/%s/stat", pid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  n = read(fd, buf, sizeof buf);
  close(fd);
  if (n <= 0) return false;
  std::string_view stat(buf, static_cast<size_t>(n));
  size_t lparen = stat.find('('), rparen = stat.rfind(')');
  if (lparen == std::string_view::npos || rparen == std::string_view::npos || rparen < lparen ||
      rparen + 2 >= stat.size() || stat[rparen + 2] == 'Z')
    return false;
  name->assign(stat.substr(lparen + 1, rparen - lparen - 1));
  return true;
}

// Counts characters, not bytes, so that a UTF-8 name is cut and padded whole.
size_t cutToColumn(std::string_view name, size_t* width) {
  size_t chars = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if ((static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) continue;
    if (chars == kImageColumn) {
      *width = chars;
      return i;
    }
    ++chars;
  }
  *width = chars;
  return name.size();
}

void appendPadded(std::string* out, std::string_view text, size_t width, bool right) {
  if (!right) out->append(text);
  if (text.size() < width) out->append(width - text.size(), ' ');
  if (right) out->append(text);
}

void appendCsvField(std::string* out, std::string_view text) {
  out->push_back('"');
  for (char c : text) {
    if (c == '"') out->push_back('"');
    out->push_back(c);
  }
  out->push_back('"');
}

void appendRow(std::string* out, bool csv, std::string_view name, std::string_view pid) {
  if (csv) {
    appendCsvField(out, name);
    out->push_back(',');
    appendCsvField(out, pid);
    out->append(",\"Console\",\"1\",\"0 K\"\n");
    return;
  }
  size_t width = 0;
  size_t bytes = cutToColumn(name, &width);
  out->append(name.substr(0, bytes));
  out->append(kImageColumn - width, ' ');
  out->push_back(' ');
  appendPadded(out, pid, 8, true);
  out->push_back(' ');
  appendPadded(out, "Console", 16, false);
  out->push_back(' ');
  appendPadded(out, "1", 11, true);
  out->push_back(' ');
  appendPadded(out, "0 K", 12, true);
  out->push_back('\n');
}

// Windows prints in the console's code page; on a Chinese system that is
// GBK, and what it cannot encode shows as '?'. Printing the same here lets a
// program with a Chinese file name be found the way it is on Windows.
std::string toGbk(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::vector<unsigned short> pairs;  // built on the first non-ASCII name
  while (!utf8.empty()) {
    text::Decoded d = text::decodeUtf8(utf8);
    utf8.remove_prefix(d.Length);
    if (d.Valid && d.Code < 0x80) {
      out.push_back(static_cast<char>(d.Code));
      continue;
    }
    if (d.Valid && d.Code == 0x20AC) {
      out.push_back('\x80');
      continue;
    }
    if (pairs.empty()) {
      pairs.assign(0x10000, 0);
      for (size_t i = kGbkCells; i-- > 0;) {
        size_t t = i % 190;
        unsigned lead = 0x81 + static_cast<unsigned>(i / 190);
        unsigned trail = static_cast<unsigned>(t < 63 ? 0x40 + t : 0x41 + t);
        if (kGbkTable[i] != 0) pairs[kGbkTable[i]] = static_cast<unsigned short>(lead << 8 | trail);
      }
    }
    unsigned short pair = d.Valid && d.Code < 0x10000 ? pairs[d.Code] : 0;
    if (pair == 0) {
      out.push_back('?');
    } else {
      out.push_back(static_cast<char>(pair >> 8));
      out.push_back(static_cast<char>(pair & 0xFF));
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (int status = parseArgs(argc, argv, &options)) return status;

  DIR* proc = opendir("/proc");
  if (!proc) return fail("Could not read the process list.");
  std::string rows;
  std::string name;
  while (dirent* entry = readdir(proc)) {
    const char* pid = entry->d_name;
    if (pid[0] < '1' || pid[0] > '9') continue;
    if (!imageName(pid, &name)) continue;
    if (options.Filtered && !equalsIgnoringCase(name, options.Image)) continue;
    appendRow(&rows, options.Csv, name, pid);
  }
  closedir(proc);

  if (rows.empty()) {
    writeAll(1, kNoMatch);
    return 0;
  }
  std::string out;
  if (options.Csv) {
    if (!options.NoHeader)
      out = "\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\"\n";
  } else {
    out = "\n";
    if (!options.NoHeader) {
      out +=
          "Image Name                     PID Session Name        Session#    Mem Usage\n"
          "========================= ======== ================ =========== ============\n";
    }
  }
  out += rows;
  writeAll(1, toGbk(out));
  return 0;
}
