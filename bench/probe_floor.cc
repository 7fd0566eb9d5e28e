// The least work a tasklist stand-in can do under a filter with Sentrel's
// name rules, in stages, to show where a probe's time goes:
//
//   probe_floor 0   read the entries of /proc
//   probe_floor 1   + the kernel's threads, from kthreadd's list of children
//   probe_floor 2   + the executable's link of every other process
//   probe_floor 3   + the command line of every process whose link could be
//                     read (the script and argv[0] rules)
//
// No heap, no C++ library, nothing matched and nothing printed: the system
// calls alone.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

unsigned kernel[4096];
size_t kernelCount;

bool isKernelThread(unsigned pid) {
  for (size_t i = 0; i < kernelCount; ++i)
    if (kernel[i] == pid) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int stage = argc > 1 ? atoi(argv[1]) : 3;
  int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return 1;
  char buf[4096];
  if (stage >= 1) {
    int fd = openat(proc, "2/task/2/children", O_RDONLY | O_CLOEXEC);
    ssize_t n = fd < 0 ? 0 : read(fd, buf, sizeof buf);
    unsigned pid = 0;
    for (ssize_t i = 0; i < n && kernelCount < 4096; ++i) {
      if (buf[i] >= '0' && buf[i] <= '9') {
        pid = pid * 10 + static_cast<unsigned>(buf[i] - '0');
      } else if (pid) {
        kernel[kernelCount++] = pid;
        pid = 0;
      }
    }
    if (fd >= 0) close(fd);
  }
  alignas(dirent64) char entries[4096];
  ssize_t size;
  while ((size = getdents64(proc, entries, sizeof entries)) > 0) {
    for (ssize_t at = 0; at < size;) {
      auto* entry = reinterpret_cast<dirent64*>(entries + at);
      at += entry->d_reclen;
      const char* pid = entry->d_name;
      if (stage < 2 || pid[0] < '1' || pid[0] > '9') continue;
      if (isKernelThread(static_cast<unsigned>(atoi(pid)))) continue;
      char path[64];
      size_t len = strnlen(pid, 32);
      memcpy(path, pid, len);
      memcpy(path + len, "/exe", 5);
      if (readlinkat(proc, path, buf, sizeof buf) <= 0 || stage < 3) continue;
      memcpy(path + len, "/cmdline", 9);
      int fd = openat(proc, path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      if (read(fd, buf, sizeof buf) < 0) buf[0] = 0;
      close(fd);
    }
  }
  close(proc);
  return 0;
}
