// Whether the task file can be trusted. Whoever can change tasks.txt decides
// what Sentrel starts, with Sentrel's rights, so the file that was opened is
// judged, with every folder above it and every link on the way to it, as
// OpenSSH judges authorized_keys.
#ifndef SENTREL_PLATFORM_TRUST_H_
#define SENTREL_PLATFORM_TRUST_H_

#include <string>

#include "platform/files.h"

namespace platform {

// The first way someone else could change what the task file says.
enum class TrustFault {
  None,           // none but this user and root (the administrators and
                  // SYSTEM on Windows) can
  Owner,          // it, or a folder above it, belongs to another user
  LinkOwner,      // a symbolic link on the way to it belongs to another user
  OthersWrite,    // every user may write it (a folder: and it is not sticky)
  GroupWrite,     // its group, which holds users besides its owner, may write
  AclWrite,       // an entry of its POSIX access control list lets another
                  // user or group write it
  WindowsRights,  // (Windows, elevated) an allow entry gives another account
                  // a right to change or replace it: Account is its SID
  Changed,        // the file went while it was judged (an editor saved it)
  Unchecked,      // a check could not be made: Error is the system's word
};

struct FileTrust {
  TrustFault Fault = TrustFault::None;
  std::string Path;     // the file, link or folder at fault, as the system
                        // names it (bytes on Linux, UTF-8 on Windows)
  std::string Account;  // WindowsRights: the SID, as "S-1-5-11"
  std::string Error;    // Unchecked: the system's error message
};

// Judges `file`, opened from `name` in the working directory. POSIX: the open
// file, each link met on the way from `name` to it, and every folder above
// each of them up to "/", by owner, mode bits, group and POSIX ACL
// (trust_rules.h). Windows: only when this process runs elevated or as
// SYSTEM, the permissions of the open file and of every folder above it up to
// the drive's root (dacl_rules.h); otherwise it starts programs with no more
// rights than its user has, and the file is trusted. May throw
// std::bad_alloc.
FileTrust fileTrust(const char* name, InputFile file);

}  // namespace platform

#endif  // SENTREL_PLATFORM_TRUST_H_
