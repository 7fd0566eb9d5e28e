// Whether a task file can be trusted: whether anyone besides the user Sentrel
// runs as, and root, could have changed it. Pure rules over what the system
// says of the file and of the folder it was found in, kept apart from the
// system calls so that they can be tested on any machine.
#ifndef SENTREL_PLATFORM_FILE_RULES_H_
#define SENTREL_PLATFORM_FILE_RULES_H_

#include <cstdint>

#include "platform/platform.h"

namespace platform {

// The POSIX mode bits the rules read, with their numbers on every system.
constexpr std::uint32_t kModeOthersWrite = 0002;  // S_IWOTH
constexpr std::uint32_t kModeSticky = 01000;      // S_ISVTX

// A file's or a folder's owner and mode, as stat gives them.
struct Ownership {
  std::uint32_t Owner = 0;
  std::uint32_t Mode = 0;
};

// The first rule that `file` or its `folder` breaks for a program running as
// `user`, in the order of FileTrust. Group write is allowed: with user
// private groups (Debian's default umask 002) a user's files are writable by
// a group of that user alone.
FileTrust judgeFileTrust(const Ownership& file, const Ownership& folder, std::uint32_t user);

}  // namespace platform

#endif  // SENTREL_PLATFORM_FILE_RULES_H_
