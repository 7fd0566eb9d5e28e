// Running commands on Windows with CreateProcessW. How a name is resolved, how
// the command line is quoted and how the environment is ordered are the pure
// rules of command_rules.h; this file only does the system calls.
#include <new>
#include <string>

#include "platform/command_rules.h"
#include "platform/commands.h"
#include "platform/subprocess.h"
#include "platform/threads.h"
#include "platform/windows/win32.h"
#include "text/utf8.h"

namespace platform {

namespace {

// The variable's value, or nullopt when it is not set at all (an empty value
// is still set).
std::optional<std::string> getEnv(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(NO_ERROR);
    DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return narrow(value);
    }
    value.resize(n);  // n counts the terminating NUL when the buffer is short
  }
}

std::string currentDirectory() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return {};
  std::wstring dir(n, L'\0');
  n = GetCurrentDirectoryW(n, dir.data());
  dir.resize(n < dir.size() ? n : 0);
  return narrow(dir);
}

bool isFile(const std::string& path) {
  DWORD attrs = GetFileAttributesW(widen(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Volume serial number and file index: the same pair means the same file,
// whatever the spelling of the paths (short names, links, letter case).
bool fileId(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
  HANDLE h = CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = GetFileInformationByHandle(h, info) != 0;
  CloseHandle(h);
  return ok;
}

bool sameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  return fileId(a, &ia) && fileId(b, &ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

std::optional<std::string> resolve(std::string_view name) {
  ResolveEnv env;
  env.CurrentDirectory = currentDirectory();
  env.Path = getEnv(L"PATH");
  env.PathExt = getEnv(L"PATHEXT");
  env.NoDefaultCurrentDirectory = getEnv(L"NoDefaultCurrentDirectoryInExePath").has_value();
  FileQuery fs;
  fs.IsFile = isFile;
  fs.SameFile = sameFile;
  return resolveWindowsCommand(name, env, fs);
}

// The child's environment as a CREATE_UNICODE_ENVIRONMENT block, taken now.
std::wstring environmentBlock() {
  std::vector<std::string> entries;
  if (wchar_t* strings = GetEnvironmentStringsW()) {
    for (const wchar_t* p = strings; *p != L'\0';) {
      std::wstring_view entry(p);
      entries.push_back(narrow(entry));
      p += entry.size() + 1;
    }
    FreeEnvironmentStringsW(strings);
  }
  std::wstring block;
  for (const std::string& entry : buildEnvironmentBlock(entries, getEnv(L"SYSTEMROOT"))) {
    block += widen(entry);
    block += L'\0';
  }
  // Two NULs end even an empty block.
  if (block.empty()) block += L'\0';
  block += L'\0';
  return block;
}

// The system is short of something that may come back: memory, handles,
// quota, processes or threads.
bool isShortage(DWORD err) {
  switch (err) {
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_NONPAGED_SYSTEM_RESOURCES:
    case ERROR_PAGED_SYSTEM_RESOURCES:
    case ERROR_WORKING_SET_QUOTA:
    case ERROR_PAGEFILE_QUOTA:
    case ERROR_COMMITMENT_LIMIT:
    case ERROR_NOT_ENOUGH_QUOTA:
    case ERROR_MAX_THRDS_REACHED:
      return true;
    default:
      return false;
  }
}

HANDLE openNull(DWORD access) {
  return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

void closeAll(std::initializer_list<HANDLE> handles) {
  for (HANDLE h : handles)
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

// Creates the process with `std3` as its standard input, output and error.
// They reach it as inheritable duplicates, the only handles it inherits; the
// duplicates are closed here, the originals stay with the caller. The
// process handle, or null with the system's error in *err.
HANDLE spawn(const std::string& program, const std::string& commandLine, const HANDLE std3[3],
             DWORD* err) {
  HANDLE self = GetCurrentProcess();
  HANDLE inherited[3] = {nullptr, nullptr, nullptr};
  bool ok = true;
  for (int i = 0; i < 3 && ok; ++i)
    ok = DuplicateHandle(self, std3[i], self, &inherited[i], 0, TRUE, DUPLICATE_SAME_ACCESS) != 0;

  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string listStore(size, '\0');
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listStore.data());
  bool listReady = false;
  if (ok) {
    listReady = InitializeProcThreadAttributeList(list, 1, 0, &size) != 0;
    ok = listReady && UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                inherited, sizeof inherited, nullptr, nullptr);
  }

  PROCESS_INFORMATION pi = {};
  if (ok) {
    STARTUPINFOEXW si = {};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = inherited[0];
    si.StartupInfo.hStdOutput = inherited[1];
    si.StartupInfo.hStdError = inherited[2];
    si.lpAttributeList = list;
    std::wstring application = widen(program);
    std::wstring line = widen(commandLine);
    std::wstring env = environmentBlock();
    ok = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, env.data(),
                        nullptr, &si.StartupInfo, &pi) != 0;
  }
  *err = ok ? NO_ERROR : GetLastError();
  if (listReady) DeleteProcThreadAttributeList(list);
  closeAll({inherited[0], inherited[1], inherited[2]});
  if (!ok) return nullptr;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

}  // namespace

long systemRead(std::intptr_t pipe, char* buf, std::size_t size, unsigned long* error) {
  DWORD got = 0;
  if (!::ReadFile(reinterpret_cast<HANDLE>(pipe), buf, static_cast<DWORD>(size), &got, nullptr)) {
    *error = GetLastError();
    return -1;
  }
  return static_cast<long>(got);
}

RunStatus drain(std::intptr_t pipe, const OutputReceiver* receive, PipeRead read) {
  char buf[4096];
  bool taken = true;
  for (;;) {
    unsigned long error = 0;
    long got = read(pipe, buf, sizeof buf, &error);
    // The child's end closed: the end of its output.
    if (got < 0 && error == ERROR_BROKEN_PIPE) got = 0;
    if (got < 0) return isShortage(error) ? RunStatus::NoResources : RunStatus::Abnormal;
    if (got == 0) return taken ? RunStatus::Ran : RunStatus::NoResources;
    if (receive != nullptr)
      taken = handOutput(*receive, std::string_view(buf, static_cast<std::size_t>(got)), taken);
  }
}

RunStatus runAndRead(std::string_view name, const std::vector<std::string>& args,
                     const OutputReceiver& receive) {
  Resolved found = resolveProgram(name, resolve);
  if (found.Status != RunStatus::Ran) return found.Status;

  HANDLE in = openNull(GENERIC_READ);
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  if (in == INVALID_HANDLE_VALUE || !CreatePipe(&outRead, &outWrite, nullptr, 0) ||
      !CreatePipe(&errRead, &errWrite, nullptr, 0)) {
    DWORD why = GetLastError();
    closeAll({in, outRead, outWrite, errRead, errWrite});
    return isShortage(why) ? RunStatus::NoResources : RunStatus::NotStarted;
  }
  // Set when the error pipe has been read to its end.
  HANDLE errDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (errDone == nullptr) {
    DWORD why = GetLastError();
    closeAll({in, outRead, outWrite, errRead, errWrite});
    return isShortage(why) ? RunStatus::NoResources : RunStatus::NotStarted;
  }
  const HANDLE std3[3] = {in, outWrite, errWrite};
  DWORD spawnError = NO_ERROR;
  HANDLE process = nullptr;
  try {
    process = spawn(found.Program, buildCommandLine(name, args), std3, &spawnError);
  } catch (const std::bad_alloc&) {
    spawnError = ERROR_NOT_ENOUGH_MEMORY;
  }
  // Only the child may hold the write ends now, so its end is the pipes' end.
  closeAll({in, outWrite, errWrite});
  if (process == nullptr) {
    closeAll({outRead, errRead, errDone});
    return isShortage(spawnError) ? RunStatus::NoResources : RunStatus::NotStarted;
  }

  // Standard error is drained alongside, so a child that fills it never
  // blocks while we read its output. With no thread to be had, the child's
  // error writes fail instead of blocking. A pipe is closed as soon as its
  // reading ends, so that a child still writing after a failed read is not
  // left blocked: the thread owns the error pipe.
  struct ErrorDrain {
    HANDLE Pipe;
    HANDLE Done;
    RunStatus Status = RunStatus::Ran;
  } errors{errRead, errDone};
  bool errThread = startThread([&errors] {
    errors.Status = drain(reinterpret_cast<std::intptr_t>(errors.Pipe), nullptr);
    CloseHandle(errors.Pipe);
    SetEvent(errors.Done);
  });
  if (!errThread) CloseHandle(errRead);
  RunStatus read = drain(reinterpret_cast<std::intptr_t>(outRead), &receive);
  CloseHandle(outRead);
  if (errThread) WaitForSingleObject(errDone, INFINITE);
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  bool exited = GetExitCodeProcess(process, &code) != 0;
  closeAll({process, errDone});
  if (read != RunStatus::Ran) return read;
  if (errors.Status != RunStatus::Ran) return errors.Status;
  // Exit codes from 0xC0000000 up are NTSTATUS errors: an access violation,
  // no memory, Ctrl+C. The process did not end by itself, and what it
  // printed may be cut short.
  if (!exited || code >= 0xC0000000) return RunStatus::Abnormal;
  return code == 0 ? RunStatus::Ran : RunStatus::Failed;
}

bool startWithoutWaiting(std::string_view name, const std::vector<std::string>& args,
                         std::string_view windowsLine) {
  try {
    std::optional<std::string> program = resolve(name);
    if (!program) return false;

    const HANDLE std3[3] = {openNull(GENERIC_READ), openNull(GENERIC_WRITE),
                            openNull(GENERIC_WRITE)};
    HANDLE process = nullptr;
    DWORD err = NO_ERROR;
    if (std3[0] != INVALID_HANDLE_VALUE && std3[1] != INVALID_HANDLE_VALUE &&
        std3[2] != INVALID_HANDLE_VALUE)
      process = spawn(*program,
                      windowsLine.empty() ? buildCommandLine(name, args) : std::string(windowsLine),
                      std3, &err);
    closeAll({std3[0], std3[1], std3[2]});
    if (process == nullptr) return false;
    // Nobody waits for the started program.
    CloseHandle(process);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace platform
