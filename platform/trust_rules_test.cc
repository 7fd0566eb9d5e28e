#include "platform/trust_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

constexpr std::uint32_t kRoot = 0, kUser = 1000, kOther = 1001;
constexpr std::uint32_t kFile = 0100000, kFolder = 0040000;  // S_IFREG, S_IFDIR

// Version 2, then each entry's tag, permissions and id, little-endian.
std::string aclValue(std::initializer_list<AclEntry> entries) {
  std::string v("\x02\0\0\0", 4);
  auto put = [&v](std::uint32_t n, int bytes) {
    for (int i = 0; i < bytes; ++i) v += static_cast<char>(n >> (8 * i) & 0xff);
  };
  for (const AclEntry& e : entries) {
    put(e.Tag, 2);
    put(e.Perm, 2);
    put(e.Id, 4);
  }
  return v;
}

TEST(TrustRules, AclValues) {
  std::optional<std::vector<AclEntry>> acl = parseAcl(aclValue(
      {{AclEntry::UserObj, 6, 0xffffffff}, {AclEntry::User, 6, 1001}, {AclEntry::Mask, 6, 0}}));
  ASSERT_TRUE(acl);
  ASSERT_EQ(acl->size(), 3u);
  EXPECT_EQ((*acl)[1].Tag, AclEntry::User);
  EXPECT_EQ((*acl)[1].Perm, 6);
  EXPECT_EQ((*acl)[1].Id, 1001u);
  const std::string wrong[] = {"", std::string("\x01\0\0\0", 4), aclValue({}) + "abc"};
  for (const std::string& v : wrong) EXPECT_FALSE(parseAcl(v)) << v.size();
  EXPECT_TRUE(parseAcl(aclValue({})));
}

