// The ways a Linux process is ended from outside, routed to the current
// machine: SIGINT as the DOS break (the program's Ctrl-C handler, at its
// next DOS call), the other signals that would end the process as an ending
// that puts the serial device and the terminal back first, and a fault,
// which puts them back before the process dies. picdl-camera catches the
// same signals for the same reason.
#ifndef PICDL_LINUX_ENDINGS_H
#define PICDL_LINUX_ENDINGS_H

#include <vector>

namespace linuxhost {

// Before anything of the host is touched.
void InstallEndings();

// Sent from outside (a user, the terminal, a timer, a resource limit, a
// closed pipe): the process can carry on until a point of its choosing.
// SIGINT, which the machine hands to the program as Ctrl-C, and SIGXFSZ,
// which is ignored so that a file-size limit makes the write fail, are not
// among them.
const std::vector<int>& DeferrableEndingSignals();
// Raised by the process itself (a fault, abort): it cannot go on.
const std::vector<int>& FaultSignals();

// Installs handler for each of signals, without SA_RESTART so that a
// blocking call returns at the signal, with every listed signal held off
// while the handler runs.
void CatchSignals(const std::vector<int>& signals, void (*handler)(int), int flags = 0);

// Ends the process by sig with its default action, so that the parent sees
// what ended it; _exit(128 + sig) should that action not end it.
// Async-signal-safe.
[[noreturn]] void DieOfSignal(int sig);

}  // namespace linuxhost

#endif
