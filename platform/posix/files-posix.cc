// Files on POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/posix/descriptors.h"

namespace platform {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

namespace {

// Keeps `fd` when it is a regular file; closes it otherwise (a FIFO, a device
// or a directory could block us or never end) and gives -1.
int regularOnly(int fd) {
  struct stat st;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

FileStatus fileStatus(const char* name) {
  // The name itself, not what a link points to: a dangling link exists, so
  // the template is never written through it to wherever it points.
  struct stat st;
  if (::lstat(name, &st) == 0) return FileStatus::Exists;
  return errno == ENOENT || errno == ENOTDIR ? FileStatus::Missing : FileStatus::Unknown;
}

WriteResult writeNewFile(const char* name, std::string_view bytes) {
  // A link planted after fileStatus() looked (in a directory others may
  // write, such as /tmp) must not make us overwrite the file it points to;
  // nor may a FIFO block us. Never writable by others, whatever the umask:
  // the next run would refuse the file.
  int fd = regularOnly(
      ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
  if (fd < 0) return WriteResult::NotCreated;
  bool ok = writeAll(fd, bytes);
  if (::close(fd) != 0) ok = false;
  return ok ? WriteResult::Written : WriteResult::Partial;
}

void removeFile(const char* name) { ::unlink(name); }

InputFile openForRead(const char* name) {
  // Non-blocking, so that opening a FIFO cannot wait for a writer; only a
  // regular file is kept, and reads from it never block anyway.
  int fd;
  do {
    fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  return InputFile{regularOnly(fd)};
}

bool isOpen(InputFile file) { return file.Handle >= 0; }

long readSome(InputFile file, char* buf, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(static_cast<int>(file.Handle), buf, size);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<long>(n);
  }
}

void closeFile(InputFile file) {
  if (isOpen(file)) ::close(static_cast<int>(file.Handle));
}

}  // namespace platform
