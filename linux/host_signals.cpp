/*
 * Lists the signals that end a process, installs one handler for a list of them, and ends the
 * process by a signal's default action.
 */
#include "linux/host_signals.h"

#include <signal.h>
#include <unistd.h>

namespace pc {

const std::vector<int>& DeferrableEndingSignals() {
    static const std::vector<int> signals = [] {
        std::vector<int> list{SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM,
                              SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT};
        // glibc finds SIGRTMIN and SIGRTMAX at run time, so the list is filled on the first call.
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
    // Blocks the whole list while the handler runs, so one of these signals cannot interrupt
    // another's handler.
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
    // Reached only if the signal did not kill; SIGTERM (15) then exits with 143, as shells report
    // it.
    _exit(128 + sig);
}

}  // namespace pc
