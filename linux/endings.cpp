#include "linux/endings.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include "pc/host.h"

namespace linuxhost {

namespace {

pc::Nanos Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<pc::Nanos>(t.tv_sec) * pc::kSecond + static_cast<pc::Nanos>(t.tv_nsec);
}

void OnInterrupt(int) {
    pc::EndingTarget* machine = pc::CurrentEndingTarget();
    if (!machine) DieOfSignal(SIGINT);  // nothing touched yet
    if (!machine->breakFromHost(Now())) return;
    machine->restoreHostFromSignal();
    _exit(2);  // as Ctrl-C ends a run
}

void OnEnding(int sig) {
    pc::EndingTarget* machine = pc::CurrentEndingTarget();
    if (!machine) DieOfSignal(sig);  // nothing touched yet
    if (!machine->endingFromHost(pc::Ending{sig}, Now())) return;
    machine->restoreHostFromSignal();
    DieOfSignal(sig);
}

// A fault: the program cannot go on, not even to its next wait.
void OnFault(int sig) {
    if (pc::EndingTarget* machine = pc::CurrentEndingTarget()) machine->restoreHostFromSignal();
    DieOfSignal(sig);
}

}  // namespace

const std::vector<int>& DeferrableEndingSignals() {
    static const std::vector<int> signals = [] {
        std::vector<int> list{SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM,
                              SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT};
        for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) list.push_back(sig);
        return list;
    }();
    return signals;
}

const std::vector<int>& FaultSignals() {
    static const std::vector<int> signals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT};
    return signals;
}

void CatchSignals(const std::vector<int>& signals, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    for (int sig : signals) sigaddset(&action.sa_mask, sig);
    for (int sig : signals) sigaction(sig, &action, nullptr);
}

void DieOfSignal(int sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    raise(sig);
    // Held off (inside a handler, or by the parent's mask): let it in.
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    _exit(128 + sig);
}

// Without SA_RESTART, so that a sleep or a blocked console write returns at
// the signal. The fault handler has a stack of its own, for a fault may be a
// stack overflow.
void InstallEndings() {
    static char faultStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = faultStack;
    stack.ss_size = sizeof faultStack;
    sigaltstack(&stack, nullptr);
    CatchSignals({SIGINT}, OnInterrupt);
    CatchSignals(DeferrableEndingSignals(), OnEnding);
    CatchSignals(FaultSignals(), OnFault, SA_ONSTACK);
    // A file-size limit makes the write fail, which the program reports;
    // it is not a reason to die.
    signal(SIGXFSZ, SIG_IGN);
}

}  // namespace linuxhost
