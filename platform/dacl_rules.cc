#include "platform/dacl_rules.h"

namespace platform {

namespace {

constexpr std::string_view kEveryone = "S-1-1-0";
constexpr std::string_view kTrusted[] = {
    "S-1-5-32-544",                                                    // BUILTIN\Administrators
    "S-1-5-18",                                                        // NT AUTHORITY\SYSTEM
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",  // TrustedInstaller
};

bool trusted(std::string_view sid, std::string_view self) {
  if (sid == self) return true;
  for (std::string_view t : kTrusted)
    if (sid == t) return true;
  return false;
}

}  // namespace

std::optional<std::string> otherWriter(const Dacl& dacl, AclObject object, std::string_view self) {
  using namespace acl;
  if (!dacl) return std::string(kEveryone);
  const std::uint32_t changes =
      object == AclObject::File ? kWriteData | kAppendData | kDelete | kWriteDac | kWriteOwner |
                                      kGenericWrite | kGenericAll
                                : kDeleteChild | kDelete | kWriteDac | kWriteOwner | kGenericAll;
  for (const Ace& entry : *dacl) {
    if (entry.Type != Ace::Kind::Allow || (entry.Flags & kInheritOnlyAce) != 0) continue;
    if ((entry.Mask & changes) != 0 && !trusted(entry.Sid, self)) return entry.Sid;
  }
  return std::nullopt;
}

}  // namespace platform
