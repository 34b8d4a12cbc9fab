/*
 * Runs the programs as child processes and turns what they did into values a test can compare.
 * RunProgram gives a run its own temporary folder, environment and standard streams, waits for it
 * with a time limit, and collects its output, files and trace. CameraProcess keeps a separate
 * camera program running while a test talks to it. Both kinds of trace go through ParseTrace,
 * which shortens the bytes sent to the camera to tokens such as W, A or Q10. The functions at the
 * end build the token strings and console texts to expect, in the same notation.
 */
#include "tests/support/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace e2e {

const char* const kPrograms[4] = {"picdl115", "picdl57", "picdl38", "picdl19"};

namespace {

// Takes the reason from errno, so it must be called before another call can change that.
[[noreturn]] void Fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// A folder that cannot be opened gives an empty list. readdir has no fixed order, so the names are
// sorted; stat follows links, so a link to a regular file counts as one.
std::vector<std::string> ListDir(const std::string& dir, bool regularOnly) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent* entry = readdir(d)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (regularOnly && (stat((dir + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)))
            continue;
        names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/picdl-e2e-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) Fail("mkdtemp");
    path_ = buffer.data();
    // Readable by others, so that a run as an ordinary user still finds its card.
    chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) Fail("write " + path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The bytes look random but depend only on size and seed, so a test can make the same picture
// again. The shorter of two results with one seed is the start of the longer. Bits 16 to 23 are
// taken, because the low bits of such a generator repeat after a short cycle.
std::string Pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(x >> 16);
    }
    return bytes;
}

Card::Card(const std::string& dir) : dir_(dir) {
    std::filesystem::create_directories(dir_ + "/thumbs");
}

int Card::add(const std::string& picture, const std::string& thumbnail) {
    // The picture is stored before pages() is asked for the number. Three digits keep name order
    // equal to page order up to page 999.
    pictures_.push_back(picture);
    thumbnails_.push_back(thumbnail);
    int page = pages();
    std::string name = Format("p%03d.jpg", page);
    WriteFile(dir_ + "/" + name, picture);
    WriteFile(dir_ + "/thumbs/" + name, thumbnail);
    return page;
}

OneCard::OneCard(const std::string& picture) { card.add(picture, Pattern(64, 9)); }

namespace {

time_t Local(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

}  // namespace

SampleCard LoadSampleCard() {
    SampleCard card;
    card.dir = std::string(PICDL_SOURCE_DIR) + "/sim/card";
    // The names come sorted, and a thumbnail has its picture's name, so equal indexes in both
    // lists belong together. Names ending in .JPG are passed over here.
    for (const std::string& name : ListDir(card.dir, true)) {
        if (!EndsWith(name, ".jpg")) continue;
        card.pictures.push_back(ReadFile(card.dir + "/" + name));
        card.thumbnails.push_back(ReadFile(card.dir + "/thumbs/" + name));
    }
    // Three taken at an odd second, which the host's file dates keep.
    card.taken = {Local(2002, 7, 14, 20, 41, 7), Local(2002, 7, 15, 9, 12, 30), Local(2002, 7, 15, 11, 3, 58),
                  Local(2002, 7, 16, 16, 27, 45), Local(2002, 7, 17, 8, 55, 12), Local(2002, 7, 18, 19, 30, 1)};
    return card;
}

time_t Modified(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_mtime : -1;
}

std::string ShowTime(time_t when) {
    char text[32];
    std::tm t{};
    localtime_r(&when, &t);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
    return text;
}

// ---- Running a program ----

namespace {

void SetEnvironment(const RunOptions& options, const std::string& tracePath) {
    // Names are gathered before any is removed, since unsetenv changes the list being walked.
    // Settings inherited from the tester's shell thus don't leak into the run. options.environment
    // is applied last, so it can override the values set above it.
    std::vector<std::string> ours;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "PICDL_", 6) == 0) ours.push_back(std::string(*e, std::strchr(*e, '=') - *e));
    for (const std::string& name : ours) unsetenv(name.c_str());
    if (!options.port.empty()) setenv("PICDL_PORT", options.port.c_str(), 1);
    if (!options.clock.empty()) setenv("PICDL_CLOCK", options.clock.c_str(), 1);
    if (!options.card.empty()) setenv("PICDL_CARD", options.card.c_str(), 1);
    if (!options.sim.empty()) setenv("PICDL_SIM", options.sim.c_str(), 1);
    if (!tracePath.empty()) setenv("PICDL_TRACE", tracePath.c_str(), 1);
    for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
}

