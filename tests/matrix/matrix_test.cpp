// The robustness matrix: every program against the in-process camera under
// virtual time, through each fault the camera can commit at several places,
// plus seeded random combinations. For each run it checks that the run
// ended by the bound its time-outs and retries imply, with a status allowed
// for its faults, that every file it left is byte-identical to the card's
// (or absent, never short), that no other file appeared, and that the port
// was closed. Runs go in parallel in child processes.
//
//     picdl-matrix RUNNERDIR [SEED [RANDOMRUNS]]
//
// RUNNERDIR holds matrix_run_<program> for each program.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each case names a program, its arguments, the camera's faults and the exit statuses these allow.
// Matrix writes a card of known files, measures fault-free runs to get a time bound for each
// program and mode, and then starts the cases as child processes, each in a folder of its own. A
// child's report line becomes an Outcome, and check compares that and the files left with the case
// and the card. FixedCases places faults by hand and RandomCases draws them from a seed. The clean
// runs must come first, as the later bounds are computed from them.
const char* const kPrograms[] = {"picdl115", "picdl57", "picdl38", "picdl19"};

// The card: sizes chosen so that with the camera's default 2048-byte packets
// pictures take 2, 5 and 3 packets, and with 512-byte packets thumbnails 2,
// 3 and 1.
const size_t kPictureSizes[] = {3000, 9000, 5000};
// With 2048-byte packets each thumbnail fits into one packet, so cases that aim at a second
// thumbnail packet also set packet=512: 700 bytes are then 512 and 188.
const size_t kThumbSizes[] = {700, 1500, 300};
// Both size tables are indexed by page number minus one and need this many entries.
constexpr int kPages = 3;
// Must match what the camera uses when a case names no packet size; otherwise the cut positions
// computed from it land elsewhere in the packet.
constexpr int kDefaultPacket = 2048;

// Virtual seconds a run may take beyond its clean run per attempt: two timed
// reads running out (5 s each), the camera's acknowledgement time-out, and
// room.
constexpr int kAttemptSlack = 20;
constexpr int kAttempts = 10;
// A run takes milliseconds of wall time (virtual time jumps to the next
// event) and well under a second under the sanitizers: one still going
// after this is hung, spinning without moving the virtual clock, and is
// killed and reported; no further run is started then, so that a hang
// fails the matrix in seconds. The build sets the limit: the sanitizers'
// runs are ten to twenty times slower, and the one-byte packets' run there
// takes seconds on a loaded machine.
constexpr int kWallLimitSeconds = PICDL_MATRIX_WALL_SECONDS;

// A file that cannot be opened reads as empty, so a missing report simply fails to parse in
// collect.
std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The generator's sequence for a given seed is fixed by the C++ standard, so the card is the same
// in each run of the matrix.
std::string Bytes(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    std::mt19937 random(seed);
    for (char& c : out) c = static_cast<char>(random());
    return out;
}

std::string Name(const char* format, int page) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, page);
    return buffer;
}

// The defaults describe a run without faults: an empty sim and no file limit. The words in sim are
// separated by blanks and reach the runner as one argument.
struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string sim;
    std::set<int> allowed;       // exit statuses the faults allow
    bool complete = false;       // status 0 means every file of the mode is there
    // -1 stands for no limit, because 0 is a real one: the disk that is full at once.
    long fileLimit = -1;
    int extraSeconds = 0;        // camera delays and silences per attempt
    std::string label;
};

// The defaults are those of a run that gave no usable report; collect sets started once the whole
// report line has been read.
struct Outcome {
    bool started = false;
    int status = -1;
    bool closed = false;
    bool limitHit = false;
    double virtualSeconds = 0;
    bool hung = false;           // killed at the wall-time limit
    bool notRun = false;         // not started: an earlier run hung
    // The whole report file, followed by how the runner ended if that was by a signal or a nonzero
    // status.
    std::string err;
};

