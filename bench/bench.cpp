// The benchmark: how close the programs come to what the line allows, and at
// what cost. Every figure is a row with its target and its verdict.
//
//     picdl-bench BINDIR SAMPLECARD [--runs N] [--no-real | --dos | --realpc]
//
// Each timed figure is measured N times (default 3) and shown as
// min / median / max; its verdict goes by the median.
//
// Ideal time: the exchange run under the virtual clock against the camera
// in process. That clock moves only by what the exchange mandates: each
// byte's line time (10 bit times at the rate in force, both ways), the step
// pauses, the 2 ms before every written byte, and the camera's answer
// delays; the program's own work takes no virtual time but for about a
// microsecond per port access. So its end time is the ideal of the exchange.
//
// The rows:
// - virtual time: picdl115 and picdl19 on the sample card and on a generated
//   large card, simulated seconds per real second (wall, and CPU time);
// - peak memory of picdl115 with the camera in process, on a card of 300
//   pictures of 100 KB: at most the largest picture plus 4 MB;
// - the main job: picdl115 with PICDL_PORT=sim on the real clock, as the
//   README's first command runs it: CPU / wall and wall / ideal;
// - over a pty: picdl115 against picdl-camera: wall / ideal, the program's
//   CPU / wall, and picdl-camera's CPU / wall;
// - on a real line: the same against picdl-camera --each-byte, which hands
//   the host each character at its own time as a serial driver does: the
//   program's CPU / wall and wall / ideal;
// - under load: the pty run with every core busy at a lower priority (nice
//   10), and the smallest gap before a written byte and the smallest pause
//   (over its ideal length) that picdl-camera saw on its side of the pty;
// - DOSBox: PICDL115.COM in DOSBox over a pty against picdl-camera, wall
//   less an empty DOSBox run (DOSBox's own start and end) over the ideal;
// - wine: picdl115.exe under wine over a pty against picdl-camera (COM3 of
//   a prefix of the benchmark's own linked to the pty): wall / ideal, and
//   the smallest gap and pause on the pty, quiet and under load;
// - a real DOS: PICDL115.COM -f 1 -t 3 under FreeDOS in QEMU against
//   picdl-camera on a pty, booted with HimemX alone (real mode) and with
//   HimemX + Jemm386 NOEMS (virtual-8086 mode), the two boots back to back
//   and their order swapped from one run to the next; each download timed
//   on the camera's trace, from the first wake byte to the last
//   acknowledgement, so that the boot is not in it; Jemm386's time over
//   real mode's.
//
// CPU time is user + system from the measured process's own rusage; on a
// shared machine it is the steadier figure.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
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
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifdef PICDL_BENCH_REALPC
#include "tests/support/freedos_pc.h"
#endif

namespace fs = std::filesystem;

namespace {

struct Measured {
    int status = -1;
    double wall = 0, cpu = 0;
    long peakKb = 0;
};

double Seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }
double CpuSeconds(const rusage& usage) { return Seconds(usage.ru_utime) + Seconds(usage.ru_stime); }

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Peak memory is read from the measured program's own rusage. A child forked
// from this process would start with this process's resident size as its
// peak (the cards are held here), so the program is started by a fresh
// image of this benchmark, which forks it and reports its rusage in a file.
constexpr const char* kLaunch = "--launch";

int Launch(int argc, char** argv) {
    // argv: --launch USAGEFILE PROGRAM ARGS...
    if (argc < 4) return 120;
    pid_t pid = fork();
    if (pid == 0) {
        execv(argv[3], argv + 3);
        _exit(121);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0) return 122;
    std::ofstream(argv[2]) << CpuSeconds(usage) << ' ' << usage.ru_maxrss << '\n';
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

std::string SelfPath() {
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).string();
}

// Runs argv in dir with extra environment entries, standard output and error
// to out.
Measured Run(const std::vector<std::string>& args, const fs::path& dir, const std::vector<std::string>& env,
             const fs::path& out) {
    const std::string self = SelfPath();
    const std::string usageFile = (dir / ".rusage").string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(self.c_str()));
    argv.push_back(const_cast<char*>(kLaunch));
    argv.push_back(const_cast<char*>(usageFile.c_str()));
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        if (o < 0 || in < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(o, 2) < 0 || chdir(dir.c_str()) != 0) _exit(120);
        for (auto& e : env) putenv(const_cast<char*>(e.c_str()));
        execv(argv[0], argv.data());
        _exit(121);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Measured m;
    m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::ifstream usage(usageFile);
    usage >> m.cpu >> m.peakKb;
    fs::remove(usageFile);
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m;
}

struct Card {
    fs::path dir;
    std::vector<std::string> pictures;
    size_t bytes() const {
        size_t n = 0;
        for (auto& p : pictures) n += p.size();
        return n;
    }
    size_t largest() const {
        size_t n = 0;
        for (auto& p : pictures) n = std::max(n, p.size());
        return n;
    }
};

