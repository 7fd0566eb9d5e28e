// The operations Sentrel needs of the operating system. platform/posix/ and
// platform/windows/ implement them; the build picks one. Everything else in
// the program reaches the system only through this header.
//
// Text crossing this interface is UTF-8; the Windows backend converts at the
// Win32 boundary. No function here reports a system error: failures become
// neutral results, as the callers expect. A function that returns a string it
// builds may throw std::bad_alloc, as each such one says: running out of
// memory is a shortage like any other. No other throws.
#ifndef SENTREL_PLATFORM_PLATFORM_H_
#define SENTREL_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/width.h"

namespace platform {

// Once at start, before any thread: error modes on Windows; on POSIX SIGPIPE
// ignored and SIGCHLD's default restored, whatever the parent left; standard
// output classified.
void initProcess();

// --- Standard output -------------------------------------------------------

// True when standard output is an interactive console (a terminal on POSIX).
// Classified once by initProcess().
bool stdoutIsConsole();

// Writes well-formed UTF-8 to the console. Loops until everything is taken or
// a write fails; a failure loses the rest of this text and nothing else.
void writeConsole(std::string_view utf8);

// Blanks the console line from the cursor to its end; the cursor stays. On a
// terminal ESC [ K, which every terminal since the VT100 knows; on Windows the
// console's own calls, which need no virtual-terminal processing.
void eraseToLineEnd();

// The width of the console's window in columns, read at each call so that a
// resize is followed (TIOCGWINSZ on a terminal; the window, not the buffer,
// on Windows); nullopt when it cannot be read.
std::optional<int> consoleColumns();

// False where the console cannot erase: a terminal whose TERM is "dumb"
// (Emacs's shell buffer, some IDE consoles), which would show ESC [ K as
// text. A Windows console always can. Read once by initProcess().
bool consoleCanErase();

// How the console counts the columns of the characters whose width it
// decides for itself (text/width.h). Windows: each character outside the
// Basic Multilingual Plane two, and ambiguous ones two while the console's
// output code page is 932, 936, 949 or 950, read at each call so that a
// `chcp` is followed. POSIX: ambiguous ones two where the locale for
// character types (LC_ALL, else LC_CTYPE, else LANG) is Chinese, Japanese or
// Korean, read once by initProcess(). See console_rules.h.
text::WidthRules consoleWidthRules();

// Writes bytes unchanged to standard output (a file or a pipe).
void writeStdout(std::string_view bytes);

// --- Files (names relative to the working directory) -----------------------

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

// --- Text in the system's code page ----------------------------------------

// The UTF-8 form of `bytes` read as text in the system's ANSI code page
// (GetACP), which is what editors without a UTF-8 default save in; nullopt
// when they are not text in it: a byte or pair of bytes that stands for no
// character there, or one that would only become U+FFFD. POSIX: the bytes
// unchanged, since a Linux path is bytes. May throw std::bad_alloc.
std::optional<std::string> ansiToUtf8(std::string_view bytes);

#ifdef _WIN32
// The same through the Windows code page `codePage` (936, 1252, ...). May
// throw std::bad_alloc.
std::optional<std::string> codePageToUtf8(unsigned codePage, std::string_view bytes);
#endif

// The code page in which a console program started now writes to a pipe, as
// tasklist does: the console's output code page when this process has a
// console, since its children share it (a `chcp` there changes it); else the
// code page in which the console a child then gets of its own starts: the
// `CodePage` value under HKCU\Console where it is set (a common way to make
// every console UTF-8), the OEM code page otherwise. POSIX: 936, the code
// page the tasklist stand-in writes in.
unsigned childOutputCodePage();

// A text in a code page, decoded piece by piece as it arrives: the first
// bytes of a character at the end of a piece wait here for the rest.
struct CodePageStream {
  std::string Pending;  // at most three bytes
};

// The UTF-8 form of the next piece of a text in `codePage`: a code page of
// one or two bytes a character (437, 850, 866, 932, 949, ...), or GB18030
// (54936), of one, two or four. A byte that stands for no character there,
// or a lead byte before bytes with which it makes none, becomes U+FFFD
// alone, and the byte after it is read afresh. Pieces handed over in order,
// the final one with `last` set, give the same text however the whole was
// cut. A code page the system does not know or will not decode, or one with
// other rules (UTF-8, the ISO-2022 ones), is read by text::asciiToUtf8; so
// is every code page on POSIX, which has no tables of them. May throw
// std::bad_alloc.
std::string codePageToUtf8Piece(unsigned codePage, CodePageStream& stream, std::string_view piece,
                                bool last);

#ifdef _WIN32
// MultiByteToWideChar as codePageToUtf8Piece calls it: the system's, or in
// the tests one that fails as the system may.
using MultiByteConverter = int (*)(unsigned codePage, unsigned long flags, const char* bytes,
                                   int size, wchar_t* units, int room);
std::string codePageToUtf8Piece(unsigned codePage, CodePageStream& stream, std::string_view piece,
                                bool last, MultiByteConverter convert);
#endif

// --- Clock ---------------------------------------------------------------

struct TimeOfDay {
  int Hour = 0;  // 0..23
  int Minute = 0;
  int Second = 0;
};
// The local wall-clock time. The zone is taken once, at the first call.
TimeOfDay localTimeOfDay();

// Sleeps for `ns` nanoseconds; zero or negative returns at once. On POSIX
// the sleep ends on a grid shared by all threads (wake_rules.h), late by a
// 64th of `ns` at most; on Windows, Sleep's own rounding to its tick.
void sleepFor(std::int64_t ns);

// Blocks the calling thread for ever.
[[noreturn]] void waitForever();

// --- Threads ---------------------------------------------------------------

// Runs `body` on a new thread that is never joined, with a small stack (the
// program's threads only probe, format and write). True when the thread runs:
// it took `body`, which is left empty. False when the system has no thread to
// give: `body` is left as it was, for the caller to try again later. Nothing
// is copied, so nothing here throws. An exception that `body` lets out ends
// its own thread, never the program.
bool startThread(std::function<void()>& body);
// The same for a body made for this call alone, lost when no thread can be
// had. Making it may throw std::bad_alloc, before any thread exists.
inline bool startThread(std::function<void()>&& body) { return startThread(body); }

// --- Commands --------------------------------------------------------------
// `name` is a bare command name resolved through PATH (and PATHEXT on
// Windows); a command that cannot be resolved starts nothing.

enum class RunStatus {
  Ran,          // the command ran to its end and exited with status 0
  Failed,       // it ran to its end and exited with another status: by its
                // own word it failed (tasklist's status is 1 when it cannot
                // list, 0 whether or not a process matched)
  NotStarted,   // it cannot be resolved, or the system refused to start it
  NoResources,  // no descriptor, pipe, memory, process or thread to be had
  Abnormal,     // it did not end by itself: a signal (POSIX) or an NTSTATUS
                // error such as an access violation (Windows) ended it, so
                // what it printed may be cut short; or how it ended cannot
                // be known (its wait failed)
};

// Takes a command's standard output chunk by chunk, in order, as it arrives.
// It may throw std::bad_alloc when memory runs out: the rest of the output is
// then read and thrown away, and the run gives NoResources.
using OutputReceiver = std::function<void(std::string_view chunk)>;

// Runs the command with standard input from the null device, hands its
// standard output to `receive` while draining and discarding its standard
// error, and waits for it to end. The memory this takes does not grow with
// the output.
RunStatus runAndRead(std::string_view name, const std::vector<std::string>& args,
                     const OutputReceiver& receive);

// Standard output kept by runAndCapture; the rest is read and thrown away, so
// a command that prints without end costs no more than this.
constexpr std::size_t kCaptureLimit = 4u << 20;

struct Captured {
  RunStatus Status = RunStatus::NotStarted;
  std::string Output;  // at most kCaptureLimit bytes; empty for NoResources
};

// runAndRead that keeps the output, for commands that print a little.
Captured runAndCapture(std::string_view name, const std::vector<std::string>& args);

// Starts the command with all three standard handles on the null device and
// returns at once; never waits for it. True when the process was created.
// `windowsLine`, when given, is the whole Windows command line as written:
// the caller owns its quoting, for a program such as cmd that reads its line
// by rules of its own. POSIX takes the arguments.
bool startWithoutWaiting(std::string_view name, const std::vector<std::string>& args,
                         std::string_view windowsLine = {});

// --- The process list, read here (Linux) ------------------------------------
// Sentrel's own tasklist stand-in reads /proc by the rules of
// text/process_name.h. When it is the tasklist that PATH gives, the probe
// does the same work here instead of starting it.

// A process found: its pid, and its start time, which tells it from a later
// process given the same pid.
struct ProcessId {
  int Pid = 0;
  std::uint64_t StartTime = 0;  // clock ticks after boot
};

// True when `tasklist` resolved through PATH is the very file (device and
// inode) of the stand-in built or installed with this program: standins/
// tasklist beside it in a build folder, or tasklist beside it in
// libexec/sentrel/, as those files are now (an upgrade in place replaces
// them). Both are looked for again once a second at most, for all threads
// together; at once when PATH is not the one of the last look, which only
// tests and benchmarks change. Always false on Windows.
bool ownTasklistOnPath();

// The first process, in the order the stand-in lists them, that it would
// list for "IMAGENAME eq WANTED" (`wanted` being WANTED as the filter gives
// it) and that `accepts` takes, given the name it is listed under and its
// id: into *found and *name. *found is empty when there is none. False when
// the scan cannot finish (no descriptor or memory to be had, /proc
// unreadable): then there is no answer, and *found is empty.
//
// The caller waits for a scan of /proc that begins after the call. One scan
// at a time runs, on the thread of one of the callers waiting, and answers
// every caller waiting when it began, for every name asked, in one walk: a
// thousand workers asking at once cost a scan or two. So `accepts` may run
// on another caller's thread while this one waits; it must not ask for a
// scan itself. Always false on Windows.
bool findProcessNamed(
    std::string_view wanted,
    const std::function<bool(std::string_view name, const ProcessId& id)>& accepts,
    std::optional<ProcessId>* found, std::string* name);

// True when process `id` would be listed for WANTED now under `name`, the
// name it was found under, byte for byte. False when it has ended, or its
// pid belongs to another process now, or it runs under another name (exec
// keeps the pid and the start time, not the program), or anything cannot be
// read. Allocates nothing that outlives the call in this thread's cache.
// Always false on Windows.
bool processNamedNow(const ProcessId& id, std::string_view wanted, std::string_view name);

}  // namespace platform

#endif  // SENTREL_PLATFORM_PLATFORM_H_
