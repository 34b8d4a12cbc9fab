// The stand-in PC's host on Linux (pc/host.h): the console on descriptors 1
// and 2, the keyboard on standard input, the trace file, sleeping in ppoll
// on the line's and the keyboard's descriptors, and the endings by signal.
// The host serial device is linux/serial_device.h, the signals the process
// catches linux/endings.h.
#ifndef PICDL_LINUX_HOST_H
#define PICDL_LINUX_HOST_H

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "pc/console.h"
#include "pc/host.h"

namespace linuxhost {

// The one Linux host of the process.
pc::Host& LinuxHost();

// The console on host descriptors: a terminal is found with isatty, and
// shows UTF-8 unless the locale environment (LC_ALL, LC_CTYPE, LANG, the
// first that is set) names another encoding.
pc::Console LinuxConsole(int outFd = 1, int errFd = 2);

// Keys from the host descriptor fd (normally 0). A terminal is switched to
// single keys without echo here (Ctrl-C still raises SIGINT; Ctrl-Z, Ctrl-S,
// Ctrl-Q and Ctrl-V are read as keys); a pipe or file is read one byte at a
// time. A background job's terminal is left alone and gives no keys.
// Throws std::system_error when the terminal cannot be switched.
std::unique_ptr<pc::KeyInput> KeysFrom(int fd);

// The trace file at path, created or emptied, opened without blocking (a
// FIFO may take it while a reader is there); an empty path gives null.
// Throws std::system_error naming it when it cannot be opened (a FIFO with
// no reader included). A write that fails later (a full disk, a reader gone
// or taking nothing for a second) is said once on standard error, as
// "who: the trace to path stopped: ...", and the trace ends there.
std::unique_ptr<pc::TraceFile> TraceFileAt(const std::string& path, const std::string& who = "picdl");

// Dates the open file (pc::Host::setFileTime): its modification time
// becomes the local moment given, its access time stays. False with errno
// set when it cannot.
bool DateFile(std::FILE* file, const std::tm& local);

}  // namespace linuxhost

#endif