Card LoadCard(const fs::path& dir) {
    Card card{dir, {}};
    std::vector<fs::path> names;
    for (auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ".jpg") names.push_back(e.path());
    std::sort(names.begin(), names.end());
    for (auto& n : names) card.pictures.push_back(ReadFile(n));
    return card;
}

// A card of count pictures of size random bytes (the camera does not look),
// each with a 1 KB thumbnail.
Card MakeCard(const fs::path& dir, int count, size_t size) {
    fs::create_directories(dir / "thumbs");
    std::mt19937 random(static_cast<unsigned>(count));
    for (int i = 0; i < count; ++i) {
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        char name[32];
        std::snprintf(name, sizeof name, "p%03d.jpg", i + 1);
        std::ofstream(dir / name, std::ios::binary).write(bytes.data(), bytes.size());
        std::ofstream(dir / "thumbs" / name, std::ios::binary).write(bytes.data(), 1024);
    }
    return LoadCard(dir);
}

// Pictures of the card found whole under their program's names in dir.
int WholeFiles(const Card& card, const fs::path& dir, const char* pattern = "pic%05zu.jpg") {
    int whole = 0;
    for (size_t i = 0; i < card.pictures.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, pattern, i + 1);
        if (ReadFile(dir / name) == card.pictures[i]) ++whole;
    }
    return whole;
}

void FreshDir(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
}

// picdl-camera serving a card on a pty of its own; it prints the pty's path
// on its first line. A camera that watches the line's spacing (its trace
// asked for in flags) reads at real-time priority where the system allows,
// so that the gaps it sees are not its own late wake-ups.
struct CameraProcess {
    pid_t pid = -1;
    std::string pty;
    std::chrono::steady_clock::time_point start;
};

CameraProcess StartCamera(const std::string& binDir, const fs::path& card, std::vector<std::string> flags = {}) {
    CameraProcess camera;
    int fds[2];
    if (pipe(fds) != 0) return camera;
    camera.start = std::chrono::steady_clock::now();
    camera.pid = fork();
    if (camera.pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 2);
        if (std::find(flags.begin(), flags.end(), "--trace") != flags.end()) {
            sched_param priority{};
            priority.sched_priority = 10;
            sched_setscheduler(0, SCHED_FIFO, &priority);
        }
        std::vector<std::string> args{binDir + "/picdl-camera", "--card", card.string()};
        args.insert(args.end(), flags.begin(), flags.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(121);
    }
    close(fds[1]);
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') camera.pty += c;
    close(fds[0]);
    return camera;
}

// Stops the camera; its wall and CPU time from its start.
Measured StopCamera(const CameraProcess& camera) {
    Measured m;
    if (camera.pid <= 0) return m;
    kill(camera.pid, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(camera.pid, &status, 0, &usage);
    m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - camera.start).count();
    m.cpu = CpuSeconds(usage);
    m.peakKb = usage.ru_maxrss;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m;
}

std::string FindInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    return "";
}

// DOSBox, headless, with dir as drive C and the pty (if any) on COM3,
// running the command lines of its autoexec and then ending. The picture
// files DOS writes have upper-case names. The CPU is DOSBox's default, as
// the README runs it.
Measured RunDosbox(const fs::path& dir, const std::string& pty, const std::vector<std::string>& commands) {
    std::ofstream conf(dir / "dosbox.conf");
    conf << "[sdl]\noutput=surface\n[dosbox]\nmemsize=16\n"
         << "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[midi]\nmpu401=none\nmididevice=none\n"
         << "[serial]\nserial1=disabled\nserial2=disabled\nserial4=disabled\nserial3="
         << (pty.empty() ? "disabled" : "directserial realport:" + pty.substr(5)) << "\n"
         << "[autoexec]\nmount c \"" << dir.string() << "\"\nc:\n";
    for (const std::string& command : commands) conf << command << "\n";
    conf << "exit\n";
    conf.close();
    return Run({FindInPath("dosbox"), "-conf", (dir / "dosbox.conf").string(), "-noconsole", "-exit"}, dir,
               {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + dir.string()}, dir / "dosbox.log");
}

// A run of the in-process runner under the virtual clock: virtual seconds
// at its end, and real time.
struct Virtual {
    Measured m;
    double simSeconds = 0;
    int whole = 0;
};

Virtual RunVirtual(const std::string& program, const Card& card, const fs::path& dir) {
    FreshDir(dir);
    fs::path report = dir / ".report";
    Virtual v;
    v.m = Run({std::string(PICDL_RUNNER_DIR) + "/matrix_run_" + program, card.dir.string(), "", "1000000", "-1"}, dir,
              {}, report);
    unsigned long long nanos = 0;
    int closed = 0, limit = 0;
    std::sscanf(ReadFile(report).c_str(), "status %d closed %d time %llu limit %d", &v.m.status, &closed, &nanos,
                &limit);
    v.simSeconds = nanos / 1e9;
    v.whole = WholeFiles(card, dir);
    return v;
}

