#include "windows/endings.h"

#include <windows.h>

#include "pc/host.h"
#include "windows/host.h"

namespace windowshost {

namespace {

// Windows ends the process a few seconds after a close, logoff or shutdown
// event reached the handler; the run is ended well within that.
constexpr DWORD kEndingGraceMs = 3000;

}  // namespace

BOOL WINAPI OnConsoleControl(DWORD event) {
    pc::EndingTarget* machine = pc::CurrentEndingTarget();
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            if (!machine) ExitProcess(2);  // nothing touched yet
            if (!machine->breakFromHost(GetTickCount64() * pc::kMilli)) {
                WakeSleep();
                return TRUE;
            }
            machine->restoreHostFromSignal();
            ExitProcess(2);  // as Ctrl-C ends a run
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            if (!machine) ExitProcess(EndingStatus(kConsoleClosed));
            machine->endingFromHost(kConsoleClosed, GetTickCount64() * pc::kMilli);
            WakeSleep();
            // The main thread ends the run at its next wait and exits the
            // process; should it not come to that in time, the port and the
            // console are put back from here.
            Sleep(kEndingGraceMs);
            machine->restoreHostFromSignal();
            ExitProcess(EndingStatus(kConsoleClosed));
        default:
            return FALSE;
    }
}

namespace {

LONG WINAPI OnCrash(EXCEPTION_POINTERS*) {
    if (pc::EndingTarget* machine = pc::CurrentEndingTarget()) machine->restoreHostFromSignal();
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void InstallEndings() {
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    SetUnhandledExceptionFilter(OnCrash);
}

}  // namespace windowshost
