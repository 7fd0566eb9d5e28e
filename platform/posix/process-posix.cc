// Setting up the process on POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/platform.h"

namespace platform {

void initProcess() {
  // A standard descriptor we were started without would be handed to the
  // next file or pipe we open, and our messages would go there: hold each
  // free one with /dev/null.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int held = ::open("/dev/null", O_RDWR);
      if (held > 2) ::close(held);
    }
  }
  // A reader that goes away must cost us that text, not our life.
  signal(SIGPIPE, SIG_IGN);
  // An ignored SIGCHLD survives exec: a parent that ignored it would have the
  // kernel reap our children, and we could not learn how a tasklist ended.
  signal(SIGCHLD, SIG_DFL);
#ifdef M_ARENA_MAX
  // Workers spend their lives asleep; an allocator arena per thread would
  // cost more pages than all their work together.
  mallopt(M_ARENA_MAX, 1);
#endif
  classifyConsole();
}

}  // namespace platform