// One figure of the table: its values over the runs, and its target.
struct Row {
    std::string figure;
    enum class Target { None, AtMost, AtLeast, Between } kind = Target::None;
    double target = 0;
    double upper = 0;  // Between: target is the lower bound
    const char* format = "%.3f";
    std::vector<double> values;
    std::string note;  // why a run does not count, or what the figure leaves out

    double median() const {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    // Judged on the figures as the table prints them, at the row's
    // precision, so that a verdict can be checked by eye.
    bool met() const {
        if (values.empty()) return false;
        const double shown = Shown(median());
        switch (kind) {
            case Target::AtMost: return shown <= Shown(target);
            case Target::AtLeast: return shown >= Shown(target);
            case Target::Between: return shown >= Shown(target) && shown <= Shown(upper);
            case Target::None: break;
        }
        return true;
    }
    double Shown(double value) const {
        char text[32];
        std::snprintf(text, sizeof text, format, value);
        return std::strtod(text, nullptr);
    }
};

std::string Figure(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The table so far, in the order the rows were made.
class Table {
public:
    Row& row(const std::string& figure, Row::Target kind = Row::Target::None, double target = 0,
             const char* format = "%.3f") {
        for (Row& r : rows_)
            if (r.figure == figure) return r;
        rows_.push_back(Row{figure, kind, target, 0, format, {}, {}});
        return rows_.back();
    }
    Row& between(const std::string& figure, double lower, double upper, const char* format) {
        Row& r = row(figure, Row::Target::Between, lower, format);
        r.upper = upper;
        return r;
    }
    // A run whose download did not come out whole spoils its figures.
    void failed(const std::string& what, int status, int whole, size_t pictures) {
        std::printf("   %s: exit status %d, %d of %zu pictures whole\n", what.c_str(), status, whole, pictures);
        ++failures_;
    }

    // Prints the table; returns the number of figures that missed their
    // targets, and of runs that failed.
    int print() const {
        std::printf("\n%-84s %26s %16s %s\n", "figure", "min / median / max", "target", "verdict");
        int missed = 0;
        for (const Row& r : rows_) {
            std::string spread = "-";
            if (!r.values.empty()) {
                auto [lo, hi] = std::minmax_element(r.values.begin(), r.values.end());
                spread = Figure(r.format, *lo) + " / " + Figure(r.format, r.median()) + " / " + Figure(r.format, *hi);
            }
            std::string target = r.kind == Row::Target::AtMost    ? "<= " + Figure(r.format, r.target)
                                 : r.kind == Row::Target::AtLeast ? ">= " + Figure(r.format, r.target)
                                 : r.kind == Row::Target::Between
                                     ? Figure(r.format, r.target) + " .. " + Figure(r.format, r.upper)
                                     : "";
            const char* verdict = r.kind == Row::Target::None ? "" : r.met() ? "met" : "MISSED";
            if (r.kind != Row::Target::None && !r.met()) ++missed;
            std::printf("%-84s %26s %16s %s%s%s\n", r.figure.c_str(), spread.c_str(), target.c_str(), verdict,
                        r.note.empty() ? "" : "  ", r.note.c_str());
        }
        std::printf("\n%d figures missed their targets; %d runs failed\n", missed, failures_);
        return missed + failures_;
    }

private:
    std::deque<Row> rows_;  // a row stays where it is as others are added
    int failures_ = 0;
};

struct Options {
    std::string binDir;
    int runs = 3;
    bool real = true;
    bool dosOnly = false;     // of the real-time figures only the DOSBox row
    bool realpcOnly = false;  // of the real-time figures only the FreeDOS row
};

struct Program {
    const char* name;
    unsigned rate;
};
constexpr Program kPrograms[] = {{"picdl115", 115200}, {"picdl19", 19200}};

// Virtual time: simulated seconds per real second, and the ideal time of
// picdl115's exchange on the sample card (the median of its runs).
double VirtualRows(Table& table, const Options& options, const Card& sample, const Card& large, const fs::path& root) {
    std::vector<double> ideal;
    for (const Program& program : kPrograms) {
        for (const Card* card : {&sample, &large}) {
            const std::string name = std::string(program.name) + ", " + (card == &sample ? "sample" : "large") + " card";
            const bool targeted = program.rate == 115200;
            Row& perWall = table.row("virtual time " + name + ": simulated s per real s",
                                     targeted ? Row::Target::AtLeast : Row::Target::None, 1000, "%.0f");
            Row& perCpu = table.row("virtual time " + name + ": simulated s per CPU s",
                                    targeted ? Row::Target::AtLeast : Row::Target::None, 1000, "%.0f");
            Row& rate = table.row("virtual time " + name + ": picture B/s (line limit " +
                                      std::to_string(program.rate / 10) + ")",
                                  Row::Target::None, 0, "%.0f");
            // The large card's runs are long and steady: one is enough.
            for (int run = 0; run < (card == &sample ? options.runs : 1); ++run) {
                Virtual v = RunVirtual(program.name, *card, root / "virtual");
                if (v.m.status != 0 || v.whole != static_cast<int>(card->pictures.size())) {
                    table.failed(name, v.m.status, v.whole, card->pictures.size());
                    continue;
                }
                perWall.values.push_back(v.simSeconds / v.m.wall);
                perCpu.values.push_back(v.simSeconds / v.m.cpu);
                rate.values.push_back(card->bytes() / v.simSeconds);
                if (card == &sample && program.rate == 115200) ideal.push_back(v.simSeconds);
                std::printf("   %s: %.1f simulated s in %.3f s, CPU %.3f s\n", name.c_str(), v.simSeconds, v.m.wall,
                            v.m.cpu);
            }
        }
    }
    Row& idealRow = table.row("ideal time, picdl115, sample card: s", Row::Target::None, 0, "%.2f");
    idealRow.values = ideal;
    return idealRow.median();
}

// Peak memory with the camera in process, on a card much larger than any
// picture: what the program holds must not grow with the card.
void MemoryRow(Table& table, const Options& options, const fs::path& root) {
    const Card card = MakeCard(root / "many", 300, 100 * 1024);
    const double limit = (card.largest() + 4.0 * 1024 * 1024) / (1024.0 * 1024);
    Row& row = table.row("peak memory, PICDL_PORT=sim, card of 300 x 100 KB: MB", Row::Target::AtMost, limit, "%.2f");
    for (int run = 0; run < options.runs; ++run) {
        fs::path dir = root / "memory";
        FreshDir(dir);
        Measured m = Run({options.binDir + "/picdl115"}, dir,
                         {"PICDL_PORT=sim", "PICDL_CLOCK=virtual", "PICDL_CARD=" + card.dir.string()}, root / "out");
        int whole = WholeFiles(card, dir);
        if (m.status != 0 || whole != static_cast<int>(card.pictures.size())) {
            table.failed("memory run", m.status, whole, card.pictures.size());
            continue;
        }
        row.values.push_back(m.peakKb / 1024.0);
        std::printf("   memory run: peak %.2f MB\n", m.peakKb / 1024.0);
    }
}

// The main job: picdl115 against the camera in process, on the real clock.
void MainJobRows(Table& table, const Options& options, const Card& sample, double ideal, const fs::path& root) {
    Row& cpu = table.row("main job (PICDL_PORT=sim, real time, picdl115): CPU s per wall s", Row::Target::AtMost, 0.01,
                         "%.4f");
    Row& wall = table.row("main job: wall / ideal", Row::Target::AtMost, 1.002, "%.4f");
    for (int run = 0; run < options.runs; ++run) {
        fs::path dir = root / "main";
        FreshDir(dir);
        Measured m = Run({options.binDir + "/picdl115"}, dir, {"PICDL_PORT=sim", "PICDL_CARD=" + sample.dir.string()},
                         root / "out");
        int whole = WholeFiles(sample, dir);
        if (m.status != 0 || whole != static_cast<int>(sample.pictures.size())) {
            table.failed("main job", m.status, whole, sample.pictures.size());
            continue;
        }
        cpu.values.push_back(m.cpu / m.wall);
        wall.values.push_back(m.wall / ideal);
        std::printf("   main job: wall %.2f s, CPU %.3f s\n", m.wall, m.cpu);
    }
}

// One download of the sample card by picdl115 over a pty against
// picdl-camera started with flags.
struct PtyRun {
    Measured program, camera;
    int whole = 0;
};

PtyRun RunOverPty(const Options& options, const Card& card, const std::vector<std::string>& flags,
                  const fs::path& root) {
    fs::path dir = root / "pty";
    FreshDir(dir);
    PtyRun run;
    CameraProcess server = StartCamera(options.binDir, card.dir, flags);
    if (server.pid < 0) return run;
    run.program = Run({options.binDir + "/picdl115"}, dir, {"PICDL_PORT=" + server.pty, "PICDL_CLOCK=real"},
                      root / "out");
    run.camera = StopCamera(server);
    run.whole = WholeFiles(card, dir);
    return run;
}

// picdl115 over a pty against picdl-camera.
void PtyRows(Table& table, const Options& options, const Card& sample, double ideal, const fs::path& root) {
    Row& wall = table.between("picdl115 over a pty against picdl-camera: wall / ideal", 0.999, 1.005, "%.4f");
    Row& cpu = table.row("picdl115 over a pty: the program's CPU s per wall s", Row::Target::AtMost, 0.005, "%.4f");
    Row& camera = table.row("picdl-camera serving that run: CPU s per wall s", Row::Target::AtMost, 0.02, "%.4f");
    Row& peak = table.row("picdl115 over a pty: peak memory MB", Row::Target::AtMost,
                          (sample.largest() + 4.0 * 1024 * 1024) / (1024.0 * 1024), "%.2f");
    for (int run = 0; run < options.runs; ++run) {
        PtyRun r = RunOverPty(options, sample, {}, root);
        if (r.program.status != 0 || r.whole != static_cast<int>(sample.pictures.size())) {
            table.failed("pty run", r.program.status, r.whole, sample.pictures.size());
            continue;
        }
        wall.values.push_back(r.program.wall / ideal);
        cpu.values.push_back(r.program.cpu / r.program.wall);
        camera.values.push_back(r.camera.cpu / r.camera.wall);
        peak.values.push_back(r.program.peakKb / 1024.0);
        std::printf("   pty run: wall %.2f s, CPU %.3f s; camera: wall %.2f s, CPU %.3f s\n", r.program.wall,
                    r.program.cpu, r.camera.wall, r.camera.cpu);
    }
}

// A real line: picdl-camera --each-byte hands the host each character at the
// time its stop bit arrives, as a serial driver with a small FIFO trigger
// does, so the program wakes for characters as they come.
void RealLineRows(Table& table, const Options& options, const Card& sample, double ideal, const fs::path& root) {
    Row& cpu = table.row("picdl115 against picdl-camera --each-byte: the program's CPU s per wall s",
                         Row::Target::AtMost, 0.01, "%.4f");
    Row& wall = table.row("picdl115 against picdl-camera --each-byte: wall / ideal", Row::Target::None, 0, "%.4f");
    for (int run = 0; run < options.runs; ++run) {
        PtyRun r = RunOverPty(options, sample, {"--each-byte"}, root);
        if (r.program.status != 0 || r.whole != static_cast<int>(sample.pictures.size())) {
            table.failed("each-byte run", r.program.status, r.whole, sample.pictures.size());
            continue;
        }
        cpu.values.push_back(r.program.cpu / r.program.wall);
        wall.values.push_back(r.program.wall / ideal);
        std::printf("   each-byte run: wall %.2f s, CPU %.3f s; camera CPU %.3f s\n", r.program.wall, r.program.cpu,
                    r.camera.cpu);
    }
}

// The gap before each byte the program wrote, in seconds, from the last
// thing on the line before it (a byte either way), as a trace shows them.
std::vector<double> WrittenGaps(const fs::path& trace) {
    std::ifstream in(trace);
    std::vector<double> gaps;
    double last = -1;
    for (std::string line; std::getline(in, line);) {
        double t = 0;
        char direction[16];
        if (std::sscanf(line.c_str(), "%lf %15s", &t, direction) != 2 || direction[0] == '#') continue;
        if (std::strcmp(direction, "pc>cam") == 0 && last >= 0) gaps.push_back(t - last);
        last = t;
    }
    return gaps;
}

// The written gaps of picdl115's exchange on the virtual clock: the spacing
// the program gives the line.
std::vector<double> IdealGaps(const Options& options, const Card& sample, const fs::path& root) {
    fs::path dir = root / "ideal";
    FreshDir(dir);
    Run({options.binDir + "/picdl115"}, dir,
        {"PICDL_PORT=sim", "PICDL_CLOCK=virtual", "PICDL_CARD=" + sample.dir.string(), "PICDL_TRACE=" + (dir / "trace").string()},
        root / "out");
    return WrittenGaps(dir / "trace");
}

// The spacing picdl-camera saw on its side of the pty, next to the ideal:
// the smallest gap before a written byte where the program makes 2 ms, and
// the smallest pause (a gap of 10 ms or more) over its ideal length.
struct SpacingRows {
    Row& gap;
    Row& pause;
    SpacingRows(Table& table, const std::string& name)
        : gap(table.row(name + ": smallest gap before a written byte, ms", Row::Target::AtLeast, 1.9, "%.2f")),
          pause(table.row(name + ": smallest pause / its length", Row::Target::AtLeast, 0.95, "%.3f")) {}

    void add(const std::vector<double>& ideal, const fs::path& cameraTrace) {
        const std::vector<double> seen = WrittenGaps(cameraTrace);
        if (seen.size() != ideal.size() || ideal.empty()) {
            gap.note = "a run wrote " + std::to_string(seen.size()) + " bytes, the ideal " + std::to_string(ideal.size());
            return;
        }
        double least = 1e9, leastPause = 1e9;
        for (size_t i = 0; i < ideal.size(); ++i) {
            if (ideal[i] < 0.010) least = std::min(least, seen[i]);
            else leastPause = std::min(leastPause, seen[i] / ideal[i]);
        }
        gap.values.push_back(least * 1000);
        pause.values.push_back(leastPause);
    }
};

// Every core busy at a lower priority than the programs measured: a
// spinning child per core at nice 10, for as long as this lives.
class Load {
public:
    Load() {
        for (long n = sysconf(_SC_NPROCESSORS_ONLN); n > 0; --n) {
            pid_t pid = fork();
            if (pid == 0) {
                setpriority(PRIO_PROCESS, 0, 10);
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~Load() {
        for (pid_t pid : pids_) kill(pid, SIGKILL);
        for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
    }
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

private:
    std::vector<pid_t> pids_;
};

// The pty run with every core busy: the line's spacing as the camera saw it.
void LoadRows(Table& table, const Options& options, const Card& sample, double ideal,
              const std::vector<double>& idealGaps, const fs::path& root) {
    SpacingRows spacing(table, "under load, picdl115 over a pty");
    Row& wall = table.row("under load, picdl115 over a pty: wall / ideal", Row::Target::None, 0, "%.4f");
    const fs::path trace = root / "camera-trace";
    for (int run = 0; run < options.runs; ++run) {
        PtyRun r;
        {
            Load load;
            r = RunOverPty(options, sample, {"--trace", trace.string()}, root);
        }
        if (r.program.status != 0 || r.whole != static_cast<int>(sample.pictures.size())) {
            table.failed("run under load", r.program.status, r.whole, sample.pictures.size());
            continue;
        }
        wall.values.push_back(r.program.wall / ideal);
        spacing.add(idealGaps, trace);
        std::printf("   run under load: wall %.2f s, CPU %.3f s\n", r.program.wall, r.program.cpu);
    }
}

// PICDL115.COM in DOSBox over a pty: the same exchange as picdl115's, so the
// same ideal. DOSBox's own start and end are measured alone (an empty run).
void DosboxRows(Table& table, const Options& options, const Card& sample, double ideal, const fs::path& root) {
    const fs::path com = fs::path(options.binDir) / ".." / "dos" / "PICDL115.COM";
    Row& net = table.row("PICDL115.COM in DOSBox: (wall - DOSBox alone) / ideal", Row::Target::AtMost, 1.01, "%.4f");
    Row& whole = table.row("PICDL115.COM in DOSBox: wall / ideal, DOSBox's start and end included", Row::Target::None,
                           0, "%.4f");
    if (!fs::exists(com) || FindInPath("dosbox").empty()) {
        net.note = "not measured: no build/dos/PICDL115.COM or no dosbox";
        return;
    }
    for (int run = 0; run < options.runs; ++run) {
        fs::path dir = root / "dos";
        FreshDir(dir);
        Measured alone = RunDosbox(dir, "", {});
        fs::copy_file(com, dir / "PICDL115.COM");
        CameraProcess server = StartCamera(options.binDir, sample.dir);
        if (server.pid < 0) return;
        Measured m = RunDosbox(dir, server.pty, {"PICDL115.COM > OUT.TXT"});
        StopCamera(server);
        int files = WholeFiles(sample, dir, "PIC%05zu.JPG");
        if (m.status != 0 || files != static_cast<int>(sample.pictures.size())) {
            table.failed("DOSBox run", m.status, files, sample.pictures.size());
            continue;
        }
        net.values.push_back((m.wall - alone.wall) / ideal);
        whole.values.push_back(m.wall / ideal);
        std::printf("   DOSBox run: wall %.2f s, DOSBox alone %.2f s\n", m.wall, alone.wall);
    }
}

// picdl115.exe under wine over a pty: the same exchange as picdl115's, so
// the same ideal; wine's own start is in the wall time. The wine prefix is
// the benchmark's own, its server kept running across the runs.
void WineRows(Table& table, const Options& options, const Card& sample, double ideal,
              const std::vector<double>& idealGaps, const fs::path& root) {
    const fs::path exe = fs::path(options.binDir) / ".." / "windows" / "picdl115.exe";
    Row& wall = table.row("picdl115.exe under wine over a pty: wall / ideal", Row::Target::AtMost, 1.01, "%.4f");
    SpacingRows quiet(table, "picdl115.exe under wine over a pty");
    SpacingRows loaded(table, "under load, picdl115.exe under wine over a pty");
    // The loader that keeps the 64-bit program in the process timed, also
    // where wine32 is installed (as the wine tests choose it).
    const char* loader = std::getenv("WINELOADER");
    const std::string wine = loader && access(loader, X_OK) == 0                ? loader
                             : access("/usr/lib/wine/wine64", X_OK) == 0 ? "/usr/lib/wine/wine64"
                                                                          : FindInPath("wine");
    const std::string server = FindInPath("wineserver"), boot = FindInPath("wineboot");
    if (!fs::exists(exe) || wine.empty() || server.empty() || boot.empty()) {
        wall.note = "not measured: no build/windows/picdl115.exe or no wine";
        return;
    }
    const fs::path prefix = root / "wine";
    fs::create_directories(prefix);
    const std::vector<std::string> env{"WINEPREFIX=" + prefix.string(), "WINEDEBUG=-all",
                                       "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d", "WINELOADER=" + wine};
    Run({server, "-p"}, root, env, root / "wine.log");
    Run({boot, "-i"}, root, env, root / "wine.log");
    const fs::path trace = root / "camera-trace";
    for (int run = 0; run < 2 * options.runs; ++run) {
        const bool underLoad = run >= options.runs;
        fs::path dir = root / "windows";
        FreshDir(dir);
        CameraProcess camera = StartCamera(options.binDir, sample.dir, {"--trace", trace.string()});
        if (camera.pid < 0) break;
        const fs::path link = prefix / "dosdevices" / "com3";
        fs::remove(link);
        fs::create_symlink(camera.pty, link);
        Measured m;
        {
            std::optional<Load> load;
            if (underLoad) load.emplace();
            m = Run({wine, exe.string()}, dir, env, root / "out");
        }
        StopCamera(camera);
        int whole = WholeFiles(sample, dir);
        if (m.status != 0 || whole != static_cast<int>(sample.pictures.size())) {
            table.failed(underLoad ? "wine run under load" : "wine run", m.status, whole, sample.pictures.size());
            continue;
        }
        if (!underLoad) wall.values.push_back(m.wall / ideal);
        (underLoad ? loaded : quiet).add(idealGaps, trace);
        std::printf("   wine run%s: wall %.2f s, CPU %.3f s\n", underLoad ? " under load" : "", m.wall, m.cpu);
    }
    Run({server, "-k"}, root, env, root / "wine.log");
}

#ifdef PICDL_BENCH_REALPC
// The camera's side of a download: from its trace, the time of the first
// byte the PC wrote (the wake) to that of the last acknowledgement it wrote.
double DownloadSeconds(const fs::path& trace) {
    std::ifstream in(trace);
    double first = -1, lastAck = -1;
    for (std::string line; std::getline(in, line);) {
        double t = 0;
        unsigned rate = 0, byte = 0;
        char direction[16];
        if (std::sscanf(line.c_str(), "%lf %15s %u %x", &t, direction, &rate, &byte) != 4 ||
            std::strcmp(direction, "pc>cam") != 0)
            continue;
        if (first < 0) first = t;
        if (byte == 0x06) lastAck = t;
    }
    return first >= 0 && lastAck > first ? lastAck - first : -1;
}

// One boot of the FreeDOS PC with memory's CONFIG.SYS, running
// PICDL115.COM -f 1 -t 3 against picdl-camera on COM3: the download's time
// on the camera's side, or a negative number when the run failed (why is
// printed).
double RealPcRun(const Options& options, const Card& sample, freedospc::Memory memory, const fs::path& root) {
    const fs::path dir = root / "realpc";
    FreshDir(dir);
    bool failed = false;
    const freedospc::Report report = [&](const std::string& what) {
        std::printf("   FreeDOS PC: %s\n", what.c_str());
        failed = true;
    };
    const fs::path floppy = dir / "floppy.img", image = dir / "disk.img", trace = dir / "camera-trace";
    freedospc::MakeFloppy(floppy, dir, PICDL_FREEDOS_DIR, memory, report);
    freedospc::PutAutoexec(floppy, dir,
                           "@ECHO OFF\r\nC:\r\nCD \\\r\nPICDL115.COM -f 1 -t 3 > OUT.TXT\r\nC:\\PCPROBE.COM OFF\r\n",
                           report);
    freedospc::Disk disk(image, report);
    disk.put(fs::path(options.binDir) / ".." / "dos" / "PICDL115.COM", "/PICDL115.COM");
    disk.put(PICDL_PCPROBE, "/PCPROBE.COM");
    if (failed) return -1;
    CameraProcess camera = StartCamera(options.binDir, sample.dir, {"--trace", trace.string()});
    if (camera.pid < 0) return -1;
    // PCPROBE ends QEMU with status 1.
    const int status = freedospc::Run(freedospc::QemuArgv(PICDL_QEMU, floppy, image, {"null", "null", camera.pty}, ""),
                                      {}, dir / "emulator.log", 300);
    StopCamera(camera);
    int whole = 0;
    for (size_t page = 1; page <= 3 && page <= sample.pictures.size(); ++page) {
        char name[32];
        std::snprintf(name, sizeof name, "/PIC%05zu.JPG", page);
        if (disk.file(name) == sample.pictures[page - 1]) ++whole;
    }
    if (status != 1 || whole != 3) {
        std::printf("   FreeDOS PC: QEMU ended with %d, %d of 3 pictures whole; PICDL115 said: %s\n", status, whole,
                    disk.file("/OUT.TXT").c_str());
        return -1;
    }
    return DownloadSeconds(trace);
}
#endif

// PICDL115.COM -f 1 -t 3 under FreeDOS in QEMU, in real mode (HimemX alone)
// and in virtual-8086 mode (HimemX + Jemm386 NOEMS), one boot pair a run.
void RealPcRows(Table& table, const Options& options, const Card& sample, const fs::path& root) {
    Row& ideal = table.row("PICDL115.COM -f 1 -t 3, its ideal (first wake byte to last acknowledgement): s",
                           Row::Target::None, 0, "%.2f");
    Row& real = table.row("PICDL115.COM -f 1 -t 3, FreeDOS in QEMU, HimemX alone: download s", Row::Target::None, 0,
                          "%.2f");
    Row& v86 = table.row("PICDL115.COM -f 1 -t 3, FreeDOS in QEMU, HimemX + Jemm386 NOEMS: download s",
                         Row::Target::None, 0, "%.2f");
    Row& ratio = table.between("PICDL115.COM -f 1 -t 3 in QEMU: Jemm386's time / real mode's, in one boot pair", 0.98,
                               1.02, "%.3f");
#ifdef PICDL_BENCH_REALPC
    using freedospc::Memory;
    // The same span of picdl115's exchange on the virtual clock: what the
    // line and the camera allow.
    const fs::path idealDir = root / "realpc-ideal";
    FreshDir(idealDir);
    Run({options.binDir + "/picdl115", "-f", "1", "-t", "3"}, idealDir,
        {"PICDL_PORT=sim", "PICDL_CLOCK=virtual", "PICDL_CARD=" + sample.dir.string(),
         "PICDL_TRACE=" + (idealDir / "trace").string()},
        root / "out");
    ideal.values.push_back(DownloadSeconds(idealDir / "trace"));
    for (int run = 0; run < options.runs; ++run) {
        // The order swapped each run, so that a drift of the machine's
        // load does not fall on one side only.
        const bool realFirst = run % 2 == 0;
        double seconds[2] = {-1, -1};  // real mode, Jemm386
        for (int boot = 0; boot < 2; ++boot) {
            const bool isReal = (boot == 0) == realFirst;
            seconds[isReal ? 0 : 1] = RealPcRun(options, sample, isReal ? Memory::Himem : Memory::JemmNoEms, root);
        }
        if (seconds[0] <= 0 || seconds[1] <= 0) {
            table.failed("FreeDOS boot pair", -1, 0, 3);
            continue;
        }
        real.values.push_back(seconds[0]);
        v86.values.push_back(seconds[1]);
        ratio.values.push_back(seconds[1] / seconds[0]);
        std::printf("   FreeDOS boot pair (%s first): real mode %.2f s, Jemm386 %.2f s\n",
                    realFirst ? "real mode" : "Jemm386", seconds[0], seconds[1]);
    }
#else
    (void)options;
    (void)sample;
    (void)root;
    (void)ideal;
    (void)real;
    (void)v86;
    ratio.note = "not measured: no QEMU, mtools, DOS programs or FreeDOS files in this build";
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], kLaunch) == 0) return Launch(argc, argv);
    Options options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "--runs" && i + 1 < argc) options.runs = std::max(1, std::atoi(argv[++i]));
        else if (word == "--no-real") options.real = false;
        else if (word == "--dos") options.dosOnly = true;
        else if (word == "--realpc") options.realpcOnly = true;
        else positional.push_back(word);
    }
    if (positional.size() != 2) {
        std::fprintf(stderr, "usage: %s BINDIR SAMPLECARD [--runs N] [--no-real | --dos | --realpc]\n", argv[0]);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each run as it is measured
    options.binDir = fs::absolute(positional[0]).string();
    Card sample = LoadCard(fs::absolute(positional[1]));

    char pattern[] = "/tmp/picdl-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 2;
    const fs::path root = pattern;
    Card large = MakeCard(root / "large", 50, 300 * 1024);

    std::printf("Sample card: %zu pictures, %zu bytes, largest %zu bytes. Large card: %zu pictures of %zu bytes.\n",
                sample.pictures.size(), sample.bytes(), sample.largest(), large.pictures.size(), large.largest());
    std::printf("%d runs of each timed figure.\n\n", options.runs);

    Table table;
    const double ideal = VirtualRows(table, options, sample, large, root);
    MemoryRow(table, options, root);
    if (options.real && ideal > 0) {
        if (!options.dosOnly && !options.realpcOnly) {
            const std::vector<double> idealGaps = IdealGaps(options, sample, root);
            MainJobRows(table, options, sample, ideal, root);
            PtyRows(table, options, sample, ideal, root);
            RealLineRows(table, options, sample, ideal, root);
            LoadRows(table, options, sample, ideal, idealGaps, root);
            WineRows(table, options, sample, ideal, idealGaps, root);
        }
        if (!options.realpcOnly) DosboxRows(table, options, sample, ideal, root);
        if (!options.dosOnly) RealPcRows(table, options, sample, root);
    }
    fs::remove_all(root);
    table.print();
    return 0;
}
