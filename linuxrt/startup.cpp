// The C runtime startup of the stand-in PC: builds the machine, routes the
// host's signals to it, runs the program and ends it the DOS way.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "seam/dos.h"
#include "pc/machine.h"
#include "linuxrt/wiring.h"

namespace {

void OnInterrupt(int) {
    if (pc::Machine* machine = pc::Machine::current()) machine->raiseSigint();
}

// Terminating signals: put terminal and device back, then die of the signal.
void OnFatal(int sig) {
    if (pc::Machine* machine = pc::Machine::current()) machine->restoreHost();
    signal(sig, SIG_DFL);
    raise(sig);
}

void InstallHostSignals() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnInterrupt;
    sigaction(SIGINT, &action, nullptr);  // no SA_RESTART: a sleep wakes up
    action.sa_handler = OnFatal;
    action.sa_flags = SA_RESETHAND;
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    std::unique_ptr<pc::Machine> machine;
    try {
        machine = pc::MachineFromEnvironment();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "picdl: %s\n", e.what());
        return 1;
    }
    InstallHostSignals();
    int status = dos_main(argc, argv);
    dos_exit(status);
}
