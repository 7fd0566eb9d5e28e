#include "platform/dacl_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

using namespace acl;
using Kind = Ace::Kind;

constexpr const char* kSelf = "S-1-5-21-1-2-3-1001";
constexpr const char* kOtherSid = "S-1-5-21-1-2-3-1002";
constexpr const char* kAdmins = "S-1-5-32-544";
constexpr const char* kSystem = "S-1-5-18";
constexpr const char* kInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr const char* kUsers = "S-1-5-32-545";
constexpr const char* kAuthenticated = "S-1-5-11";
constexpr const char* kEveryone = "S-1-1-0";
constexpr const char* kCreatorOwner = "S-1-3-0";

// The masks icacls names F, M and RX.
constexpr std::uint32_t kFull = 0x001F01FF;
constexpr std::uint32_t kModify = 0x001301BF;
constexpr std::uint32_t kReadExecute = 0x001200A9;
constexpr std::uint8_t kInheritable = kObjectInheritAce | kContainerInheritAce;
constexpr std::uint8_t kInherited = kInheritedAce | kInheritable;

Ace allow(const char* sid, std::uint32_t mask, std::uint8_t flags = 0) {
  return {Kind::Allow, flags, mask, sid};
}

// What Windows gives C:\ itself.
const std::vector<Ace> kDriveRoot = {
    allow(kAdmins, kFull, kInheritable),
    allow(kSystem, kFull, kInheritable),
    allow(kUsers, kReadExecute, kInheritable),
    allow(kAuthenticated, kAppendData),
    allow(kAuthenticated, kModify, kInheritable | kInheritOnlyAce),
    allow(kCreatorOwner, kGenericAll, kInheritable | kInheritOnlyAce),
};

// What an administrator's new folder under C:\ inherits from it.
const std::vector<Ace> kFolderUnderRoot = {
    allow(kAdmins, kFull, kInherited),
    allow(kSystem, kFull, kInherited),
    allow(kUsers, kReadExecute, kInherited),
    allow(kAuthenticated, kModify, kInherited),
    allow(kCreatorOwner, kGenericAll, kInherited | kInheritOnlyAce),
};

// And a file made in that folder.
const std::vector<Ace> kFileUnderRoot = {
    allow(kAdmins, kFull, kInheritedAce),
    allow(kSystem, kFull, kInheritedAce),
    allow(kUsers, kReadExecute, kInheritedAce),
    allow(kAuthenticated, kModify, kInheritedAce),
};

