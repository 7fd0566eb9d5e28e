#include "procfs/proc_files.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace procfs {

Descriptor::~Descriptor() {
  if (Fd >= 0) ::close(Fd);
}

void noteFailure(int err, int* failure) {
  if (*failure == 0 && !text::isGoneOrDenied(err)) *failure = err;
}

bool readWhole(int dir, const char* name, std::string* out, int* failure, ReadUntil until) {
  out->clear();
  Descriptor file(::openat(dir, name, O_RDONLY | O_CLOEXEC));
  if (file.Fd < 0) {
    noteFailure(errno, failure);
    return false;
  }
  for (;;) {
    std::size_t had = out->size(), want = std::max<std::size_t>(out->capacity() - had, 512);
    out->resize(had + want);
    ssize_t n = ::read(file.Fd, out->data() + had, want);
    if (n < 0) {
      out->resize(had);
      if (errno == EINTR) continue;
      noteFailure(errno, failure);
      return false;
    }
    out->resize(had + static_cast<std::size_t>(n));
    if (n == 0 || (until == ReadUntil::Short && static_cast<std::size_t>(n) < want)) return true;
  }
}

Folder openFolder(const char* path, int dir) {
  Descriptor fd(::openat(dir, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* list = fd.Fd < 0 ? nullptr : ::fdopendir(fd.Fd);
  if (list != nullptr) fd.Fd = -1;  // the DIR owns it now
  return Folder(list, ::closedir);
}

dirent* nextEntry(DIR* folder, int* failure) {
  errno = 0;
  dirent* entry = ::readdir(folder);
  if (entry == nullptr && errno != 0) noteFailure(errno, failure);
  return entry;
}

const char* Entries::next() {
  if (Pos >= End) {
    errno = 0;
    ssize_t n = ::getdents64(Fd, Buffer.data(), Buffer.size());
    if (n <= 0) return nullptr;
    Pos = 0;
    End = static_cast<std::size_t>(n);
  }
  const auto* entry = reinterpret_cast<const dirent64*>(Buffer.data() + Pos);
  Pos += entry->d_reclen;
  return entry->d_name;
}

void kernelThreads(int proc, std::string* list, std::vector<unsigned>* pids, int* failure) {
  char link[1];
  pids->clear();
  if (::readlinkat(proc, "2/exe", link, sizeof link) < 0 && errno == ENOENT &&
      readWhole(proc, "2/task/2/children", list, failure))
    text::parsePidList(*list, pids);
}

ProcFiles::ProcFiles() {
  Target.reserve(kPastThreadCacheBlock);
  Stat.reserve(kPastThreadCacheBlock);
}

void ProcFiles::below(int dir, std::string_view folder) {
  Dir = dir;
  PrefixSize = std::min(folder.size(), sizeof Path - 16);
  std::copy(folder.begin(), folder.begin() + static_cast<std::ptrdiff_t>(PrefixSize), Path);
  if (PrefixSize) Path[PrefixSize++] = '/';
}

const char* ProcFiles::path(const char* file) {
  std::size_t n = std::min(std::strlen(file), sizeof Path - PrefixSize - 1);
  std::copy(file, file + n, Path + PrefixSize);
  Path[PrefixSize + n] = '\0';
  return Path;
}

ProcFiles::Link ProcFiles::executable(std::string_view* target) {
  return readLink(path("exe"), target);
}

ProcFiles::Link ProcFiles::threadExecutable(std::string_view* target) {
  // Any thread but the main one, which has ended: the first that shows one.
  Folder threads = openFolder(path("task"), Dir);
  if (!threads) {
    noteFailure(errno, &Failure);
    return Link::Missing;
  }
  // Not snprintf: the printf family takes more of a worker's small stack
  // than the rest of the check.
  char link[32];
  while (dirent* entry = nextEntry(threads.get(), &Failure)) {
    std::size_t n = ::strnlen(entry->d_name, sizeof link - 5);
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9' || n == sizeof link - 5) continue;
    std::memcpy(link, entry->d_name, n);
    std::memcpy(link + n, "/exe", 5);
    Link found = readLink(link, target, ::dirfd(threads.get()));
    if (found != Link::Missing) return found;
  }
  return Link::Missing;
}

std::string_view ProcFiles::stat() {
  return readWhole(Dir, path("stat"), &Stat, &Failure, ReadUntil::Short) ? std::string_view(Stat)
                                                                         : std::string_view();
}

std::string_view ProcFiles::commandLine() {
  if (CommandLine.capacity() < kPastThreadCacheBlock) CommandLine.reserve(kPastThreadCacheBlock);
  return readWhole(Dir, path("cmdline"), &CommandLine, &Failure, ReadUntil::Short)
             ? std::string_view(CommandLine)
             : std::string_view();
}

std::vector<std::string> ProcFiles::binfmtFiles() {
  // A folder that is not there (binfmt_misc not mounted) or closed to us
  // holds no entry.
  std::vector<std::string> files;
  Folder list = openFolder("/proc/sys/fs/binfmt_misc", AT_FDCWD);
  if (!list) {
    noteFailure(errno, &Failure);
    return files;
  }
  std::string content;
  while (dirent* entry = nextEntry(list.get(), &Failure))
    if (text::isBinfmtFile(entry->d_name) &&
        readWhole(::dirfd(list.get()), entry->d_name, &content, &Failure))
      files.push_back(content);
  return files;
}

ProcFiles::Link ProcFiles::readLink(const char* name, std::string_view* target, int dir) {
  // Most paths are short: start with what is there, and grow while the link
  // fills all.
  for (std::size_t size = std::max<std::size_t>(Target.capacity(), 256); size <= 65536; size *= 4) {
    Target.resize(size);
    ssize_t n = ::readlinkat(dir < 0 ? Dir : dir, name, Target.data(), Target.size());
    if (n < 0) {
      noteFailure(errno, &Failure);
      return errno == EACCES ? Link::Denied : Link::Missing;
    }
    if (static_cast<std::size_t>(n) < size) {
      *target = std::string_view(Target.data(), static_cast<std::size_t>(n));
      return Link::Read;
    }
  }
  return Link::Missing;
}

std::optional<std::uint64_t> runningSince(ProcFiles& files) {
  std::optional<text::ProcessStat> stat = text::parseProcessStat(files.stat());
  if (!stat || text::hasEnded(*stat)) return std::nullopt;
  return stat->StartTime;
}

}  // namespace procfs