// Call measureCleanRuns before runAll: limitSeconds looks the clean time up with at(), which
// throws for a program and mode not yet measured. Use one object for both, since a hang in the
// clean runs must also keep the later cases from starting.
class Matrix {
public:
    // The runner folder is made absolute because the child changes its folder before it executes
    // the runner. The card holds p1.jpg to p3.jpg, and thumbnails under the same names in thumbs.
    Matrix(const std::string& runnerDir, fs::path root) : runnerDir_(fs::absolute(runnerDir).string()), root_(std::move(root)) {
        card_ = root_ / "card";
        fs::create_directories(card_ / "thumbs");
        for (int p = 0; p < kPages; ++p) {
            std::string name = Name("p%d.jpg", p + 1);
            // Different seeds, 100 to 102 here and 200 to 202 for thumbnails, keep the contents
            // apart, so a page saved under another page's name shows as a difference.
            pictures_.push_back(Bytes(kPictureSizes[p], 100 + p));
            thumbs_.push_back(Bytes(kThumbSizes[p], 200 + p));
            WriteFile(card_ / name, pictures_.back());
            WriteFile(card_ / "thumbs" / name, thumbs_.back());
        }
    }

    // Clean runs first: their virtual time sets the bound of the others.
    void measureCleanRuns() {
        std::vector<Case> clean;
        for (const char* program : kPrograms)
            for (bool thumbs : {false, true}) {
                Case c;
                c.program = program;
                if (thumbs) c.args = {"-T"};
                c.allowed = {0};
                c.complete = true;
                c.label = "clean";
                clean.push_back(c);
            }
        cleanSeconds_.clear();
        // limitSeconds needs an entry even for these runs: 600 gives 10 * (600 + 20) + 60 = 6260
        // virtual seconds.
        for (auto& c : clean) cleanSeconds_[key(c)] = 600;  // generous until measured
        std::vector<Outcome> outcomes = run(clean);
        for (size_t i = 0; i < clean.size(); ++i) {
            check(clean[i], outcomes[i], workDir(i));
            // Replaced after the check, so that a violation names the limit the run was really
            // given.
            cleanSeconds_[key(clean[i])] = outcomes[i].virtualSeconds;
        }
    }

    void runAll(const std::vector<Case>& cases) {
        std::vector<Outcome> outcomes = run(cases);
        for (size_t i = 0; i < cases.size(); ++i) {
            check(cases[i], outcomes[i], workDir(i));
            fs::remove_all(workDir(i));
        }
    }

    int runs() const { return runs_; }
    int notRun() const { return notRun_; }
    int violations() const { return violations_; }

private:
    // Thumbnail and picture runs of one program take different times and so have separate entries.
    static std::string key(const Case& c) {
        bool thumbs = std::find(c.args.begin(), c.args.end(), "-T") != c.args.end();
        return c.program + (thumbs ? " -T" : "");
    }

    // In virtual seconds. With a clean time of 30 and 5 extra seconds, the limit is 10 * (30 + 20
    // + 5) + 60 = 610.
    int limitSeconds(const Case& c) const {
        double clean = cleanSeconds_.at(key(c));
        return static_cast<int>(kAttempts * (clean + kAttemptSlack + c.extraSeconds)) + 60;
    }

    // run, check and the clean-up find a case's folder by its index alone, so they must use the
    // same numbering.
    fs::path workDir(size_t i) const { return root_ / ("run" + std::to_string(i)); }