TEST(TrustRules, GroupsThatHoldOnlyTheOwner) {
  const std::string passwd =
      "root:x:0:0:root:/root:/bin/bash\n"
      "# a comment\n"
      "ann:x:1000:1000::/home/ann:/bin/bash\n"
      "bob:x:1001:1001::/home/bob:/bin/bash\n"
      "cat:x:1002:100::/home/cat:/bin/bash\n"
      "dan:x:1003:100::/home/dan:/bin/bash\n"
      "broken:x:zz:1005::/:/bin/sh\n";
  const std::string group =
      "root:x:0:\n"
      "ann:x:1000:\n"
      "bob:x:1001:ann\n"
      "users:x:100:\n"
      "staff:x:50:ann\n"
      "crew:x:60:ann,bob\n"
      "empty:x:70:\n"
      "odd:x:1005:\n";
  struct Case {
    const char* Label;
    std::uint32_t Gid, Owner;
    bool Want;
  };
  const Case cases[] = {
      {"the owner's private group", 1000, kUser, true},
      {"root's group, of root", 0, kRoot, true},
      {"another user's private group", 1001, kUser, false},
      {"a private group that lists another member", 1001, kOther, false},
      {"the primary group of two users", 100, 1002, false},
      {"only the owner listed", 50, kUser, true},
      {"the owner and another listed", 60, kUser, false},
      {"a group of no one", 70, kUser, false},
      {"a group the databases lack", 4242, kUser, false},
      {"a user whose line cannot be read has it as primary group", 1005, kUser, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(groupHoldsOnly(group, passwd, c.Gid, c.Owner), c.Want) << c.Label;
}

Judged judged(std::uint32_t owner, std::uint32_t group, std::uint32_t mode,
              std::vector<AclEntry> acl = {}) {
  return {owner, group, mode, (mode & kFolder) != 0, std::move(acl)};
}

TEST(TrustRules, Objects) {
  struct Case {
    const char* Label;
    Judged Object;
    std::uint32_t User;
    TrustFault Want;
  };
  // Groups 1000 (the user's own) and 0 hold their owner alone; 100 holds
  // others; 55 cannot be looked up.
  GroupCheck privateGroup = [](std::uint32_t gid, std::uint32_t) -> std::optional<bool> {
    if (gid == 55) return std::nullopt;
    return gid == 1000 || gid == 0;
  };
  const AclEntry userObj{AclEntry::UserObj, 6, 0}, groupObjRead{AclEntry::GroupObj, 4, 0},
      other{AclEntry::Other, 4, 0}, maskRw{AclEntry::Mask, 6, 0}, maskRead{AclEntry::Mask, 4, 0};
  const Case cases[] = {
      {"own file", judged(kUser, 1000, kFile | 0644), kUser, TrustFault::None},
      {"root's file", judged(kRoot, 0, kFile | 0644), kUser, TrustFault::None},
      {"own file, own group may write", judged(kUser, 1000, kFile | 0664), kUser, TrustFault::None},
      {"read-only, set-id bits", judged(kUser, 1000, kFile | 06755), kUser, TrustFault::None},
      {"another user's", judged(kOther, 1001, kFile | 0644), kUser, TrustFault::Owner},
      {"a user's, run as root", judged(kUser, 1000, kFile | 0644), kRoot, TrustFault::Owner},
      {"the owner is told first", judged(kOther, 100, kFile | 0666), kUser, TrustFault::Owner},
      {"every user may write", judged(kUser, 1000, kFile | 0666), kUser, TrustFault::OthersWrite},
      {"only others may write", judged(kUser, 1000, kFile | 0402), kUser, TrustFault::OthersWrite},
      {"a sticky file is no sticky folder", judged(kRoot, 0, kFile | 01666), kUser,
       TrustFault::OthersWrite},
      {"folder every user may write", judged(kRoot, 0, kFolder | 0777), kUser,
       TrustFault::OthersWrite},
      {"sticky folder (/tmp)", judged(kRoot, 0, kFolder | 01777), kUser, TrustFault::None},
      {"group of others may write", judged(kUser, 100, kFile | 0664), kUser,
       TrustFault::GroupWrite},
      {"folder a group of others may write", judged(kRoot, 100, kFolder | 0775), kUser,
       TrustFault::GroupWrite},
      {"group of others may only read", judged(kUser, 100, kFile | 0644), kUser, TrustFault::None},
      {"group that cannot be looked up", judged(kUser, 55, kFile | 0664), kUser,
       TrustFault::Unchecked},
      {"ACL: a named user may write (mode shows the mask)",
       judged(kRoot, 100, kFile | 0664,
              {userObj, {AclEntry::User, 6, kOther}, groupObjRead, maskRw, other}),
       kRoot, TrustFault::AclWrite},
      {"ACL: a named user may write a folder",
       judged(kRoot, 0, kFolder | 0775,
              {userObj, {AclEntry::User, 7, kOther}, groupObjRead, {AclEntry::Mask, 7, 0}, other}),
       kRoot, TrustFault::AclWrite},
      {"ACL: the write is outside the mask",
       judged(kRoot, 100, kFile | 0644,
              {userObj, {AclEntry::User, 6, kOther}, groupObjRead, maskRead, other}),
       kRoot, TrustFault::None},
      {"ACL: a named user may only read",
       judged(kRoot, 100, kFile | 0644,
              {userObj, {AclEntry::User, 4, kOther}, groupObjRead, maskRead, other}),
       kRoot, TrustFault::None},
      {"ACL: the user itself, and root, may write",
       judged(kUser, 1000, kFile | 0664,
              {userObj,
               {AclEntry::User, 6, kUser},
               {AclEntry::User, 6, kRoot},
               groupObjRead,
               maskRw,
               other}),
       kUser, TrustFault::None},
      {"ACL: a named group of others may write",
       judged(kRoot, 0, kFile | 0664,
              {userObj, groupObjRead, {AclEntry::Group, 6, 100}, maskRw, other}),
       kRoot, TrustFault::AclWrite},
      {"ACL: the owner's own group may write",
       judged(kUser, 100, kFile | 0664,
              {userObj, groupObjRead, {AclEntry::Group, 6, 1000}, maskRw, other}),
       kUser, TrustFault::None},
      {"ACL: the owning group of others writes through its own entry",
       judged(kRoot, 100, kFile | 0664,
              {userObj, {AclEntry::GroupObj, 6, 0}, {AclEntry::User, 4, kOther}, maskRw, other}),
       kRoot, TrustFault::GroupWrite},
  };
  for (const Case& c : cases)
    EXPECT_EQ(judgeObject(c.Object, c.User, privateGroup), c.Want) << c.Label;
}

}  // namespace
}  // namespace platform
