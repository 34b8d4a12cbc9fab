// The stand-in PC's host on Windows (pc/host.h): the console on the
// standard handles, each line ending in CR LF and every other byte (the
// Shift-JIS message too) written as it is; the keyboard from console input
// or from a pipe or file on standard input; the trace file; waits on a
// high-resolution timer, the COM port's arrivals and console input; and the
// endings. Handles cross the host interface as pc::WaitHandle.
#ifndef PICDL_WINDOWS_HOST_H
#define PICDL_WINDOWS_HOST_H

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "pc/host.h"

namespace windowshost {

// The one Windows host of the process.
pc::Host& WindowsHost();

// Dates the open file (pc::Host::setFileTime): its last write time
// becomes the local moment given, in the time zone's rules for that day.
// False with errno set when it cannot.
bool DateFile(std::FILE* file, const std::tm& local);

// What a wait for input waits on, as the host interface carries it.
inline pc::WaitHandle HandleValue(HANDLE handle) { return pc::WaitHandle(reinterpret_cast<intptr_t>(handle)); }
inline HANDLE HandleOf(pc::WaitHandle value) { return reinterpret_cast<HANDLE>(value.value()); }

// Wakes the host's current or next sleep as a signal would on Linux: set by
// the console control handler, which runs on a thread of its own.
void WakeSleep();

// The Windows endings: the console closed, the user logged off or the
// machine shuts down; a console output's reader went away.
constexpr pc::Ending kConsoleClosed{1};
constexpr pc::Ending kOutputClosed{2};
// The status a process an ending ended exits with: what a Linux shell shows
// for the same ending, 143 as for SIGTERM and 141 as for SIGPIPE.
int EndingStatus(pc::Ending ending);

// Console output on a handle, for tests: LF goes out as CR LF.
std::unique_ptr<pc::ConsoleOutput> ConsoleOutputOn(HANDLE handle);
// Keys from a handle, for tests: a console, a pipe, a file, or nothing.
std::unique_ptr<pc::KeyInput> KeysFrom(HANDLE handle);

}  // namespace windowshost

#endif