    // Keeps up to eight children going and polls for those that ended. Results are stored under
    // the case's index, so the order in which children finish does not matter. The work folders
    // stay for the caller to check.
    std::vector<Outcome> run(const std::vector<Case>& cases) {
        // hardware_concurrency may return 0 when it cannot tell; the max then still leaves one
        // job.
        unsigned jobs = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
        std::vector<Outcome> outcomes(cases.size());
        struct Child {
            size_t index;
            std::chrono::steady_clock::time_point deadline;
            bool killed = false;
        };
        std::map<pid_t, Child> children;
        size_t next = 0;
        // Cases never started after a hang keep this mark, and check then counts them apart
        // instead of reporting them.
        for (Outcome& o : outcomes) o.notRun = true;  // until started
        // After a hang no case is started, but the loop goes on until the children already running
        // are reaped.
        while ((next < cases.size() && !hungSeen_) || !children.empty()) {
            while (next < cases.size() && !hungSeen_ && children.size() < jobs) {
                size_t i = next++;
                outcomes[i].notRun = false;
                fs::path dir = workDir(i);
                // The clean runs used the same folder numbers, and their files must not be taken
                // for output of this run.
                fs::remove_all(dir);
                fs::create_directories(dir);
                pid_t pid = start(cases[i], dir);
                children[pid] = {i, std::chrono::steady_clock::now() + std::chrono::seconds(kWallLimitSeconds)};
            }
            int waitStatus = 0;
            // Does not block, so the deadlines below are still looked at while no child ends.
            pid_t done = waitpid(-1, &waitStatus, WNOHANG);
            if (done > 0) {
                auto it = children.find(done);
                if (it == children.end()) continue;
                // Index and killed are copied out because erasing the entry invalidates the
                // iterator.
                size_t i = it->second.index;
                const bool killed = it->second.killed;
                children.erase(it);
                outcomes[i] = collect(workDir(i), waitStatus);
                // Set after collect, whose fresh Outcome would overwrite it.
                outcomes[i].hung = killed;
                hungSeen_ = hungSeen_ || killed;
                // Looks for another ended child at once and sleeps when there is none.
                continue;
            }
            auto now = std::chrono::steady_clock::now();
            for (auto& [pid, child] : children) {
                // A killed child stays in the map until it is reaped, so the flag keeps it from
                // being killed again on each round.
                if (child.killed || now <= child.deadline) continue;
                kill(pid, SIGKILL);  // reaped above; no report line then
                child.killed = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return outcomes;
    }

    // The runner takes the card folder, the camera's faults, the limit in virtual seconds and the
    // file limit, in this order, followed by the program's own arguments. The strings are built
    // before the fork, so the child just redirects, changes folder and executes.
    pid_t start(const Case& c, const fs::path& dir) {
        std::string runner = runnerDir_ + "/matrix_run_" + c.program;
        std::vector<std::string> args{runner, card_.string(), c.sim, std::to_string(limitSeconds(c)),
                                      std::to_string(c.fileLimit)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string report = (dir / ".report").string();
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            int out = open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int null = open("/dev/null", O_RDONLY);
            // Output and errors both go to the report file, so messages from a crash are kept for
            // the violation text. _exit leaves without flushing the parent's copied output buffers
            // or running its exit handlers.
            if (out < 0 || null < 0 || dup2(null, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(120);
            if (chdir(dir.c_str()) != 0) _exit(121);
            execv(argv[0], argv.data());
            // Reached only if execv failed. The codes 120 to 122 tell the failed step and appear
            // in the text collect builds.
            _exit(122);
        }
        if (pid < 0) {
            std::perror("fork");
            std::exit(2);
        }
        return pid;
    }

    Outcome collect(const fs::path& dir, int waitStatus) {
        Outcome o;
        std::string report = ReadFile(dir / ".report");
        unsigned long long nanos = 0;
        int closed = 0, limit = 0;
        // The runner itself must exit with 0; the status of the program under test is in the
        // report. "status 1 closed 1 time 2500000000 limit 0" reads as status 1, port closed, 2.5
        // virtual seconds and limit not reached.
        if (WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0 &&
            std::sscanf(report.c_str(), "status %d closed %d time %llu limit %d", &o.status, &closed, &nanos, &limit) == 4) {
            o.started = true;
            o.closed = closed != 0;
            o.limitHit = limit != 0;
            o.virtualSeconds = static_cast<double>(nanos) / 1e9;
        }
        o.err = report;
        if (WIFSIGNALED(waitStatus)) o.err += "\n(runner killed by signal " + std::to_string(WTERMSIG(waitStatus)) + ")";
        else if (WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) != 0)
            o.err += "\n(runner exit status " + std::to_string(WEXITSTATUS(waitStatus)) + ")";
        return o;
    }

    // Gathers what is wrong with a run into one violation, however many problems it has. Files are
    // compared whatever the status was, because a failed run may leave whole files but no damaged
    // ones.
    void check(const Case& c, const Outcome& o, const fs::path& dir) {
        if (o.notRun) {
            ++notRun_;
            return;
        }
        ++runs_;
        std::vector<std::string> problems;
        // Tested first, since a killed run has no report and would otherwise be listed as crashed.
        if (o.hung) {
            problems.push_back("hung: killed after " + std::to_string(kWallLimitSeconds) + " s of wall time");
        } else if (!o.started) {
            problems.push_back("the run did not report (crashed, sanitizer report or killed)");
        } else {
            if (o.limitHit) problems.push_back("did not end within " + std::to_string(limitSeconds(c)) + " s");
            if (!c.allowed.count(o.status)) problems.push_back("exit status " + std::to_string(o.status));
            if (!o.closed) problems.push_back("port left open");
        }
        bool thumbs = std::find(c.args.begin(), c.args.end(), "-T") != c.args.end();
        std::map<std::string, const std::string*> expected;
        for (int p = 1; p <= kPages; ++p) {
            if (thumbs) expected[Name("thumb%03d.jpg", p)] = &thumbs_[p - 1];
            else expected[Name("pic%05d.jpg", p)] = &pictures_[p - 1];
        }
        std::set<std::string> seen;
        for (const auto& entry : fs::directory_iterator(dir)) {
            std::string name = entry.path().filename().string();
            // Written by the runner's redirected output, not a file the program saved.
            if (name == ".report") continue;
            auto it = expected.find(name);
            if (it == expected.end()) {
                problems.push_back("unexpected file " + name);
                continue;
            }
            seen.insert(name);
            std::string got = ReadFile(entry.path());
            if (got != *it->second)
                problems.push_back(name + " differs from the card (" + std::to_string(got.size()) + " of " +
                                   std::to_string(it->second->size()) + " bytes)");
        }
        // Missing files count only if the run claims success and its case promises the full set.
        if (o.started && o.status == 0 && c.complete && seen.size() != expected.size())
            problems.push_back("status 0 with " + std::to_string(seen.size()) + " of " +
                               std::to_string(expected.size()) + " files");
        if (!problems.empty()) {
            ++violations_;
            std::string joined;
            for (auto& p : problems) joined += (joined.empty() ? "" : "; ") + p;
            std::printf("VIOLATION %s %s [%s] (%s): %s\n", c.program.c_str(), Join(c.args).c_str(), c.sim.c_str(),
                        c.label.c_str(), joined.c_str());
            // Caps long output, such as a sanitizer's, at 2000 characters per violation.
            std::string err = o.err.substr(0, 2000);
            std::printf("  %s\n", err.c_str());
        }
    }

    static std::string Join(const std::vector<std::string>& v) {
        std::string s;
        for (auto& a : v) s += (s.empty() ? "" : " ") + a;
        return s;
    }

    std::string runnerDir_;
    fs::path root_, card_;
    std::vector<std::string> pictures_, thumbs_;
    // Virtual seconds of the fault-free run, by program and mode.
    std::map<std::string, double> cleanSeconds_;
    int runs_ = 0, violations_ = 0, notRun_ = 0;
    // Never reset, so a hang in one batch also holds back the next.
    bool hungSeen_ = false;
};

}  // namespace

namespace {

std::string Num(long v) { return std::to_string(v); }

// Payload bytes of packet k (1-based) of a transfer of size bytes.
long PayloadOf(size_t size, int packet, int k) {
    // For 5000 bytes in 2048-byte packets, packet 3 has 5000 - 4096 = 904 bytes left. k must name
    // a packet that exists, or the result is zero or negative.
    long left = static_cast<long>(size) - static_cast<long>(packet) * (k - 1);
    return std::min<long>(packet, left);
}

// Set program before the first add, since each case takes a copy of it at that moment.
struct Builder {
    std::vector<Case> cases;
    std::string program;

    void add(std::vector<std::string> args, std::string sim, std::set<int> allowed, bool complete,
             std::string label, int extraSeconds = 0) {
        Case c;
        c.program = program;
        c.args = std::move(args);
        c.sim = std::move(sim);
        c.allowed = std::move(allowed);
        c.complete = complete;
        c.label = std::move(label);
        c.extraSeconds = extraSeconds;
        cases.push_back(std::move(c));
    }
    void disk(std::vector<std::string> args, long limit, std::string label) {
        add(std::move(args), "", {1}, false, std::move(label));
        // Applies to the case that add has just appended.
        cases.back().fileLimit = limit;
    }
};

// Every fault at its places, for one program.
void FixedCases(Builder& b) {
    const std::vector<std::string> pictures, thumbs{"-T"};
    // Packet places: first and last packet of the first and last page, and a
    // middle one of each page.
    const std::pair<int, int> picturePlaces[] = {{1, 1}, {1, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3}};
    for (auto [page, k] : picturePlaces) {
        std::string at = Num(page) + ":" + Num(k);
        long payload = PayloadOf(kPictureSizes[page - 1], kDefaultPacket, k);
        b.add(pictures, "checksum=" + at, {0}, true, "bad checksum once");
        b.add(pictures, "checksum-always=" + at, {1}, false, "bad checksum every time");
        for (long bytes : {2L, 4 + payload / 2, 4 + payload + 1})
            b.add(pictures, "cut-packet=" + at + ":" + Num(bytes), {0}, true, "packet cut short");
    }
    b.add(pictures, "silence=2000 cut-packet=2:3:100", {0}, true, "deaf after a cut packet", 2);
    b.add({"-f", "2", "-t", "3"}, "checksum=2:1 checksum=3:3", {0}, false, "range with bad packets");

    for (int bytes : {0, 5, 9}) {
        b.add(pictures, "cut=count:" + Num(bytes), {0}, true, "count reply cut");
        b.add(pictures, "cut=size:" + Num(bytes), {0}, true, "size reply cut");
    }
    b.add(pictures, "short-count=9", {0}, true, "nine short count replies");
    b.add(pictures, "short-count=3:0", {0}, true, "three empty count replies");
    b.add(pictures, "short-count=10", {1}, false, "ten short count replies");
    b.add(pictures, "reply-type=size:0x0002", {1}, false, "size reply of wrong type");
    b.add(pictures, "reply-type=size:0x0103", {1}, false, "size reply with a second head byte");
    b.add(pictures, "reply-length=size:5", {1}, false, "size reply of wrong length");
    b.add(pictures, "reply-type=count:0x0002 reply-length=count:7", {0}, true, "odd count reply");
    b.add(pictures, "reply-type=status10:0x0009", {0}, true, "odd status reply");
    b.add(pictures, "junk=01,06,95,00,ff", {0}, true, "junk before NAK");
    b.add(pictures, "delay=1000", {0}, true, "slow first packet", 1);
    b.add(pictures, "delay=6000", {1}, false, "first packet after the read time-out", 6);
    for (int packet : {700, 65535})
        b.add(pictures, "packet=" + Num(packet), {0}, true, "packet size");
    // One byte a packet: five pauses and an acknowledgement per byte.
    b.add(pictures, "packet=1", {0}, true, "packet size", 3000);
    // Every read of the camera ends at the read time-out, and the run goes on.
    b.add(pictures, "cut=status10:5", {0}, true, "status reply cut in a picture", 5);
    b.add(pictures, "cut=size:7 silence=6000", {0}, true, "deaf when woken and at the attempt frame", 11);
    b.add(pictures, "cut=status10:3 silence=6000", {0}, true, "deaf to the select frame", 11);
    // A camera gone for good costs each attempt its bounded wake, and
    // empty packets for ever fail each attempt: the ten end the run.
    b.add(pictures, "silence=forever cut=size:4", {1}, false, "camera silent for good", 30);
    b.add(pictures, "packet=0", {1}, false, "empty packets for ever", 5);
    b.add(pictures, "silence=3000 restart=1 cut-packet=2:3:100", {0}, true, "switched off and on mid-run", 20);
    b.add(pictures, "off=12000", {0}, true, "switched on after the start", 12);
    b.disk(pictures, 4000, "disk full on page 2");
    b.disk(pictures, 0, "disk full at once");

    const std::pair<int, int> thumbPlaces[] = {{1, 1}, {1, 2}, {2, 2}, {3, 1}};
    for (auto [page, k] : thumbPlaces) {
        std::string at = "t" + Num(page) + ":" + Num(k);
        long payload = PayloadOf(kThumbSizes[page - 1], 512, k);
        b.add(thumbs, "packet=512 checksum=" + at, {0}, false, "bad thumbnail checksum");
        b.add(thumbs, "packet=512 cut-packet=" + at + ":" + Num(4 + payload / 2), {0}, false,
              "thumbnail packet cut short");
    }
    b.add(thumbs, "packet=512 checksum-always=t2:1", {0}, false, "bad thumbnail checksum every time");
    b.add(thumbs, "checksum=1:1", {0}, true, "picture fault in a thumbnail run");
    b.add(thumbs, "reply-type=thumbsize:0x0002", {1}, false, "thumbnail size reply of wrong type");
    b.add(thumbs, "reply-length=thumbsize:5", {1}, false, "thumbnail size reply of wrong length");
    b.add(thumbs, "cut=status27:3", {0}, true, "status 27 reply cut");
    b.add(thumbs, "cut=status10:0", {0}, true, "status 10 reply cut");
    b.add(thumbs, "junk=01,06", {0}, true, "junk before NAK");
    b.add(thumbs, "cut=count:5", {1}, false, "count reply cut before the count in a thumbnail run", 5);
    b.add(thumbs, "short-count=3", {0}, true, "count reply short in a thumbnail run", 5);
    b.add(thumbs, "cut=thumbsize:3", {1}, false, "thumbnail size reply cut", 5);
    b.disk(thumbs, 1000, "disk full on thumbnail 2");
}

// Seeded random combinations of faults that each leave the run able to
// complete, sometimes with one fault that must end it.
void RandomCases(std::vector<Case>& cases, uint32_t seed, int count) {
    // One generator feeds the draws of all cases, so adding or reordering a draw changes the cases
    // after it for the same seed. The distribution's results may also differ between standard
    // libraries.
    std::mt19937 random(seed);
    // Both ends are included: pick(0, 3) == 0 holds in one case of four.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int n = 0; n < count; ++n) {
        Case c;
        c.program = kPrograms[pick(0, 3)];
        bool thumbs = pick(0, 3) == 0;
        if (thumbs) c.args = {"-T"};
        int packet = std::vector<int>{300, 1000, 2048, 3000}[pick(0, 3)];
        std::vector<std::string> words{"packet=" + Num(packet)};
        // fatal makes status 1 the one allowed ending. mayMiss lifts the demand for the full set,
        // but in thumbnail runs alone.
        bool fatal = false, mayMiss = false;
        int extra = 0;
        int faults = pick(1, 3);
        for (int f = 0; f < faults; ++f) {
            int page = pick(1, kPages);
            std::string t = thumbs ? "t" : "";
            // May name a packet the file does not have, such as packet 4 of 3000 bytes in
            // 1000-byte packets. The fault then never happens, and the expectations still hold.
            int k = pick(1, 4);
            switch (pick(0, 6)) {
            case 0:
                words.push_back("checksum=" + t + Num(page) + ":" + Num(k));
                mayMiss = true;
                break;
            case 1:
                // From nothing sent at all up to the four head bytes, a full payload and one byte
                // more.
                words.push_back("cut-packet=" + t + Num(page) + ":" + Num(k) + ":" + Num(pick(0, packet + 5)));
                mayMiss = true;
                break;
            case 2:
                if (thumbs) words.push_back("cut=status27:" + Num(pick(0, 9)));
                else words.push_back(std::string(pick(0, 1) ? "cut=count:" : "cut=size:") + Num(pick(0, 9)));
                break;
            case 3:
                // At most seven, so that with two cut count replies the
                // count still comes on the tenth attempt.
                if (!thumbs) words.push_back("short-count=" + Num(pick(0, 7)) + ":" + Num(pick(0, 9)));
                break;
            case 4: {
                std::string junk = "junk=";
                int bytes = pick(1, 4);
                for (int i = 0; i < bytes; ++i) {
                    int v = pick(0, 255);
                    if (v == 0x15) v = 0x16;  // a NAK in the junk is no junk
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "%s%02x", i ? "," : "", v);
                    junk += hex;
                }
                words.push_back(junk);
                break;
            }
            case 5: {
                // Stays below the 5 s read time-out, so the run can still complete; the 4 extra
                // seconds cover the longest delay.
                int ms = pick(0, 3000);
                words.push_back("delay=" + Num(ms));
                extra = 4;
                break;
            }
            case 6:
                // Two times out of three this choice adds no fault at all, which keeps runs that
                // must fail rare.
                if (pick(0, 2) == 0) {
                    // One fault that ends the run.
                    if (thumbs) {
                        words.push_back("reply-length=thumbsize:" + Num(pick(5, 9)));
                        fatal = true;
                    } else if (pick(0, 1)) {
                        words.push_back("reply-type=size:" + Num(pick(4, 9)));
                        fatal = true;
                    } else {
                        // Always packet 1, which each picture has, so the fault is sure to strike
                        // and status 1 can be demanded.
                        words.push_back("checksum-always=" + Num(page) + ":1");
                        fatal = true;
                    }
                }
                break;
            }
        }
        std::string sim;
        for (auto& w : words) sim += (sim.empty() ? "" : " ") + w;
        c.sim = sim;
        // One fatal fault decides the status, whatever harmless ones were drawn with it.
        c.allowed = fatal ? std::set<int>{1} : std::set<int>{0};
        c.complete = !fatal && !(thumbs && mayMiss);
        c.extraSeconds = extra;
        c.label = "random " + Num(n);
        cases.push_back(std::move(c));
    }
}

}  // namespace

