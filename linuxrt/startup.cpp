// The C runtime startup of the stand-in PC: builds the machine, routes the
// host's signals to it, runs the program and ends it the DOS way.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "seam/dos.h"
#include "linux/host_signals.h"
#include "pc/machine.h"
#include "linuxrt/standard_fds.h"
#include "linuxrt/wiring.h"

namespace {

// The machine takes a pending Ctrl-C or ending at its next wait, which comes
// within milliseconds. One still pending a second after it came means the
// program is stuck outside the machine's waits, and a further signal then
// ends it at once. A second signal sooner is part of the same ending (a
// double Ctrl-C, a terminal closing) and changes nothing.
constexpr int64_t kStuckAfter = 1'000'000'000;  // nanoseconds

int64_t Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// When the pending Ctrl-C and the pending ending came. Lock-free, so the
// handlers may use them.
std::atomic<int64_t> gInterruptAt{0};
std::atomic<int64_t> gEndingAt{0};
static_assert(std::atomic<int64_t>::is_always_lock_free);

void OnInterrupt(int) {
    pc::Machine* machine = pc::Machine::current();
    if (!machine) pc::DieOfSignal(SIGINT);  // nothing touched yet
    if (!machine->sigintPending()) {
        gInterruptAt = Now();
        machine->raiseSigint();
        return;
    }
    if (Now() - gInterruptAt < kStuckAfter) return;
    machine->restoreHostFromSignal();
    _exit(2);  // as Ctrl-C ends a run
}

void OnEnding(int sig) {
    pc::Machine* machine = pc::Machine::current();
    if (!machine) pc::DieOfSignal(sig);  // nothing touched yet
    if (!machine->endingSignal()) {
        gEndingAt = Now();
        machine->raiseEnding(sig);
        return;
    }
    if (Now() - gEndingAt < kStuckAfter) return;
    machine->restoreHostFromSignal();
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
    linuxrt::EnsureStandardDescriptors();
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
