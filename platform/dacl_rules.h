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

// Access and entry flags, with the values of winnt.h's FILE_WRITE_DATA,
// DELETE, INHERIT_ONLY_ACE and so on, under names of their own: winnt.h
// defines those names as macros, which would break these declarations
// wherever it is included first.
namespace acl {
constexpr std::uint32_t kWriteData = 0x0002;   // FILE_WRITE_DATA (a folder: FILE_ADD_FILE)
constexpr std::uint32_t kAppendData = 0x0004;  // FILE_APPEND_DATA (a folder: FILE_ADD_SUBDIRECTORY)
constexpr std::uint32_t kDeleteChild = 0x0040;       // FILE_DELETE_CHILD
constexpr std::uint32_t kDelete = 0x00010000;        // DELETE
constexpr std::uint32_t kWriteDac = 0x00040000;      // WRITE_DAC
constexpr std::uint32_t kWriteOwner = 0x00080000;    // WRITE_OWNER
constexpr std::uint32_t kGenericAll = 0x10000000;    // GENERIC_ALL
constexpr std::uint32_t kGenericWrite = 0x40000000;  // GENERIC_WRITE
constexpr std::uint8_t kObjectInheritAce = 0x01;     // OBJECT_INHERIT_ACE
constexpr std::uint8_t kContainerInheritAce = 0x02;  // CONTAINER_INHERIT_ACE
constexpr std::uint8_t kInheritOnlyAce = 0x08;       // INHERIT_ONLY_ACE
constexpr std::uint8_t kInheritedAce = 0x10;         // INHERITED_ACE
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
