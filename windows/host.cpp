#include "windows/host.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "windows/serial_device.h"

namespace windowshost {

namespace {

HANDLE WakeEvent() {
    static HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return event;
}

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

class HostOutput : public pc::ConsoleOutput {
public:
    explicit HostOutput(HANDLE handle) : handle_(handle), watched_(IsConsole(handle)) {}
    bool watched() const override { return watched_; }
    bool showsUtf8() const override { return false; }

    // Text mode, as a Windows program writes its console: each LF goes out
    // as CR LF. A broken output loses the text; a reader that went away (a
    // closed pipe) is reported. A pipe gives no way to ask for room, so a
    // limited write is given up only between pieces.
    bool write(const char* bytes, size_t count, int limitMs, const volatile std::sig_atomic_t* givingUp) override {
        if (!handle_ || handle_ == INVALID_HANDLE_VALUE) return true;
        std::string text;
        text.reserve(count + count / 8);
        for (size_t i = 0; i < count; ++i) {
            if (bytes[i] == '\n') text += '\r';
            text += bytes[i];
        }
        // A console shows colour escapes (the port's failure message) only
        // with virtual-terminal output on: switched on for this text where
        // the console has it, and back after. An older console shows them
        // as they are.
        DWORD mode = 0;
        const bool terminal = watched_ && text.find('\x1b') != std::string::npos &&
                              GetConsoleMode(handle_, &mode) && !(mode & kVirtualTerminalOutput) &&
                              SetConsoleMode(handle_, mode | kVirtualTerminalOutput);
        const bool kept = writeText(text, limitMs, givingUp);
        if (terminal) SetConsoleMode(handle_, mode);
        return kept;
    }

private:
    static constexpr DWORD kVirtualTerminalOutput = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING

    bool writeText(const std::string& text, int limitMs, const volatile std::sig_atomic_t* givingUp) {
        ULONGLONG until = limitMs >= 0 ? GetTickCount64() + static_cast<ULONGLONG>(limitMs) : 0;
        constexpr size_t kPiece = 256;
        for (size_t at = 0; at < text.size();) {
            if (limitMs >= 0 && GetTickCount64() > until) return true;
            if (givingUp && *givingUp && limitMs < 0 && at > 0) return true;
            DWORD piece = static_cast<DWORD>(std::min(text.size() - at, kPiece * 16));
            DWORD done = 0;
            if (!WriteFile(handle_, text.data() + at, piece, &done, nullptr)) {
                DWORD code = GetLastError();
                return code != ERROR_NO_DATA && code != ERROR_BROKEN_PIPE && code != ERROR_PIPE_NOT_CONNECTED;
            }
            if (done == 0) return true;
            at += done;
        }
        return true;
    }

    HANDLE handle_;
    bool watched_;
};

// Keys from console input, a pipe or a file. Console input is put into a
// mode of single keys without echo; Ctrl-C stays a break (the control
// handler gets it), Ctrl-Z is read as a key.
class HostKeys : public pc::KeyInput {
public:
    explicit HostKeys(HANDLE handle) : handle_(handle) {
        if (!handle_ || handle_ == INVALID_HANDLE_VALUE) {
            ended_ = true;
            return;
        }
        if (GetConsoleMode(handle_, &saved_)) {
            console_ = true;
            if (!SetConsoleMode(handle_, ENABLE_PROCESSED_INPUT))
                throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "SetConsoleMode");
            changed_ = 1;
            return;
        }
        type_ = GetFileType(handle_);
    }
    ~HostKeys() override { restore(); }

    int read() override {
        if (ended_) return kNone;
        if (console_) return readConsole();
        if (type_ == FILE_TYPE_PIPE) {
            DWORD waiting = 0;
            if (!PeekNamedPipe(handle_, nullptr, 0, nullptr, &waiting, nullptr)) {
                ended_ = true;  // the writer closed the pipe
                return kNone;
            }
            if (waiting == 0) return kNone;
        }
        unsigned char byte = 0;
        DWORD got = 0;
        if (!ReadFile(handle_, &byte, 1, &got, nullptr) || got == 0) {
            ended_ = true;
            return kNone;
        }
        return byte;
    }
    bool ended() const override { return ended_; }
    // Console input can be waited on; a pipe or a file cannot (a pipe's
    // handle is always signalled), so its keys are looked for at each wait.
    pc::WaitHandle waitHandle() const override { return console_ && !ended_ ? HandleValue(handle_) : pc::WaitHandle(); }
    void restore() override {
        if (InterlockedExchange(&changed_, 0)) SetConsoleMode(handle_, saved_);
    }

private:
    int readConsole() {
        for (;;) {
            DWORD waiting = 0;
            if (!GetNumberOfConsoleInputEvents(handle_, &waiting) || waiting == 0) return kNone;
            INPUT_RECORD record{};
            DWORD got = 0;
            if (!ReadConsoleInputA(handle_, &record, 1, &got) || got == 0) return kNone;
            // Key releases, shift keys alone, the mouse and the window's
            // events are no key.
            if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
                record.Event.KeyEvent.uChar.AsciiChar != 0)
                return static_cast<unsigned char>(record.Event.KeyEvent.uChar.AsciiChar);
        }
    }

    HANDLE handle_;
    bool console_ = false;
    bool ended_ = false;
    DWORD type_ = FILE_TYPE_UNKNOWN;
    DWORD saved_ = 0;
    volatile LONG changed_ = 0;
};

