// Files, named relative to the working directory.
// platform.h says what every header of this folder promises.
#ifndef SENTREL_PLATFORM_FILES_H_
#define SENTREL_PLATFORM_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

enum class FileStatus {
  Exists,   // a file or directory of that name exists
  Missing,  // the system says it does not exist
  Unknown,  // any other answer (access denied, sharing violation, ...)
};
FileStatus fileStatus(const char* name);

enum class WriteResult {
  NotCreated,  // the file could not be created; nothing is on disk
  Partial,     // created, but not every byte was written or the close failed
  Written,     // every byte written and the file closed without error
};
// Creates (or empties) `name` and writes `bytes`. Others may read and write the
// file meanwhile but not delete or rename it; the handle is never inherited.
// POSIX: a new file's mode is 0644 less the umask.
WriteResult writeNewFile(const char* name, std::string_view bytes);

// Deletes a file; failure is ignored.
void removeFile(const char* name);

// A file open for reading.
struct InputFile {
  std::intptr_t Handle = -1;  // the system's handle; -1 when not open
};
// Opens an existing regular file for reading, shared for reading and writing.
// Anything else of that name (a directory, a FIFO, a device) does not open:
// it could block the open or the reads, or never end.
InputFile openForRead(const char* name);
bool isOpen(InputFile file);
// Bytes read into `buf`, 0 at the end of the file, -1 on an error.
long readSome(InputFile file, char* buf, std::size_t size);
void closeFile(InputFile file);

}  // namespace platform

#endif  // SENTREL_PLATFORM_FILES_H_
