// Files on Windows; names are UTF-8 in the program.
#include <cstdint>

#include "platform/files.h"
#include "platform/windows/win32.h"

namespace platform {

bool writeAll(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

namespace {

SECURITY_ATTRIBUTES notInherited() {
  SECURITY_ATTRIBUTES sa = {};
  sa.nLength = sizeof sa;
  sa.lpSecurityDescriptor = nullptr;
  sa.bInheritHandle = FALSE;
  return sa;
}

}  // namespace

FileStatus fileStatus(const char* name) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExW(widen(name).c_str(), GetFileExInfoStandard, &data))
    return FileStatus::Exists;
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
      return FileStatus::Missing;
    default:
      return FileStatus::Unknown;
  }
}

WriteResult writeNewFile(const char* name, std::string_view bytes) {
  SECURITY_ATTRIBUTES sa = notInherited();
  HANDLE h = CreateFileW(widen(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return WriteResult::NotCreated;
  bool ok = writeAll(h, bytes);
  if (!CloseHandle(h)) ok = false;
  return ok ? WriteResult::Written : WriteResult::Partial;
}

void removeFile(const char* name) { DeleteFileW(widen(name).c_str()); }

InputFile openForRead(const char* name) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open, which
  // leaves the caller with no tasks, as a failed first read would. Only a
  // file on disk is read: a pipe or a device could block or never end.
  SECURITY_ATTRIBUTES sa = notInherited();
  HANDLE h = CreateFileW(widen(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return InputFile{};
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return InputFile{};
  }
  return InputFile{reinterpret_cast<std::intptr_t>(h)};
}

bool isOpen(InputFile file) { return file.Handle != -1; }

long readSome(InputFile file, char* buf, std::size_t size) {
  if (!isOpen(file)) return -1;
  DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!::ReadFile(reinterpret_cast<HANDLE>(file.Handle), buf, chunk, &got, nullptr)) return -1;
  return static_cast<long>(got);
}

void closeFile(InputFile file) {
  if (isOpen(file)) CloseHandle(reinterpret_cast<HANDLE>(file.Handle));
}

}  // namespace platform
