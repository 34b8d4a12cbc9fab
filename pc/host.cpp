/*
 * Supplies the host a machine falls back on, built from the C and C++ libraries alone, and the
 * defaults other hosts inherit for serial devices and file dates. It also keeps the one
 * process-wide pointer through which host handlers find the running machine: registering replaces
 * it, and withdrawing clears it only for its current holder.
 */
#include "pc/host.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace pc {

namespace {

class LibraryTraceFile : public TraceFile {
public:
    // Takes ownership of file, which the destructor closes.
    explicit LibraryTraceFile(std::FILE* file) : file_(file) {}
    ~LibraryTraceFile() override { std::fclose(file_); }
    void write(const char* bytes, size_t count) override {
        std::fwrite(bytes, 1, count, file_);
        // Flushed at each write, so the trace survives an end that skips the destructor, such as
        // endBy.
        std::fflush(file_);
    }

private:
    std::FILE* file_;
};

class Portable : public Host {
public:
    std::unique_ptr<ConsoleOutput> consoleOutput(int) override { return nullptr; }
    std::unique_ptr<KeyInput> keyboard() override { return nullptr; }
    std::unique_ptr<TraceFile> openTrace(const std::string& path) override {
        // An empty path means no trace, not an error.
        if (path.empty()) return nullptr;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) throw std::system_error(errno, std::generic_category(), "cannot write the trace to " + path);
        return std::make_unique<LibraryTraceFile>(file);
    }
    Wake sleep(Nanos wait, WaitHandle, WaitHandle) override {
        std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
        return Wake::Deadline;
    }
    std::string endingName(Ending ending) const override {
        const int sig = static_cast<int>(ending);
        switch (sig) {
            case SIGINT: return "SIGINT";
            case SIGTERM: return "SIGTERM";
            case SIGABRT: return "SIGABRT";
            case SIGSEGV: return "SIGSEGV";
            case SIGILL: return "SIGILL";
            case SIGFPE: return "SIGFPE";
            default: return "signal " + std::to_string(sig);
        }
    }
    // The captured console never loses its reader.
    Ending closedOutputEnding() const override { return Ending{SIGTERM}; }
    // With SIGTERM as 15, this gives 143.
    int endingStatus(Ending ending) const override { return 128 + static_cast<int>(ending); }
    [[noreturn]] void endBy(Ending ending) override {
        const int sig = static_cast<int>(ending);
        // The default action comes back first, or an installed handler would run instead of ending
        // the process. _Exit is reached only if raise returns, and gives the same status as
        // endingStatus.
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        std::_Exit(128 + sig);
    }
};

}  // namespace

namespace {

// Atomic because signal handlers and other threads may read it while the machine registers or
// withdraws.
std::atomic<EndingTarget*> g_endingTarget{nullptr};

}  // namespace

EndingTarget* CurrentEndingTarget() { return g_endingTarget.load(); }

void RegisterEndingTarget(EndingTarget* target) { g_endingTarget.store(target); }

// If another target has registered since, the exchange fails and that one stays; only the local
// copy of target changes.
void WithdrawEndingTarget(EndingTarget* target) { g_endingTarget.compare_exchange_strong(target, nullptr); }

std::unique_ptr<SerialDevice> Host::openSerialDevice(const std::string& name, std::string* error) {
    *error = "cannot open " + name + ": this host has no serial devices";
    return nullptr;
}

bool Host::setFileTime(std::FILE*, const std::tm&) {
    errno = ENOSYS;
    return false;
}

Host& PortableHost() {
    static Portable host;
    return host;
}

}  // namespace pc