// In the child between fork and exec: only calls that are safe there, and on
// failure an exit status no program uses.
[[noreturn]] void StartChild(const std::string& path, const std::vector<std::string>& args,
                             const RunOptions& options, const std::string& workDir,
                             const std::string& tracePath, int in, int out, int err) {
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(120);
    for (int fd : {in, out, err})
        if (fd > 2) close(fd);
    for (int fd : options.closedStreams) close(fd);
    if (chdir(workDir.c_str()) != 0) _exit(121);
    SetEnvironment(options, tracePath);
    // The default actions: what the program does with a signal is its own.
    for (int sig : {SIGINT, SIGPIPE, SIGXFSZ}) signal(sig, SIG_DFL);
    // No core file from a signal that dumps one (SIGQUIT) among the run's files.
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (options.fileSizeLimit >= 0) {
        rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(122);
    }
    // The group is changed first, because after setuid the process no longer has the right to do
    // so.
    if (options.asUnprivileged && geteuid() == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(123);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(124);
}

// What a pipe holds now, without waiting.
void Drain(int reader, std::string* into) {
    // -1 stands for no pipe. The reader must be non-blocking: read then returns -1 when the pipe
    // is empty, which ends the loop just as the end of the data does.
    if (reader < 0) return;
    char piece[4096];
    for (ssize_t got; (got = read(reader, piece, sizeof piece)) > 0;) into->append(piece, static_cast<size_t>(got));
}

}  // namespace

// Results are read into memory before returning, because scratch deletes its folder when it goes
// out of scope. When the caller names a workDir, files that lay in it before the run are listed in
// the result too.
RunResult RunProgram(const std::string& program, const RunOptions& options) {
    TempDir scratch;
    std::string workDir = options.workDir;
    if (workDir.empty()) {
        workDir = scratch / "work";
        if (mkdir(workDir.c_str(), 0755) != 0) Fail("mkdir " + workDir);
    }
    if (options.asUnprivileged) {
        chmod(scratch.path().c_str(), 0777);
        chmod(workDir.c_str(), 0777);
    }
    std::string tracePath = options.trace ? scratch / "trace.txt" : "";
    std::string outPath = scratch / "stdout", errPath = scratch / "stderr";
    std::string inPath = "/dev/null";
    if (!options.input.empty()) {
        inPath = scratch / "stdin";
        WriteFile(inPath, options.input);
    }

    // The caller's descriptor is duplicated, so closing the copy further down leaves the original
    // open. The copy is numbered 3 or higher to stay clear of the standard streams.
    int in = options.inputFd >= 0 ? fcntl(options.inputFd, F_DUPFD_CLOEXEC, 3)
                                  : open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
    int out = -1, err = -1, reader = -1;
    if (options.outputToPipe) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) Fail("pipe");
        reader = ends[0];
        out = ends[1];
        // Both streams share one pipe, so their texts arrive in the order written, and err stays
        // empty in the result.
        err = fcntl(out, F_DUPFD_CLOEXEC, 3);
        fcntl(reader, F_SETFL, O_NONBLOCK);
    } else {
        out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    if (in < 0 || out < 0 || err < 0) Fail("open the standard streams");

    std::string path = options.programPath.empty() ? std::string(PICDL_BIN_DIR) + "/" + program : options.programPath;
    std::vector<std::string> args{options.argv0.empty() ? program : options.argv0};
    // With a launcher the child gets the launcher's words, the program's path and then the
    // arguments, and argv0 is not used. execv does not search the PATH, so the launcher's first
    // word has to be a path.
    if (!options.launcher.empty()) {
        args = options.launcher;
        args.push_back(path);
        path = options.launcher.front();
    }
    args.insert(args.end(), options.args.begin(), options.args.end());

    pid_t child = fork();
    if (child < 0) Fail("fork");
    if (child == 0) StartChild(path, args, options, workDir, tracePath, in, out, err);
    close(in);
    close(out);
    close(err);

    RunResult result;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeLimitSeconds);
    bool interrupted = false;
    int waitStatus = 0;
    std::string piped;
    for (;;) {
        pid_t done = waitpid(child, &waitStatus, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) Fail("waitpid");
        // The pipe is emptied on each round, since a program that fills it would block and never
        // end.
        Drain(reader, &piped);
        // The condition is asked about every 2 ms, with the scratch folder, until it first holds;
        // the signals are sent once. Closing the reader makes later writes fail as they do when a
        // pipe's reader has gone, and what was read before is kept.
        if (!interrupted && options.interruptWhen && options.interruptWhen(scratch.path())) {
            for (int sig : options.interruptSignals) kill(child, sig);
            if (reader >= 0) close(reader);
            reader = -1;
            interrupted = true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &waitStatus, 0);
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // This is the shell's convention: a program ended by SIGINT, signal 2, gives 130, and one
    // killed at the time limit gives 137.
    if (WIFEXITED(waitStatus)) result.status = WEXITSTATUS(waitStatus);
    else if (WIFSIGNALED(waitStatus)) result.status = 128 + WTERMSIG(waitStatus);

    // Takes what was written between the last round and the exit.
    if (reader >= 0) {
        Drain(reader, &piped);
        close(reader);
    }
    result.out = options.outputToPipe ? piped : ReadFile(outPath);
    result.err = options.outputToPipe ? "" : ReadFile(errPath);
    for (const std::string& name : ListDir(workDir, true))
        result.files[name] = ReadFile(workDir + "/" + name);
    if (!tracePath.empty()) {
        result.trace = ReadFile(tracePath);
        result.tokens = ParseTrace(result.trace, &result.notes);
    }
    return result;
}

