// The operations Sentrel needs of the operating system, one header in this
// folder for each concept (console.h, files.h, trust.h, code_page.h,
// clock.h, threads.h, commands.h, processes.h); this one sets up the
// process. platform/posix/ and platform/windows/ implement them, a file for
// each; the build picks one. Everything else in the program reaches the
// system only through these headers.
//
// Text crossing this interface is UTF-8; the Windows backend converts at the
// Win32 boundary. No function here reports a system error: failures become
// neutral results, as the callers expect. A function that returns a string it
// builds may throw std::bad_alloc, as each such one says: running out of
// memory is a shortage like any other. No other throws.
#ifndef SENTREL_PLATFORM_PLATFORM_H_
#define SENTREL_PLATFORM_PLATFORM_H_

namespace platform {

// Once at start, before any thread: error modes on Windows; on POSIX SIGPIPE
// ignored and SIGCHLD's default restored, whatever the parent left; standard
// output classified.
void initProcess();

}  // namespace platform

#endif  // SENTREL_PLATFORM_PLATFORM_H_
