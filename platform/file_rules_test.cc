#include "platform/file_rules.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

constexpr std::uint32_t kRoot = 0, kUser = 1000, kOther = 1001;
constexpr std::uint32_t kFile = 0100000, kFolder = 0040000;  // S_IFREG, S_IFDIR

TEST(FileTrust, Table) {
  struct Case {
    const char* Label;
    Ownership File;
    Ownership Folder;
    std::uint32_t User;
    FileTrust Want;
  };
  const Ownership home{kUser, kFolder | 0755};
  const Case cases[] = {
      {"own file", {kUser, kFile | 0644}, home, kUser, FileTrust::Trusted},
      {"root's file", {kRoot, kFile | 0644}, home, kUser, FileTrust::Trusted},
      {"root's file, run as root",
       {kRoot, kFile | 0644},
       {kRoot, kFolder | 0755},
       kRoot,
       FileTrust::Trusted},
      {"group may write (umask 002)",
       {kUser, kFile | 0664},
       {kUser, kFolder | 0775},
       kUser,
       FileTrust::Trusted},
      {"read-only for all", {kUser, kFile | 0444}, home, kUser, FileTrust::Trusted},
      {"others may read only, set-id bits",
       {kUser, kFile | 06755},
       home,
       kUser,
       FileTrust::Trusted},
      {"others may write", {kUser, kFile | 0666}, home, kUser, FileTrust::OthersCanWrite},
      {"only others may write", {kUser, kFile | 0402}, home, kUser, FileTrust::OthersCanWrite},
      {"root's file others may write",
       {kRoot, kFile | 0666},
       home,
       kRoot,
       FileTrust::OthersCanWrite},
      {"another user's", {kOther, kFile | 0644}, home, kUser, FileTrust::ForeignOwner},
      {"another user's, even read-only",
       {kOther, kFile | 0400},
       home,
       kUser,
       FileTrust::ForeignOwner},
      {"a user's file, run as root",
       {kUser, kFile | 0644},
       {kRoot, kFolder | 0755},
       kRoot,
       FileTrust::ForeignOwner},
      {"the owner is told first",
       {kOther, kFile | 0666},
       {kRoot, kFolder | 0777},
       kUser,
       FileTrust::ForeignOwner},
      {"the file before the folder",
       {kUser, kFile | 0666},
       {kRoot, kFolder | 0777},
       kUser,
       FileTrust::OthersCanWrite},
      {"folder others may write",
       {kUser, kFile | 0644},
       {kUser, kFolder | 0777},
       kUser,
       FileTrust::FolderOthersCanWrite},
      {"folder only others may write",
       {kRoot, kFile | 0644},
       {kRoot, kFolder | 0702},
       kRoot,
       FileTrust::FolderOthersCanWrite},
      {"sticky folder, as /tmp",
       {kRoot, kFile | 0644},
       {kRoot, kFolder | 01777},
       kRoot,
       FileTrust::Trusted},
      {"sticky folder, own file",
       {kUser, kFile | 0644},
       {kRoot, kFolder | 01777},
       kUser,
       FileTrust::Trusted},
      {"folder of another user",
       {kUser, kFile | 0644},
       {kOther, kFolder | 0755},
       kUser,
       FileTrust::Trusted},
      {"folder its group may write",
       {kUser, kFile | 0644},
       {kRoot, kFolder | 0775},
       kUser,
       FileTrust::Trusted},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(judgeFileTrust(c.File, c.Folder, c.User), c.Want) << c.Label;
  }
}

}  // namespace
}  // namespace platform
