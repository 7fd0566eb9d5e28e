// The task file's trust on Windows: the permissions of the open file and of
// every folder above it, judged when this process runs with more rights
// than its user's own.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dacl_rules.h"
#include "platform/files.h"
#include "platform/trust.h"
#include "platform/windows/win32.h"

// After <windows.h>, which they need.
#include <aclapi.h>
#include <sddl.h>

namespace platform {

// The rule's flags are the system's.
static_assert(acl::kWriteData == FILE_WRITE_DATA && acl::kAppendData == FILE_APPEND_DATA &&
              acl::kDeleteChild == FILE_DELETE_CHILD && acl::kDelete == DELETE &&
              acl::kWriteDac == WRITE_DAC && acl::kWriteOwner == WRITE_OWNER &&
              acl::kGenericAll == GENERIC_ALL && acl::kGenericWrite == GENERIC_WRITE);
static_assert(acl::kObjectInheritAce == OBJECT_INHERIT_ACE &&
              acl::kContainerInheritAce == CONTAINER_INHERIT_ACE &&
              acl::kInheritOnlyAce == INHERIT_ONLY_ACE && acl::kInheritedAce == INHERITED_ACE);

namespace {

// The system's own words for `code`, or "error N" where it has none.
std::string systemMessage(DWORD code) {
  wchar_t buf[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, buf, static_cast<DWORD>(std::size(buf)), nullptr);
  while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' ')) --n;
  if (n == 0) return "error " + std::to_string(code);
  return narrow(std::wstring_view(buf, n));
}

std::string sidString(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return {};
  std::string s = narrow(text);
  LocalFree(text);
  return s;
}

// The user this process runs as, and whether it runs with more rights than
// that user's own: elevated, or as SYSTEM. Nothing when the token cannot be
// read.
struct Runner {
  std::string Sid;
  bool Elevated = false;
};

std::optional<Runner> runner(DWORD& error) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    error = GetLastError();
    return std::nullopt;
  }
  std::optional<Runner> found;
  TOKEN_ELEVATION elevation = {};
  union {
    TOKEN_USER User;
    BYTE Bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } user;
  DWORD size = 0;
  if (GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
      GetTokenInformation(token, TokenUser, &user, sizeof user, &size)) {
    found = Runner{
        sidString(user.User.User.Sid),
        elevation.TokenIsElevated != 0 || IsWellKnownSid(user.User.User.Sid, WinLocalSystemSid)};
    if (found->Sid.empty()) {
      error = GetLastError();
      found.reset();
    }
  } else {
    error = GetLastError();
  }
  CloseHandle(token);
  return found;
}

// The access list of an open file or folder, as the rule reads it; the
// system's error code when it cannot be read.
DWORD readDacl(HANDLE h, Dacl& dacl) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD error = GetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                &list, nullptr, &sd);
  if (error != ERROR_SUCCESS) return error;
  dacl.reset();
  if (list != nullptr) {
    dacl.emplace();
    for (DWORD i = 0; i < list->AceCount; ++i) {
      void* ace = nullptr;
      if (!GetAce(list, i, &ace)) {
        error = GetLastError();
        break;
      }
      auto* header = static_cast<ACE_HEADER*>(ace);
      Ace entry;
      entry.Flags = header->AceFlags;
      switch (header->AceType) {
        // A callback entry allows on a condition, which may hold.
        case ACCESS_ALLOWED_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
          entry.Type = Ace::Kind::Allow;
          break;
        case ACCESS_DENIED_ACE_TYPE:
        case ACCESS_DENIED_CALLBACK_ACE_TYPE:
          entry.Type = Ace::Kind::Deny;
          break;
        default:
          entry.Type = Ace::Kind::Other;
          break;
      }
      if (entry.Type != Ace::Kind::Other) {
        // Allow, deny and their callback forms share this layout.
        auto* body = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        entry.Mask = body->Mask;
        entry.Sid = sidString(&body->SidStart);
        if (entry.Sid.empty()) {
          error = GetLastError();
          break;
        }
      }
      dacl->push_back(std::move(entry));
    }
  }
  LocalFree(sd);
  return error;
}

// "\\?\C:\dir" as "C:\dir", "\\?\UNC\host\share" as "\\host\share".
std::wstring shownPath(std::wstring_view final) {
  if (final.starts_with(L"\\\\?\\UNC\\")) return L"\\" + std::wstring(final.substr(8));
  if (final.starts_with(L"\\\\?\\")) return std::wstring(final.substr(4));
  return std::wstring(final);
}

// Where the folder above `path` (in the \\?\ form) ends, or npos when `path`
// is the root of its drive or share.
std::size_t parentEnd(std::wstring_view path) {
  // The root keeps its backslash: "\\?\C:\", "\\?\UNC\host\share\".
  std::size_t rootEnd = 0;
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    rootEnd = path.find(L'\\', 8);
    if (rootEnd != std::wstring_view::npos) rootEnd = path.find(L'\\', rootEnd + 1);
    if (rootEnd == std::wstring_view::npos) return std::wstring_view::npos;
  } else {
    rootEnd = path.find(L'\\', 4);
    if (rootEnd == std::wstring_view::npos) return std::wstring_view::npos;
  }
  std::wstring_view rest = path;
  while (rest.size() > rootEnd + 1 && rest.back() == L'\\') rest.remove_suffix(1);
  std::size_t slash = rest.rfind(L'\\');
  if (slash == std::wstring_view::npos || rest.size() <= rootEnd + 1)
    return std::wstring_view::npos;
  return slash <= rootEnd ? rootEnd + 1 : slash;
}

FileTrust unchecked(std::wstring_view path, DWORD error) {
  FileTrust t;
  t.Fault = TrustFault::Unchecked;
  t.Path = narrow(shownPath(path));
  t.Error = systemMessage(error);
  return t;
}

}  // namespace

FileTrust fileTrust(const char* name, InputFile file) {
  DWORD error = ERROR_SUCCESS;
  std::optional<Runner> self = runner(error);
  if (!self) return unchecked(widen(name), error);
  // Without more rights than its user's, Sentrel starts nothing that user
  // could not start.
  if (!self->Elevated) return {};

  HANDLE h = reinterpret_cast<HANDLE>(file.Handle);
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n =
        GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), VOLUME_NAME_DOS);
    if (n == 0) return unchecked(widen(name), GetLastError());
    bool fits = n < path.size();
    path.resize(n);
    if (fits) break;
  }

  // From the root down: a folder's rights pass to what it holds, so the
  // first one named is the one whose mending mends the rest.
  std::vector<std::wstring> paths = {path};
  for (std::size_t end; (end = parentEnd(paths.back())) != std::wstring::npos;)
    paths.push_back(paths.back().substr(0, end));
  for (std::size_t i = paths.size(); i-- > 0;) {
    const std::wstring& at = paths[i];
    Dacl dacl;
    if (i == 0) {
      error = readDacl(h, dacl);
    } else {
      HANDLE folder = CreateFileW(at.c_str(), READ_CONTROL,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (folder == INVALID_HANDLE_VALUE) return unchecked(at, GetLastError());
      error = readDacl(folder, dacl);
      CloseHandle(folder);
    }
    if (error != ERROR_SUCCESS) return unchecked(at, error);
    if (std::optional<std::string> sid =
            otherWriter(dacl, i == 0 ? AclObject::File : AclObject::Folder, self->Sid)) {
      FileTrust t;
      t.Fault = TrustFault::WindowsRights;
      t.Path = narrow(shownPath(at));
      t.Account = std::move(*sid);
      return t;
    }
  }
  return {};
}

}  // namespace platform