// ---- picdl-camera ----

CameraProcess::CameraProcess(const std::string& card, const std::string& options,
                             const std::vector<std::string>& flags)
    : tracePath_(dir_ / "camera.txt") {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    std::string program = std::string(PICDL_BIN_DIR) + "/picdl-camera";
    std::vector<std::string> args{program, "--card", card, "--options", options, "--trace", tracePath_};
    args.insert(args.end(), flags.begin(), flags.end());
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // Without this close the parent itself would hold the pipe open, and the read below would not
    // see its end when the child dies early.
    close(out[1]);
    // The first line of its output is the pty's path, or "serving DEVICE".
    char c;
    // Reading single bytes takes nothing beyond the line end. The 10 s apply to each byte, not to
    // the whole line. When they run out or the child ends, path_ keeps what has come so far,
    // possibly nothing.
    pollfd ready{out[0], POLLIN, 0};
    while (poll(&ready, 1, 10000) == 1 && read(out[0], &c, 1) == 1 && c != '\n') path_ += c;
    close(out[0]);
    if (path_.starts_with("serving ")) path_.erase(0, std::strlen("serving "));
}

// SIGKILL gives the process no chance to clean up, as if the camera were gone from one moment to
// the next; stop() sends SIGTERM, which a process can handle. Both wait for the end and set pid_
// to -1, so a further call does nothing.
void CameraProcess::vanish() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void CameraProcess::signal(int sig) const {
    if (pid_ > 0) kill(pid_, sig);
}

RunResult CameraProcess::stopAndTrace() {
    // The process is ended first, so that the trace is no longer being written while it is read.
    stop();
    RunResult trace;
    trace.trace = ReadFile(tracePath_);
    trace.tokens = ParseTrace(trace.trace, &trace.notes);
    return trace;
}

void CameraProcess::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// ---- The trace ----

namespace {

struct WireByte {
    uint8_t value;
    uint32_t rate;
};

// Turns one frame into a token and sets length to its n + 6 bytes. When bytes are missing or n
// exceeds 64 it returns an empty string and leaves length alone, and ParseTrace then takes the 1B
// as a single unknown byte. Example: 1B 43 02 00 01 10 11 00 has n = 2, payload 01 10 and sum
// 0x11, which gives Q10.
std::string FrameToken(const std::vector<WireByte>& bytes, size_t at, size_t* length) {
    // 1B kind lenLo lenHi payload checksumLo checksumHi
    if (at + 4 > bytes.size()) return "";
    uint8_t kind = bytes[at + 1].value;
    size_t n = bytes[at + 2].value | (bytes[at + 3].value << 8);
    if (at + 4 + n + 2 > bytes.size() || n > 64) return "";
    std::vector<uint8_t> p;
    uint16_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        p.push_back(bytes[at + 4 + i].value);
        sum = static_cast<uint16_t>(sum + p.back());
    }
    uint16_t stored = bytes[at + 4 + n].value | (bytes[at + 5 + n].value << 8);
    *length = n + 6;