TEST(DaclRules, FirstOtherAccountThatCanChangeOrReplace) {
  struct Case {
    const char* Label;
    Dacl List;
    AclObject Object;
    std::optional<std::string> Want;
  };
  const AclObject file = AclObject::File, folder = AclObject::Folder;
  const Case cases[] = {
      {"C:\\ as Windows makes it", kDriveRoot, folder, std::nullopt},
      {"a folder made under C:\\", kFolderUnderRoot, folder, kAuthenticated},
      {"a file made in it", kFileUnderRoot, file, kAuthenticated},
      {"the folder after icacls /inheritance:d /remove:g *S-1-5-11",
       std::vector<Ace>{allow(kAdmins, kFull, kInheritable), allow(kSystem, kFull, kInheritable),
                        allow(kUsers, kReadExecute, kInheritable)},
       folder, std::nullopt},
      {"NULL DACL: everyone may do anything", std::nullopt, file, kEveryone},
      {"NULL DACL on a folder", std::nullopt, folder, kEveryone},
      {"empty DACL: no one but the owner", std::vector<Ace>{}, file, std::nullopt},
      {"TrustedInstaller and this user",
       std::vector<Ace>{allow(kInstaller, kFull), allow(kSelf, kFull)}, file, std::nullopt},
      {"another user", std::vector<Ace>{allow(kSelf, kFull), allow(kOtherSid, kFull)}, file,
       kOtherSid},
      {"the first of two", std::vector<Ace>{allow(kOtherSid, kDelete), allow(kUsers, kFull)}, file,
       kOtherSid},
      {"read and execute only", std::vector<Ace>{allow(kEveryone, kReadExecute)}, file,
       std::nullopt},
      // A folder: adding is harmless, deleting what it holds is not.
      {"folder: add file and subfolder", std::vector<Ace>{allow(kUsers, kWriteData | kAppendData)},
       folder, std::nullopt},
      {"file: write data", std::vector<Ace>{allow(kUsers, kWriteData)}, file, kUsers},
      {"file: append data", std::vector<Ace>{allow(kUsers, kAppendData)}, file, kUsers},
      {"folder: delete child", std::vector<Ace>{allow(kUsers, kDeleteChild)}, folder, kUsers},
      {"file: delete child means nothing", std::vector<Ace>{allow(kUsers, kDeleteChild)}, file,
       std::nullopt},
      {"folder: delete", std::vector<Ace>{allow(kUsers, kDelete)}, folder, kUsers},
      {"folder: change permissions", std::vector<Ace>{allow(kUsers, kWriteDac)}, folder, kUsers},
      {"file: take ownership", std::vector<Ace>{allow(kUsers, kWriteOwner)}, file, kUsers},
      // Generic rights, as an entry may hold them before they are mapped.
      {"file: generic write", std::vector<Ace>{allow(kUsers, kGenericWrite)}, file, kUsers},
      {"folder: generic write adds only", std::vector<Ace>{allow(kUsers, kGenericWrite)}, folder,
       std::nullopt},
      {"folder: generic all", std::vector<Ace>{allow(kUsers, kGenericAll)}, folder, kUsers},
      {"file: generic read and execute", std::vector<Ace>{allow(kUsers, 0xA0000000)}, file,
       std::nullopt},
      // Only entries that apply to the object itself.
      {"inherit-only Modify",
       std::vector<Ace>{allow(kUsers, kModify, kInheritable | kInheritOnlyAce)}, folder,
       std::nullopt},
      {"inherit-only CREATOR OWNER",
       std::vector<Ace>{allow(kCreatorOwner, kGenericAll, kInheritable | kInheritOnlyAce)}, folder,
       std::nullopt},
      {"inherited, applying here", std::vector<Ace>{allow(kUsers, kModify, kInheritedAce)}, file,
       kUsers},
      // A deny entry before it does not make an allow entry safe.
      {"deny, then allow", std::vector<Ace>{{Kind::Deny, 0, kFull, kUsers}, allow(kUsers, kModify)},
       file, kUsers},
      {"deny alone", std::vector<Ace>{{Kind::Deny, 0, kFull, kEveryone}}, file, std::nullopt},
      {"an entry of another kind", std::vector<Ace>{{Kind::Other, 0, kFull, kEveryone}}, file,
       std::nullopt},
      // Wine's reading of a file mode 0646 and a folder mode 1777.
      {"Wine: others may write the file",
       std::vector<Ace>{allow(kSystem, kFull), allow(kSelf, kFull), allow(kEveryone, 0x001301FF)},
       file, kEveryone},
      {"Wine: others may write the folder",
       std::vector<Ace>{allow(kSystem, kFull, kInheritable), allow(kSelf, kFull, kInheritable),
                        allow(kEveryone, 0x001301FF, kInheritable)},
       folder, kEveryone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(otherWriter(c.List, c.Object, kSelf), c.Want);
  }
}

TEST(DaclRules, OnlyTheUserItselfIsTrusted) {
  // The exemption follows the user this process runs as.
  const Dacl list = std::vector<Ace>{allow(kOtherSid, kFull)};
  EXPECT_EQ(otherWriter(list, AclObject::File, kOtherSid), std::nullopt);
  EXPECT_EQ(otherWriter(list, AclObject::File, kSelf), kOtherSid);
}

}  // namespace
}  // namespace platform
