// The C runtime startup of the stand-in PC: builds the machine, routes the
// host's signals to it, runs the program and ends it the DOS way.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "seam/dos.h"
#include "pc/host_signals.h"
#include "pc/machine.h"
#include "linuxrt/wiring.h"

namespace {

// Ctrl-C goes to the program at its next DOS call. A second one before the
// first was noticed means the program is stuck outside the machine's waits:
// it ends at once, as Ctrl-C does.
void OnInterrupt(int) {
    pc::Machine* machine = pc::Machine::current();
    if (!machine) pc::DieOfSignal(SIGINT);  // nothing touched yet
    if (machine->sigintPending()) {
        machine->restoreHostFromSignal();
        _exit(2);
    }
    machine->raiseSigint();
}

// A signal that ends the process is recorded, and the machine ends the run
// at its next wait; a second one while that is pending ends it here.
void OnEnding(int sig) {
    pc::Machine* machine = pc::Machine::current();
    if (machine && !machine->endingSignal()) {
        machine->raiseEnding(sig);
        return;
    }
    if (machine) machine->restoreHostFromSignal();
    pc::DieOfSignal(sig);
}

// A fault: the program cannot go on, not even to its next wait.
void OnFault(int sig) {
    if (pc::Machine* machine = pc::Machine::current()) machine->restoreHostFromSignal();
    pc::DieOfSignal(sig);
}

// Before anything of the host is touched. Without SA_RESTART, so that a
// sleep or a blocked console write returns at the signal. The fault handler
// has a stack of its own, for a fault may be a stack overflow.
void InstallHostSignals() {
    static char faultStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = faultStack;
    stack.ss_size = sizeof faultStack;
    sigaltstack(&stack, nullptr);
    pc::CatchSignals({SIGINT}, OnInterrupt);
    pc::CatchSignals(pc::DeferrableEndingSignals(), OnEnding);
    pc::CatchSignals(pc::FaultSignals(), OnFault, SA_ONSTACK);
    // A file-size limit makes the write fail, which the program reports;
    // it is not a reason to die.
    signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
    InstallHostSignals();
    std::unique_ptr<pc::Machine> machine;
    try {
        machine = pc::MachineFromEnvironment();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "picdl: %s\n", e.what());
        return 1;
    }
    int status = dos_main(argc, argv);
    dos_exit(status);
}