// Returns 0 without violations, 1 with some, and 2 for a missing argument or temporary folder.
// Runs held back by a hang are no violations themselves, but the hung run is one.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s RUNNERDIR [SEED [RANDOMRUNS]]\n", argv[0]);
        return 2;
    }
    // The default seed is fixed so that a plain call repeats the same cases. The seed is printed
    // at the end, so another one can be given again.
    uint32_t seed = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 20240607;
    int randomRuns = argc > 3 ? std::atoi(argv[3]) : 240;

    char pattern[] = "/tmp/picdl-matrix-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    fs::path root = pattern;
    int violations;
    int runs;
    {
        Matrix matrix(argv[1], root);
        // Fills the clean times that the bounds in runAll depend on.
        matrix.measureCleanRuns();
        std::vector<Case> cases;
        for (const char* program : kPrograms) {
            // A new builder for each program, as its cases are appended to the common list in
            // full.
            Builder b;
            b.program = program;
            FixedCases(b);
            cases.insert(cases.end(), b.cases.begin(), b.cases.end());
        }
        RandomCases(cases, seed, randomRuns);
        matrix.runAll(cases);
        runs = matrix.runs();
        violations = matrix.violations();
        if (matrix.notRun() > 0) std::printf("%d runs not started after a run hung\n", matrix.notRun());
    }
    // Takes the card and the folders of the clean runs with it, which are not removed one by one.
    fs::remove_all(root);
    std::printf("%d runs, %d violations (random seed %u)\n", runs, violations, seed);
    return violations == 0 ? 0 : 1;
}