    std::string text;
    if (kind == 0x53 && n == 6 && p[0] == 0x00 && p[1] == 0x11) {
        text = Format("S%u", p[2]);
    } else if (kind == 0x43 && n == 2 && p[0] == 0x01) {
        text = Format("Q%02X", p[1]);
    } else if (kind == 0x43 && n == 2 && p[0] == 0x04) {
        text = Format("F%02X", p[1]);
    } else if (kind == 0x43 && n == 6 && p[0] == 0x00 && p[1] == 0x04) {
        // The page number has 32 bits, low byte first: 2C 01 00 00 gives P300.
        text = Format("P%u", p[2] | (p[3] << 8) | (p[4] << 16) | (static_cast<uint32_t>(p[5]) << 24));
    } else {
        text = Format("X%02X", kind);
        for (uint8_t b : p) text += Format("%02X", b);
    }
    // A wrong checksum marks the token, as in "Q10!", so it cannot match the expected string.
    if (stored != sum) text += "!";
    return text;
}

}  // namespace

// A data line holds time, direction, rate and one byte in hexadecimal, such as "0.5 pc>cam 19200
// 1B". A line with # in place of the direction is a note, appended to notes or dropped when that
// is null. Lines with another direction, or without rate and byte, are skipped.
std::vector<TraceByte> TraceBytes(const std::string& trace, std::vector<std::string>* notes) {
    std::vector<TraceByte> bytes;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string time, direction;
        fields >> time >> direction;
        if (direction == "#") {
            std::string rest;
            std::getline(fields, rest);
            if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            if (notes != nullptr) notes->push_back(rest);
            continue;
        }
        if (direction != "pc>cam" && direction != "cam>pc") continue;
        TraceByte b;
        std::string hex;
        if (!(fields >> b.rate >> hex)) continue;
        b.time = std::stod(time);
        b.toCamera = direction == "pc>cam";
        b.value = static_cast<uint8_t>(std::stoul(hex, nullptr, 16));
        bytes.push_back(b);
    }
    return bytes;
}

std::vector<Token> ParseTrace(const std::string& trace, std::vector<std::string>* notes) {
    std::vector<WireByte> sent;
    for (const TraceByte& b : TraceBytes(trace, notes))
        if (b.toCamera) sent.push_back({b.value, b.rate});

    std::vector<Token> tokens;
    for (size_t i = 0; i < sent.size();) {
        size_t length = 1;
        std::string text;
        switch (sent[i].value) {
        case 0x00: text = "W"; break;
        case 0x06: text = "A"; break;
        case 0x1B: text = FrameToken(sent, i, &length); break;
        default: break;
        }
        // A byte that starts no known token becomes one of its own, such as ?7f, so nothing sent
        // is lost from the list.
        if (text.empty()) {
            text = Format("?%02x", sent[i].value);
            length = 1;
        }
        tokens.push_back({text, sent[i].rate});
        i += length;
    }
    return tokens;
}

std::string RunResult::wire() const {
    std::string joined;
    for (const Token& t : tokens) joined += (joined.empty() ? "" : " ") + t.text;
    return joined;
}

std::string RunResult::speedFrames() const {
    std::string joined;
    for (const Token& t : tokens)
        if (t.text[0] == 'S') joined += (joined.empty() ? "" : " ") + t.text;
    return joined;
}

std::string RunResult::refusals() const {
    std::string lines;
    for (const std::string& note : notes)
        if (note.rfind("camera: refused", 0) == 0) lines += note + "\n";
    return lines;
}

// ---- What each program is expected to do ----

const ProgramInfo& Info(const std::string& program) {
    static const ProgramInfo kInfo[] = {
        {"picdl115", 5, 115200, 5, 5, false, -1},
        {"picdl57", 4, 57600, 4, 4, false, -1},
        {"picdl38", 3, 38400, 3, 3, false, -1},
        {"picdl19", -1, 0, 2, 0, true, 0},
    };
    for (const ProgramInfo& info : kInfo)
        if (info.name == program) return info;
    throw std::invalid_argument("no such program: " + program);
}

std::string Join(const std::vector<std::string>& parts) {
    std::string joined;
    // Empty parts are skipped, so an absent piece, such as Acks(0), leaves no double space.
    for (const std::string& part : parts)
        if (!part.empty()) joined += (joined.empty() ? "" : " ") + part;
    return joined;
}

