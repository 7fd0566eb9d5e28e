#include "platform/file_rules.h"

namespace platform {

FileTrust judgeFileTrust(const Ownership& file, const Ownership& folder, std::uint32_t user) {
  // Root can change any file anyway, so a file of root's takes nothing from
  // the user's trust.
  if (file.Owner != user && file.Owner != 0) return FileTrust::ForeignOwner;
  if (file.Mode & kModeOthersWrite) return FileTrust::OthersCanWrite;
  // In a folder anyone may write, anyone may put another file, or a link to
  // any file of root's, in its place; a sticky folder (as /tmp) lets only
  // the owner of a name remove or rename it.
  if ((folder.Mode & kModeOthersWrite) && !(folder.Mode & kModeSticky))
    return FileTrust::FolderOthersCanWrite;
  return FileTrust::Trusted;
}

}  // namespace platform
