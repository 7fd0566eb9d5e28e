#include "platform/command_rules.h"

#include <cstddef>
#include <map>
#include <utility>

#include "text/lower.h"
#include "text/utf8.h"

namespace platform {

std::optional<std::string> resolveOnPosixPath(
    std::string_view name, std::string_view path,
    const std::function<bool(const std::string&)>& isExecutable) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  // One buffer for every candidate: a check resolves at every pass, and a
  // block per PATH item would be a block per item that each worker's thread
  // keeps cached while it sleeps.
  std::string candidate;
  candidate.reserve(path.size() + 1 + name.size());
  for (;;) {
    std::size_t colon = path.find(':');
    std::string_view dir = path.substr(0, colon);
    if (!dir.empty() && dir[0] == '/') {
      candidate.assign(dir);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      if (isExecutable(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    path.remove_prefix(colon + 1);
  }
}

// --- Command line ------------------------------------------------------------

void appendWindowsArgument(std::string* out, std::string_view arg, std::string_view alsoEnclose) {
  if (arg.empty()) {
    *out += "\"\"";
    return;
  }
  bool enclose = arg.find_first_of(" \t") != std::string_view::npos ||
                 arg.find_first_of(alsoEnclose) != std::string_view::npos;
  if (enclose) *out += '"';
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // The parser halves a run of backslashes before a quote, and an odd
      // count makes the quote literal.
      out->append(2 * backslashes + 1, '\\');
    } else {
      out->append(backslashes, '\\');
    }
    backslashes = 0;
    *out += c;
  }
  if (enclose) {
    // Trailing backslashes sit before the closing quote.
    out->append(2 * backslashes, '\\');
    *out += '"';
  } else {
    out->append(backslashes, '\\');
  }
}

std::string buildCommandLine(std::string_view name, const std::vector<std::string>& args) {
  std::string line(name);
  for (const std::string& arg : args) {
    line += ' ';
    appendWindowsArgument(&line, arg);
  }
  return line;
}

// --- Resolution --------------------------------------------------------------

namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::vector<std::string> splitWindowsPath(std::string_view path) {
  std::vector<std::string> items;
  std::string item;
  bool quoted = false;
  for (char c : path) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  if (!item.empty()) items.push_back(item);
  return items;
}

std::vector<std::string> pathExtensions(const std::optional<std::string>& pathExt) {
  if (!pathExt || pathExt->empty()) return {".com", ".exe", ".bat", ".cmd"};
  std::vector<std::string> exts;
  std::string_view rest = *pathExt;
  for (;;) {
    std::size_t semi = rest.find(';');
    std::string_view item = rest.substr(0, semi);
    if (!item.empty()) {
      std::string ext;
      if (item[0] != '.') ext += '.';
      for (char c : item) ext += asciiLower(c);
      exts.push_back(ext);
    }
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  return exts;
}

bool isAbsoluteWindowsPath(std::string_view path) {
  // A UNC or device path (\\server\share, \\?\C:\...).
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) return true;
  // A drive with its root; "C:dir" and "\dir" depend on the current directory.
  char drive = asciiUpper(path.empty() ? '\0' : path[0]);
  return path.size() >= 3 && drive >= 'A' && drive <= 'Z' && path[1] == ':' && isSeparator(path[2]);
}

std::string joinWindowsPath(std::string_view dir, std::string_view name) {
  std::string joined(dir);
  if (joined.empty() || !isSeparator(joined.back())) joined += '\\';
  joined += name;
  return joined;
}

// The first "dir\name.ext" that is a file, in extension order.
std::optional<std::string> findInDirectory(std::string_view dir, std::string_view name,
                                           const std::vector<std::string>& exts,
                                           const FileQuery& fs) {
  for (const std::string& ext : exts) {
    std::string candidate = joinWindowsPath(dir, std::string(name) + ext);
    if (fs.IsFile(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> resolveWindowsCommand(std::string_view name, const ResolveEnv& env,
                                                 const FileQuery& fs) {
  // Only bare names: anything naming a directory or a drive is refused.
  if (name.empty() || name.find_first_of("\\/:") != std::string_view::npos) return std::nullopt;
  std::vector<std::string> exts = pathExtensions(env.PathExt);

  std::optional<std::string> inCurrent;
  if (!env.NoDefaultCurrentDirectory) {
    std::string_view cwd = env.CurrentDirectory;
    if (cwd.empty()) cwd = ".";
    inCurrent = findInDirectory(cwd, name, exts, fs);
  }

  if (!env.Path) return std::nullopt;
  for (const std::string& dir : splitWindowsPath(*env.Path)) {
    std::optional<std::string> found = findInDirectory(dir, name, exts, fs);
    if (!found) continue;
    // Nothing is run from the current directory, nor from a relative item
    // that stands for it; a file planted there blocks the name unless the
    // first PATH match is that very file.
    if (!isAbsoluteWindowsPath(dir)) return std::nullopt;
    if (inCurrent && !fs.SameFile(*inCurrent, *found)) return std::nullopt;
    return found;
  }
  return std::nullopt;
}

// --- Environment -------------------------------------------------------------

namespace {

std::string_view environmentName(std::string_view entry) {
  // Names such as "=C:" begin with "=": look for the separator after it.
  std::size_t eq = entry.empty() ? std::string_view::npos : entry.find('=', 1);
  return entry.substr(0, eq);
}

// Names that give the same fold are one variable to Windows, which compares
// them after the simple uppercase mapping: U+0130 and "i" stay apart although
// U+0130 lower-cases to "i". A byte outside well-formed UTF-8 stays as it is,
// so that two different ones stay apart.
std::string foldedName(std::string_view name) {
  std::string folded;
  while (!name.empty()) {
    text::Decoded d = text::decodeUtf8(name);
    if (d.Valid)
      text::appendUtf8(folded, text::toUpperChar(d.Code));
    else
      folded += name[0];
    name.remove_prefix(d.Length);
  }
  return folded;
}

}  // namespace

std::vector<std::string> buildEnvironmentBlock(const std::vector<std::string>& entries,
                                               const std::optional<std::string>& systemRoot) {
  // A later spelling of a name replaces an earlier one.
  std::map<std::string, std::string> byFold;
  for (const std::string& entry : entries) {
    // An empty string would end the block early.
    if (entry.empty()) continue;
    byFold[foldedName(environmentName(entry))] = entry;
  }
  if (systemRoot) byFold.try_emplace("SYSTEMROOT", "SYSTEMROOT=" + *systemRoot);

  // Ordered by the name with ASCII letters as capitals. Two names left that
  // agree on this key would differ in ASCII case alone, and have been reduced.
  std::map<std::string, std::string> byName;
  for (auto& [fold, entry] : byFold) {
    std::string key(environmentName(entry));
    for (char& c : key) c = asciiUpper(c);
    byName.emplace(std::move(key), std::move(entry));
  }
  std::vector<std::string> block;
  block.reserve(byName.size());
  for (auto& [name, entry] : byName) block.push_back(std::move(entry));
  return block;
}

}  // namespace platform
