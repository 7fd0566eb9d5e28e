// Who besides the administrators may change a file, or a folder above it, by
// its Windows access list. A pure rule over plain records, so that it is
// tested on any machine; the Windows backend reads the lists and hands them
// here.
#ifndef SENTREL_PLATFORM_DACL_RULES_H_
#define SENTREL_PLATFORM_DACL_RULES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Access and entry flags, by their Windows names (winnt.h).
namespace acl {
constexpr std::uint32_t FILE_WRITE_DATA = 0x0002;   // a folder: FILE_ADD_FILE
constexpr std::uint32_t FILE_APPEND_DATA = 0x0004;  // a folder: FILE_ADD_SUBDIRECTORY
constexpr std::uint32_t FILE_DELETE_CHILD = 0x0040;
constexpr std::uint32_t DELETE = 0x00010000;
constexpr std::uint32_t WRITE_DAC = 0x00040000;
constexpr std::uint32_t WRITE_OWNER = 0x00080000;
constexpr std::uint32_t GENERIC_ALL = 0x10000000;
constexpr std::uint32_t GENERIC_WRITE = 0x40000000;
constexpr std::uint8_t OBJECT_INHERIT_ACE = 0x01;
constexpr std::uint8_t CONTAINER_INHERIT_ACE = 0x02;
constexpr std::uint8_t INHERIT_ONLY_ACE = 0x08;
constexpr std::uint8_t INHERITED_ACE = 0x10;
}  // namespace acl

// One access control entry (ACE) of a Windows DACL.
struct Ace {
  enum class Kind { Allow, Deny, Other };
  Kind Type = Kind::Allow;
  std::uint8_t Flags = 0;  // acl::*_ACE
  std::uint32_t Mask = 0;  // the rights it allows or denies
  std::string Sid;         // the trustee, as "S-1-5-11"
};

// A NULL DACL: no list at all, which lets everyone do anything.
using Dacl = std::optional<std::vector<Ace>>;

enum class AclObject { File, Folder };

// The SID of the first account, other than Administrators, SYSTEM,
// TrustedInstaller and `self` (the user this process runs as), that an
// allow entry applying to the object itself gives a right to change it or
// put another in its place: on a file, to write or append data, delete it,
// change its permissions or take it; on a folder, to delete what it holds,
// delete it, change its permissions or take it. Adding files or folders to
// a folder replaces nothing that exists. Deny entries are not weighed: the
// order of entries decides between them, and a list that needs a deny
// entry to be safe is one mistake from unsafe. "S-1-1-0" (Everyone) for a
// NULL DACL; nothing when only those accounts may.
std::optional<std::string> otherWriter(const Dacl& dacl, AclObject object, std::string_view self);

}  // namespace platform

#endif  // SENTREL_PLATFORM_DACL_RULES_H_
