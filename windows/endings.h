// The ways a Windows console program is ended from outside, routed to the
// current machine as the Linux host routes its signals: Ctrl-C and
// Ctrl-Break as the DOS break (the program's Ctrl-C handler, at its next
// DOS call), the console window closing, a logoff or a shutdown as an
// ending that puts the COM port and the console back, and a crash, which
// puts them back before the process dies.
#ifndef PICDL_WINDOWS_ENDINGS_H
#define PICDL_WINDOWS_ENDINGS_H

#include <windows.h>

namespace windowshost {

// Before anything of the host is touched.
void InstallEndings();

// The handler InstallEndings gives Windows for the console's control
// events (it runs on a thread of its own); tests call it as Windows does.
BOOL WINAPI OnConsoleControl(DWORD event);

}  // namespace windowshost

#endif
