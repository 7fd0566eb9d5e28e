// Who besides the user Sentrel runs as, and root, could change a file or a
// folder: pure rules over what the system says of it (owner, mode, group,
// POSIX access control list) and of the accounts in /etc/passwd and
// /etc/group, kept apart from the system calls so that they can be tested on
// any machine. platform/posix/trust-posix.cc applies them to the task file,
// the links on the way to it and every folder above each.
#ifndef SENTREL_PLATFORM_TRUST_RULES_H_
#define SENTREL_PLATFORM_TRUST_RULES_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/trust.h"

namespace platform {

// The POSIX mode bits the rules read, with their numbers on every system.
constexpr std::uint32_t kModeGroupWrite = 0020;   // S_IWGRP
constexpr std::uint32_t kModeOthersWrite = 0002;  // S_IWOTH
constexpr std::uint32_t kModeSticky = 01000;      // S_ISVTX

// One entry of a POSIX access control list, as Linux stores it in the
// "system.posix_acl_access" attribute.
struct AclEntry {
  enum Tag : std::uint16_t {
    UserObj = 0x01,   // the owner
    User = 0x02,      // a named user: Id
    GroupObj = 0x04,  // the owning group
    Group = 0x08,     // a named group: Id
    Mask = 0x10,      // the most that named entries and GroupObj grant
    Other = 0x20,
  };
  std::uint16_t Tag = 0;
  std::uint16_t Perm = 0;  // 4 read, 2 write, 1 execute
  std::uint32_t Id = 0;
};

// The entries of an attribute's value; nullopt when it is not one the kernel
// writes (another version, a size that is not a whole number of entries).
std::optional<std::vector<AclEntry>> parseAcl(std::string_view value);

// What the system says of one file or folder.
struct Judged {
  std::uint32_t Owner = 0;
  std::uint32_t Group = 0;
  std::uint32_t Mode = 0;
  bool IsFolder = false;
  std::vector<AclEntry> Acl;  // empty when it has none
};

// Whether group `gid` holds no user but `owner`: no user other than `owner`
// has it as primary group, no one else is listed as a member, and `owner` is
// one or the other (a group of no one is typically a set-id program's, and
// not a user's own). False for a group that the databases do not hold.
// `group` and `passwd` are the files' text, as in /etc/group and /etc/passwd.
bool groupHoldsOnly(std::string_view group, std::string_view passwd, std::uint32_t gid,
                    std::uint32_t owner);

// Answers groupHoldsOnly for the object's group, or a named group of its ACL,
// and its owner; nullopt when the databases cannot be read.
using GroupCheck = std::function<std::optional<bool>(std::uint32_t gid, std::uint32_t owner)>;

// The first rule `object` breaks for a program running as `user`, in this
// order: its owner is neither `user` nor root; every user may write it (a
// folder: unless it is sticky, as /tmp, where only the owner of a name may
// remove or rename it); its group may write it and holds other users; an
// ACL entry for a named user or group lets another write it. Unchecked when
// `privateGroup` cannot answer; the caller fills in the path and the error.
TrustFault judgeObject(const Judged& object, std::uint32_t user, const GroupCheck& privateGroup);

}  // namespace platform

#endif  // SENTREL_PLATFORM_TRUST_RULES_H_
