#include "platform/trust_rules.h"

#include <charconv>

namespace platform {

namespace {

constexpr std::uint16_t kAclWrite = 2;
constexpr std::uint32_t kAclVersion = 2;  // POSIX_ACL_XATTR_VERSION
constexpr std::size_t kAclHeader = 4, kAclEntrySize = 8;

std::uint32_t littleEndian(std::string_view bytes) {
  std::uint32_t n = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) n = n << 8 | static_cast<unsigned char>(bytes[i]);
  return n;
}

// The `n`th field of a line of colon-separated fields, or nullopt.
std::optional<std::string_view> field(std::string_view line, int n) {
  for (; n > 0; --n) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    line.remove_prefix(colon + 1);
  }
  return line.substr(0, line.find(':'));
}

std::optional<std::uint32_t> number(std::optional<std::string_view> text) {
  std::uint32_t n = 0;
  if (!text || text->empty()) return std::nullopt;
  auto [end, err] = std::from_chars(text->data(), text->data() + text->size(), n);
  if (err != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return n;
}

// Calls `line` for each line of a database; stops when it returns false.
template <typename Fn>
void eachLine(std::string_view db, Fn line) {
  while (!db.empty()) {
    std::size_t end = db.find('\n');
    std::string_view l = db.substr(0, end);
    db.remove_prefix(end == std::string_view::npos ? db.size() : end + 1);
    if (!l.empty() && l[0] != '#' && !line(l)) return;
  }
}

}  // namespace

std::optional<std::vector<AclEntry>> parseAcl(std::string_view value) {
  if (value.size() < kAclHeader || (value.size() - kAclHeader) % kAclEntrySize != 0 ||
      littleEndian(value.substr(0, kAclHeader)) != kAclVersion)
    return std::nullopt;
  std::vector<AclEntry> entries;
  for (std::size_t at = kAclHeader; at < value.size(); at += kAclEntrySize) {
    AclEntry e;
    e.Tag = static_cast<std::uint16_t>(littleEndian(value.substr(at, 2)));
    e.Perm = static_cast<std::uint16_t>(littleEndian(value.substr(at + 2, 2)));
    e.Id = littleEndian(value.substr(at + 4, 4));
    entries.push_back(e);
  }
  return entries;
}

bool groupHoldsOnly(std::string_view group, std::string_view passwd, std::uint32_t gid,
                    std::uint32_t owner) {
  std::optional<std::string_view> ownerName, members;
  bool others = false, ownerIn = false;
  eachLine(passwd, [&](std::string_view line) {
    std::optional<std::uint32_t> uid = number(field(line, 2));
    if (uid == owner && !ownerName) ownerName = field(line, 0);
    if (number(field(line, 3)) == gid) {
      // A line that cannot be read could be anyone's.
      if (uid == owner)
        ownerIn = true;
      else
        others = true;
    }
    return true;
  });
  eachLine(group, [&](std::string_view line) {
    if (number(field(line, 2)) != gid) return true;
    members = field(line, 3);
    return false;
  });
  if (!members || others) return false;
  std::string_view list = *members;
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    std::string_view name = list.substr(0, comma);
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    if (name.empty()) continue;
    if (name != ownerName) return false;
    ownerIn = true;
  }
  return ownerIn;
}

TrustFault judgeObject(const Judged& object, std::uint32_t user, const GroupCheck& privateGroup) {
  // Root can change any file anyway, so what is root's takes nothing from
  // the user's trust.
  if (object.Owner != user && object.Owner != 0) return TrustFault::Owner;
  if ((object.Mode & kModeOthersWrite) && !(object.IsFolder && (object.Mode & kModeSticky)))
    return TrustFault::OthersWrite;

  // With an ACL, the mode's group bits are the mask: what the owning group
  // itself may do is its own entry, within the mask.
  std::uint16_t mask = 7;
  bool groupWrites = object.Mode & kModeGroupWrite;
  for (const AclEntry& e : object.Acl)
    if (e.Tag == AclEntry::Mask) mask = e.Perm;
  for (const AclEntry& e : object.Acl)
    if (e.Tag == AclEntry::GroupObj) groupWrites = e.Perm & mask & kAclWrite;
  auto groupOfOthers = [&](std::uint32_t gid) -> std::optional<bool> {
    std::optional<bool> onlyOwner = privateGroup(gid, object.Owner);
    if (!onlyOwner) return std::nullopt;
    return !*onlyOwner;
  };
  if (groupWrites) {
    std::optional<bool> others = groupOfOthers(object.Group);
    if (!others) return TrustFault::Unchecked;
    if (*others) return TrustFault::GroupWrite;
  }
  for (const AclEntry& e : object.Acl) {
    if (!(e.Perm & mask & kAclWrite)) continue;
    if (e.Tag == AclEntry::User && e.Id != user && e.Id != 0 && e.Id != object.Owner)
      return TrustFault::AclWrite;
    if (e.Tag == AclEntry::Group) {
      std::optional<bool> others = groupOfOthers(e.Id);
      if (!others) return TrustFault::Unchecked;
      if (*others) return TrustFault::AclWrite;
    }
  }
  return TrustFault::None;
}

}  // namespace platform
