// Whether the tasklist on PATH is the stand-in that came with this program,
// whose work Sentrel then does itself (processes-posix.cc).
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "platform/command_rules.h"
#include "platform/processes.h"
#include "platform/subprocess.h"

namespace platform {

namespace {

struct FileId {
  std::uint64_t Device = 0, Inode = 0;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> fileId(const std::string& path) {
  FileId id;
  if (!isExecutableFile(path, &id.Device, &id.Inode)) return std::nullopt;
  return id;
}

// The stand-ins that came with this program, as they are now: an upgrade
// in place puts new files there.
struct OwnTasklists {
  std::optional<FileId> InBuild, Installed;
};

OwnTasklists ownTasklists() {
  OwnTasklists found;
  std::string self(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= self.size()) return found;
  self.resize(static_cast<std::size_t>(n));
  // The folder is the same when an upgrade has replaced this program (its
  // link then ends in " (deleted)").
  std::string folder = self.substr(0, self.rfind('/') + 1);
  found.InBuild = fileId(folder + "standins/tasklist");
  found.Installed = fileId(folder + "tasklist");
  return found;
}

// Whether the tasklist that `path` gives is one of ours. Resolved as
// runAndRead resolves it, so that the file compared is the one that would
// be started.
bool resolvesToOwn(const char* path) {
  OwnTasklists own = ownTasklists();
  if (!own.InBuild && !own.Installed) return false;
  FileId id;
  std::optional<std::string> tasklist =
      resolveOnPosixPath("tasklist", path, [&id](const std::string& candidate) {
        return isExecutableFile(candidate, &id.Device, &id.Inode);
      });
  return tasklist && (id == own.InBuild || id == own.Installed);
}

// The last answer, for every worker: 100 tasks at 1 s would otherwise look
// along PATH 100 times a second for a file that hardly ever changes.
struct LastResolution {
  std::mutex Lock;
  std::string Path;
  std::chrono::steady_clock::time_point At;
  bool Done = false, Own = false;
};

// Never destroyed: a worker may be in a check while the program exits.
LastResolution& lastResolution() {
  static LastResolution* last = new LastResolution;
  return *last;
}

}  // namespace

bool ownTasklistOnPath() {
  try {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    // A tasklist put on PATH or taken off it, or ours replaced by an
    // upgrade, counts within a second.
    LastResolution& last = lastResolution();
    std::lock_guard<std::mutex> lock(last.Lock);
    auto now = std::chrono::steady_clock::now();
    if (!last.Done || last.Path != path || now - last.At >= std::chrono::seconds(1)) {
      last.Own = resolvesToOwn(path);
      last.Path = path;
      last.At = now;
      last.Done = true;
    }
    return last.Own;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace platform
