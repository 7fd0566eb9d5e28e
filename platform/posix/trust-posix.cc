// The task file's trust on Linux: the open file, each link met on the way
// from its name to it, and every folder above each, up to "/". Folders are
// climbed through "..", from descriptors, never by name, so what is judged is
// what holds the file; the names serve only to tell the user where to look.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <set>
#include <string>
#include <utility>

#include "platform/files.h"
#include "platform/trust.h"
#include "platform/trust_rules.h"
#include "procfs/proc_files.h"

namespace platform {

namespace {

using procfs::Descriptor;

constexpr int kMaxLinks = 40;  // as the kernel's own ELOOP limit
constexpr const char* kAclName = "system.posix_acl_access";

Descriptor openPath(int dir, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(dir, name, O_PATH | O_CLOEXEC | O_NOFOLLOW | flags);
  } while (fd < 0 && errno == EINTR);
  return Descriptor(fd);
}

std::string parentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

std::string joinPath(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

class Walk {
 public:
  // The first fault found; None while there is none.
  FileTrust Result;

  // Judges `fd` (of `st`), at `path`. Its ACL is read through
  // /proc/self/fd, as an O_PATH descriptor cannot be asked directly.
  bool judge(int fd, const struct stat& st, const std::string& path, bool isFolder) {
    Judged object;
    object.Owner = st.st_uid;
    object.Group = st.st_gid;
    object.Mode = st.st_mode;
    object.IsFolder = isFolder;
    if (!readAcl(fd, path, &object.Acl)) return false;
    TrustFault fault = judgeObject(
        object, ::geteuid(),
        [this](std::uint32_t gid, std::uint32_t owner) { return privateGroup(gid, owner); });
    if (fault == TrustFault::None) return true;
    if (fault == TrustFault::Unchecked) {
      Result = {fault, accountsPath_, {}, ::strerror(accountsErrno_)};
    } else {
      Result = {fault, path, {}, {}};
    }
    return false;
  }

  // Judges the folder `dir` at `path` and every folder above it, climbing
  // through "..", until "/" or a folder judged before.
  bool judgeFolders(int dir, std::string path) {
    Descriptor cur(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
    if (cur.Fd < 0) return unchecked(path);
    for (;;) {
      struct stat st;
      if (::fstat(cur.Fd, &st) != 0) return unchecked(path);
      if (!judged_.insert({st.st_dev, st.st_ino}).second) return true;
      if (!judge(cur.Fd, st, path, true)) return false;
      Descriptor up = openPath(cur.Fd, "..", O_DIRECTORY);
      struct stat above;
      // A folder whose parent cannot be reached (not searchable by this
      // user) leaves every folder beyond it unjudged.
      if (up.Fd < 0 || ::fstat(up.Fd, &above) != 0) return unchecked(path);
      if (above.st_dev == st.st_dev && above.st_ino == st.st_ino) return true;  // "/"
      cur = std::move(up);
      path = parentOf(path);
    }
  }

  bool unchecked(const std::string& path, int err = errno) {
    Result = {TrustFault::Unchecked, path, {}, ::strerror(err)};
    return false;
  }

 private:
  bool readAcl(int fd, const std::string& path, std::vector<AclEntry>* acl) {
    char proc[32];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    std::string value(256, '\0');
    for (;;) {
      ssize_t n = ::getxattr(proc, kAclName, value.data(), value.size());
      if (n >= 0) {
        value.resize(static_cast<std::size_t>(n));
        break;
      }
      // No list, or none here: the mode bits say everything.
      if (errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP) return true;
      if (errno != ERANGE) return unchecked(path);
      value.resize(value.size() * 2);
      if (value.size() > (1u << 20)) return unchecked(path, EOVERFLOW);
    }
    std::optional<std::vector<AclEntry>> entries = parseAcl(value);
    if (!entries) return unchecked(path, EINVAL);
    *acl = std::move(*entries);
    return true;
  }

  // Read once, and only for the first object that its group may write.
  std::optional<bool> privateGroup(std::uint32_t gid, std::uint32_t owner) {
    if (!accountsRead_) {
      int failure = 0;
      for (auto [path, text] : {std::pair{"/etc/group", &group_}, {"/etc/passwd", &passwd_}}) {
        accountsPath_ = path;
        if (!procfs::readWhole(AT_FDCWD, path, text, &failure))
          return (accountsErrno_ = errno), std::nullopt;
      }
      accountsRead_ = true;
    }
    return groupHoldsOnly(group_, passwd_, gid, owner);
  }

  std::set<std::pair<dev_t, ino_t>> judged_;
  bool accountsRead_ = false;
  std::string group_, passwd_;
  std::string accountsPath_;
  int accountsErrno_ = 0;
};

}  // namespace

FileTrust fileTrust(const char* name, InputFile file) {
  Walk walk;
  struct stat opened;
  if (::fstat(static_cast<int>(file.Handle), &opened) != 0) {
    walk.unchecked(name);
    return walk.Result;
  }

  // The way from the working directory to the file, followed one name at a
  // time so that each link on it is seen.
  Descriptor cur = openPath(AT_FDCWD, ".", O_DIRECTORY);
  std::string curPath;
  {
    char buf[PATH_MAX];
    if (cur.Fd < 0 || !::getcwd(buf, sizeof buf)) {
      walk.unchecked(".");
      return walk.Result;
    }
    curPath = buf;
  }
  std::deque<std::string> names;
  auto push = [&names](std::string_view path) {
    // Pushed in front, last name first, so the link's names come before
    // what followed the link.
    std::deque<std::string> parts;
    while (!path.empty()) {
      std::size_t slash = path.find('/');
      std::string_view part = path.substr(0, slash);
      path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
      if (!part.empty() && part != ".") parts.emplace_back(part);
    }
    names.insert(names.begin(), parts.begin(), parts.end());
  };
  push(name);
  int links = 0;
  for (;;) {
    if (names.empty()) return {TrustFault::Changed, name, {}, {}};
    std::string part = std::move(names.front());
    names.pop_front();
    if (part == "..") {
      Descriptor up = openPath(cur.Fd, "..", O_DIRECTORY);
      if (up.Fd < 0) return walk.unchecked(parentOf(curPath)), walk.Result;
      cur = std::move(up);
      curPath = parentOf(curPath);
      continue;
    }
    std::string path = joinPath(curPath, part);
    Descriptor next = openPath(cur.Fd, part.c_str(), 0);
    struct stat st;
    if (next.Fd < 0 || ::fstat(next.Fd, &st) != 0) {
      // Gone since it was opened: an editor replaced it.
      if (errno == ENOENT) return {TrustFault::Changed, name, {}, {}};
      return walk.unchecked(path), walk.Result;
    }
    if (S_ISLNK(st.st_mode)) {
      // Whoever can change a link, or put another in its place, chooses the
      // file read.
      if (++links > kMaxLinks) return walk.unchecked(path, ELOOP), walk.Result;
      if (st.st_uid != ::geteuid() && st.st_uid != 0) return {TrustFault::LinkOwner, path, {}, {}};
      if (!walk.judgeFolders(cur.Fd, curPath)) return walk.Result;
      // A link's size is its length, except on file systems that give 0:
      // the buffer grows until the whole text fits.
      std::string target(std::max<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, 256),
                         '\0');
      for (;;) {
        ssize_t n = ::readlinkat(next.Fd, "", target.data(), target.size());
        if (n < 0) return walk.unchecked(path), walk.Result;
        if (static_cast<std::size_t>(n) < target.size()) {
          target.resize(static_cast<std::size_t>(n));
          break;
        }
        if (target.size() > (1u << 16)) return walk.unchecked(path, ENAMETOOLONG), walk.Result;
        target.resize(target.size() * 2);
      }
      if (!target.empty() && target[0] == '/') {
        cur = openPath(AT_FDCWD, "/", O_DIRECTORY);
        curPath.assign(1, '/');
        if (cur.Fd < 0) return walk.unchecked("/"), walk.Result;
      }
      push(target);
      continue;
    }
    if (!names.empty()) {
      if (!S_ISDIR(st.st_mode)) return walk.unchecked(path, ENOTDIR), walk.Result;
      cur = std::move(next);
      curPath = std::move(path);
      continue;
    }
    // The last name: it must be the file that was opened and is read.
    if (st.st_dev != opened.st_dev || st.st_ino != opened.st_ino)
      return {TrustFault::Changed, name, {}, {}};
    if (!walk.judge(static_cast<int>(file.Handle), opened, path, false)) return walk.Result;
    walk.judgeFolders(cur.Fd, curPath);
    return walk.Result;
  }
}

}  // namespace platform
