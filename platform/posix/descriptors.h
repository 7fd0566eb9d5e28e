// What the POSIX backend's files share.
#ifndef SENTREL_PLATFORM_POSIX_DESCRIPTORS_H_
#define SENTREL_PLATFORM_POSIX_DESCRIPTORS_H_

#include <string_view>

namespace platform {

// Writes everything unless a write fails (false); the rest is then lost. A
// write cut short by a signal goes on.
bool writeAll(int fd, std::string_view bytes);

}  // namespace platform

#endif  // SENTREL_PLATFORM_POSIX_DESCRIPTORS_H_