std::string Acks(int packets) {
    std::vector<std::string> acks(static_cast<size_t>(packets), "A");
    return Join(acks);
}

// Rounds up: 1000 bytes in packets of 512 make 2, and 1024 bytes also make 2.
int Packets(int32_t total, int32_t packet) { return (total + packet - 1) / packet; }

// -1 means that no fetch was sent. Each F0E or F0F starts the count again, so the last fetch
// decides. Later A tokens that answer other commands count too: F0F A A A Q27 A gives 4.
int AcksAfterFetch(const std::vector<Token>& tokens) {
    int acks = -1;
    for (const Token& t : tokens) {
        if (t.text == "F0E" || t.text == "F0F") acks = 0;
        else if (acks >= 0 && t.text == "A") ++acks;
    }
    return acks;
}

// A negative linkFrame stands for no second step; 4 gives W S2 W S4.
std::string LinkWire(const ProgramInfo& p) {
    return p.linkFrame < 0 ? "W S2" : Format("W S2 W S%d", p.linkFrame);
}

std::string AttemptWire(const ProgramInfo& p) {
    return p.attemptFrame < 0 ? "" : Format("S%d", p.attemptFrame);
}

// With page 3, two packets and both frames 5 this is W S5 Q10 A P3 Q0C A F0E A A S5. With no
// packets the exchange ends before the fetch.
std::string PictureWire(const ProgramInfo& p, int page, int packets) {
    std::string head = Format("W S%d Q10 A P%d Q0C A", p.pictureFrame, page);
    if (packets == 0) return head;
    return Join({head, "F0E", Acks(packets), Format("S%d", p.closeFrame)});
}

std::string ThumbOpeningWire(const ProgramInfo& p) {
    if (p.rewake) return Join({LinkWire(p), "W S2 Q10 A Q0A A S0 W S2 Q10 A"});
    return Join({LinkWire(p), "Q10 A Q0A A Q10 A"});
}

// Page 2 in one packet gives P2 Q0D A F0F A Q27 A.
std::string ThumbWire(int page, int packets) {
    return Join({Format("P%d Q0D A F0F", page), Acks(packets), "Q27 A"});
}

// ---- Expected console texts ----

std::string Format(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

std::string InitLines() { return "SetCamediaSpeed calling\nCamedia Speed set!\nDone\n"; }

// Adds dots up to 20 * received / total after each packet. With total 1000 and packet 300 the
// targets are 6, 12, 18 and 20; stopBefore 3 ends before the third packet, with 12 dots. A packet
// size of 0 is refused because received would never grow. The 64-bit type keeps 20 * received from
// overflowing for sizes above about 107 million.
std::string Dots(int32_t total, int32_t packet, int stopBefore) {
    if (packet <= 0 || total <= 0) throw std::invalid_argument("Dots needs a positive total and packet size");
    std::string dots;
    int64_t received = 0, last = 0;
    for (int k = 1; received < total; ++k) {
        if (k == stopBefore) break;
        received += std::min<int64_t>(packet, total - received);
        int64_t target = 20 * received / total;
        if (target > last) dots.append(static_cast<size_t>(target - last), '.');
        last = std::max(last, target);
    }
    return dots;
}

// Gives one star for each full 16384 bytes and a # for a shorter rest: 40000 gives **#, 32768
// gives ** and 0 gives nothing.
std::string Marks(int32_t total) {
    std::string marks;
    for (int32_t remaining = total; remaining > 0; remaining -= 16384) marks += remaining < 16384 ? "#" : "*";
    return marks;
}

std::string PictureName(int page) { return Format("pic%05d.jpg", page); }
std::string ThumbName(int page) { return Format("thumb%03d.jpg", page); }

// Page 2 of 5 with 1234 bytes gives "002 / 005 size = 00001234 ", with the space at the end.
std::string PageStart(int page, int32_t count, int32_t size) {
    return Format("%03d / %03ld ", page, static_cast<long>(count)) + Format("size = %08ld ", static_cast<long>(size));
}

std::string FileLine(int32_t size, const std::string& name) {
    return Format(" -> %20s\n", name.c_str()) + Marks(size) + "\n";
}

std::string PageOut(int page, int32_t count, int32_t size, const std::string& name) {
    return PageStart(page, count, size) + FileLine(size, name);
}

}  // namespace e2e