class HostTraceFile : public pc::TraceFile {
public:
    explicit HostTraceFile(HANDLE handle) : handle_(handle) { InitializeCriticalSection(&lock_); }
    ~HostTraceFile() override {
        CloseHandle(handle_);
        DeleteCriticalSection(&lock_);
    }
    void write(const char* bytes, size_t count) override {
        while (count > 0) {
            DWORD done = 0;
            if (!WriteFile(handle_, bytes, static_cast<DWORD>(count), &done, nullptr) || done == 0) return;
            bytes += done;
            count -= done;
        }
    }
    // The control handler runs on a thread of its own: while the main
    // thread writes the trace's buffer, the handler waits for it.
    void holdSignals() override { EnterCriticalSection(&lock_); }
    void releaseSignals() override { LeaveCriticalSection(&lock_); }

private:
    HANDLE handle_;
    CRITICAL_SECTION lock_;
};

// The high-resolution counter, in nanoseconds.
pc::Nanos Now() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return static_cast<pc::Nanos>(count.QuadPart / frequency) * pc::kSecond +
           static_cast<pc::Nanos>(count.QuadPart % frequency) * pc::kSecond / static_cast<pc::Nanos>(frequency);
}

constexpr pc::Nanos kShortWait = 2 * pc::kMilli;

// Looks at the handles (the first is the wake event) until wait has passed.
pc::Host::Wake Poll(HANDLE* handles, DWORD count, pc::Nanos wait) {
    pc::Nanos deadline = Now() + wait;
    for (;;) {
        DWORD woke = WaitForMultipleObjects(count, handles, FALSE, 0);
        if (woke == WAIT_OBJECT_0) return pc::Host::Wake::Interrupted;
        if (woke > WAIT_OBJECT_0 && woke < WAIT_OBJECT_0 + count) return pc::Host::Wake::Input;
        if (Now() >= deadline) return pc::Host::Wake::Deadline;
        SwitchToThread();
    }
}

class OsHost : public pc::Host {
public:
    OsHost() {
        // A high-resolution timer where Windows has one (10, version 1803
        // on); a plain one elsewhere.
        constexpr DWORD kHighResolution = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
        timer_ = CreateWaitableTimerExW(nullptr, nullptr, kHighResolution, TIMER_ALL_ACCESS);
        if (!timer_) timer_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }

    std::unique_ptr<pc::ConsoleOutput> consoleOutput(int handle) override {
        return ConsoleOutputOn(GetStdHandle(handle == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE));
    }
    std::unique_ptr<pc::KeyInput> keyboard() override { return KeysFrom(GetStdHandle(STD_INPUT_HANDLE)); }
    std::unique_ptr<pc::TraceFile> openTrace(const std::string& path) override {
        if (path.empty()) return nullptr;
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                    "cannot write the trace to " + path);
        return std::make_unique<HostTraceFile>(file);
    }

    std::unique_ptr<pc::SerialDevice> openSerialDevice(const std::string& name, std::string* error) override {
        return HostDevice::Open(name, error);
    }

    Wake sleep(pc::Nanos wait, pc::WaitHandle lineHandle, pc::WaitHandle keyHandle) override {
        HANDLE handles[4];
        DWORD count = 0;
        handles[count++] = WakeEvent();
        if (lineHandle) handles[count++] = HandleOf(lineHandle);
        if (keyHandle) handles[count++] = HandleOf(keyHandle);
        // A timer wait ends on the system's timer tick (a millisecond or
        // more, also under wine), but a character at 115200 bit/s takes
        // 87 us: a short wait looks at the handles until its deadline
        // instead, yielding the processor in between.
        if (wait < kShortWait) return Poll(handles, count, wait);
        DWORD timeout = INFINITE;
        if (timer_) {
            // Relative time in 100 ns units. Woken a little early, the rest
            // is waited for as a short wait.
            LARGE_INTEGER due;
            due.QuadPart = -static_cast<LONGLONG>((wait - kShortWait / 2) / 100);
            SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE);
            handles[count++] = timer_;
        } else {
            timeout = static_cast<DWORD>(std::min<pc::Nanos>(wait / pc::kMilli, 60000));
        }
        pc::Nanos start = Now();
        DWORD woke = WaitForMultipleObjects(count, handles, FALSE, timeout);
        if (timer_) {
            CancelWaitableTimer(timer_);
            --count;
        }
        if (woke == WAIT_OBJECT_0) return Wake::Interrupted;
        if (woke > WAIT_OBJECT_0 && woke < WAIT_OBJECT_0 + count) return Wake::Input;
        pc::Nanos slept = Now() - start;
        return slept < wait ? Poll(handles, count, wait - slept) : Wake::Deadline;
    }

    std::string endingName(pc::Ending ending) const override {
        if (ending == kConsoleClosed) return "SIGTERM (the console closed, a logoff or a shutdown)";
        if (ending == kOutputClosed) return "SIGPIPE (the console output's reader went away)";
        return "ending " + std::to_string(static_cast<int>(ending));
    }
    bool setFileTime(std::FILE* file, const std::tm& local) override { return DateFile(file, local); }

    pc::Ending closedOutputEnding() const override { return kOutputClosed; }
    int endingStatus(pc::Ending ending) const override { return EndingStatus(ending); }
    [[noreturn]] void endBy(pc::Ending ending) override { ExitProcess(static_cast<UINT>(EndingStatus(ending))); }

private:
    HANDLE timer_ = nullptr;
};

}  // namespace

pc::Host& WindowsHost() {
    static OsHost host;
    return host;
}

void WakeSleep() { SetEvent(WakeEvent()); }

int EndingStatus(pc::Ending ending) { return ending == kOutputClosed ? 141 : 143; }

std::unique_ptr<pc::ConsoleOutput> ConsoleOutputOn(HANDLE handle) { return std::make_unique<HostOutput>(handle); }

std::unique_ptr<pc::KeyInput> KeysFrom(HANDLE handle) { return std::make_unique<HostKeys>(handle); }

}  // namespace windowshost
