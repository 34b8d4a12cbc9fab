// The benchmark: how close the programs come to what the line allows.
//
//     picdl-bench BINDIR SAMPLECARD [--no-real]
//
// Real time: picdl115 and picdl19 download the sample card over a pty from
// picdl-camera; wall time, CPU time (user + system) and peak resident memory
// of the program, from wait4().
//
// Ideal time: the same exchange under the virtual clock against the same
// camera in process. That clock moves only by what the exchange mandates:
// each byte's line time (10 bit times at the rate in force, both ways), the
// step pauses, the 2 ms before every written byte, and the camera's answer
// delays; the program's own work takes no virtual time but for about a
// microsecond per port access. So its end time is the ideal of the
// exchange. The real run's trace is summed too, as a cross-check: line time
// of every byte, 2 ms per written byte.
//
// Virtual time: the sample card and a generated large card at 115200 and
// 19200 bit/s: simulated seconds per real second, and picture bytes per
// simulated second next to the line's limit (rate / 10).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kLargePictures = 50;
constexpr size_t kLargeSize = 300 * 1024;

struct Measured {
    int status = -1;
    double wall = 0, cpu = 0;
    long peakKb = 0;
};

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
    std::ofstream(argv[2]) << usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                                  usage.ru_stime.tv_usec / 1e6
                           << ' ' << usage.ru_maxrss << '\n';
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

std::string SelfPath() {
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).string();
}

// Runs argv in dir with extra environment entries, standard output to out.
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

int WholeFiles(const Card& card, const fs::path& dir) {
    int whole = 0;
    for (size_t i = 0; i < card.pictures.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "pic%05zu.jpg", i + 1);
        if (ReadFile(dir / name) == card.pictures[i]) ++whole;
    }
    return whole;
}

// Sums of the real run's trace: line time of every byte at its rate, and
// bytes written. Each byte may be recorded once by the UART and once by the
// wire; a repeat at the same time, direction and value is counted once.
struct TraceSums {
    double lineSeconds = 0;
    long written = 0, received = 0;
    double end = 0;
};

TraceSums SumTrace(const fs::path& path) {
    TraceSums s;
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line)) {
        if (line == last) continue;
        last = line;
        std::istringstream f(line);
        double t;
        std::string dir;
        unsigned rate;
        if (!(f >> t >> dir)) continue;
        s.end = std::max(s.end, t);
        if (dir != "pc>cam" && dir != "cam>pc") continue;
        if (!(f >> rate) || rate == 0) continue;
        s.lineSeconds += 10.0 / rate;
        (dir == "pc>cam" ? s.written : s.received)++;
    }
    return s;
}

// A run of the in-process runner: virtual seconds at its end, and real time.
struct Virtual {
    double simSeconds = 0, wall = 0;
    int status = -1;
    int whole = 0;
};

Virtual RunVirtual(const std::string& program, const Card& card, const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::path report = dir / ".report";
    Measured m = Run({std::string(PICDL_RUNNER_DIR) + "/matrix_run_" + program, card.dir.string(), "", "1000000", "-1"}, dir, {}, report);
    Virtual v;
    v.wall = m.wall;
    unsigned long long nanos = 0;
    int closed = 0, limit = 0;
    std::sscanf(ReadFile(report).c_str(), "status %d closed %d time %llu limit %d", &v.status, &closed, &nanos, &limit);
    v.simSeconds = nanos / 1e9;
    v.whole = WholeFiles(card, dir);
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], kLaunch) == 0) return Launch(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BINDIR SAMPLECARD [--no-real]\n", argv[0]);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each row as it is measured
    const std::string binDir = fs::absolute(argv[1]).string();
    const bool real = !(argc > 3 && std::strcmp(argv[3], "--no-real") == 0);
    Card sample = LoadCard(fs::absolute(argv[2]));

    char pattern[] = "/tmp/picdl-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 2;
    const fs::path root = pattern;

    // The large card: random bytes, as the simulated camera does not look.
    fs::create_directories(root / "large" / "thumbs");
    std::mt19937 random(1);
    for (int i = 0; i < kLargePictures; ++i) {
        std::string bytes(kLargeSize, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        char name[32];
        std::snprintf(name, sizeof name, "p%03d.jpg", i + 1);
        std::ofstream(root / "large" / name, std::ios::binary).write(bytes.data(), bytes.size());
        std::ofstream(root / "large" / "thumbs" / name, std::ios::binary).write(bytes.data(), 1024);
    }
    Card large = LoadCard(root / "large");

    struct Program {
        const char* name;
        unsigned rate;
    };
    const Program programs[] = {{"picdl115", 115200}, {"picdl19", 19200}};
    int misses = 0;

    std::printf("Sample card: %zu pictures, %zu bytes, largest %zu bytes.\n", sample.pictures.size(), sample.bytes(),
                sample.largest());
    std::printf("Large card: %d pictures of %zu bytes.\n\n", kLargePictures, kLargeSize);

    std::printf("== Virtual time against the in-process camera\n");
    std::printf("%-9s %-7s %12s %9s %10s %12s %12s %7s\n", "program", "card", "simulated s", "real s", "sim s/s",
                "picture B/s", "limit B/s", "files");
    Virtual ideal[2];
    for (int p = 0; p < 2; ++p)
        for (const Card* card : {&sample, &large}) {
            Virtual v = RunVirtual(programs[p].name, *card, root / "virtual");
            if (card == &sample) ideal[p] = v;
            double ratio = v.simSeconds / v.wall;
            std::printf("%-9s %-7s %12.1f %9.3f %10.0f %12.0f %12u %3d/%zu%s\n", programs[p].name,
                        card == &sample ? "sample" : "large", v.simSeconds, v.wall, ratio, card->bytes() / v.simSeconds,
                        programs[p].rate / 10, v.whole, card->pictures.size(),
                        ratio < 1000 ? "  (target 1000 sim s/s: missed)" : "");
            if (ratio < 1000 || v.status != 0 || v.whole != static_cast<int>(card->pictures.size())) ++misses;
        }

    if (real) {
        std::printf("\n== Real time over a pty against picdl-camera, sample card\n");
        std::printf("%-9s %8s %8s %8s %9s %10s %9s %12s %9s %7s\n", "program", "wall s", "ideal s", "wall/id",
                    "cpu s", "cpu/wall", "peak MB", "picture B/s", "trace s", "files");
        for (int p = 0; p < 2; ++p) {
            fs::path dir = root / "real";
            fs::remove_all(dir);
            fs::create_directories(dir);
            // The camera prints its pty's path on the first line.
            int fds[2];
            if (pipe(fds) != 0) return 2;
            pid_t camera = fork();
            if (camera == 0) {
                dup2(fds[1], 1);
                close(fds[0]);
                close(fds[1]);
                int null = open("/dev/null", O_RDWR);
                dup2(null, 0);
                dup2(null, 2);
                std::string exe = binDir + "/picdl-camera", card = sample.dir.string();
                execl(exe.c_str(), exe.c_str(), "--card", card.c_str(), static_cast<char*>(nullptr));
                _exit(121);
            }
            close(fds[1]);
            std::string pty;
            char c;
            while (read(fds[0], &c, 1) == 1 && c != '\n') pty += c;
            fs::path trace = root / "trace.txt";
            Measured m = Run({binDir + "/" + programs[p].name}, dir,
                             {"PICDL_PORT=" + pty, "PICDL_CLOCK=real", "PICDL_TRACE=" + trace.string()}, root / "out");
            kill(camera, SIGTERM);
            waitpid(camera, nullptr, 0);
            close(fds[0]);
            TraceSums sums = SumTrace(trace);
            int whole = WholeFiles(sample, dir);
            double wallIdeal = m.wall / ideal[p].simSeconds, cpuWall = m.cpu / m.wall;
            double peakMb = m.peakKb / 1024.0, peakTarget = (sample.largest() + 4.0 * 1024 * 1024) / (1024.0 * 1024);
            std::printf("%-9s %8.2f %8.2f %8.4f %9.3f %10.4f %9.1f %12.0f %9.2f %3d/%zu\n", programs[p].name, m.wall,
                        ideal[p].simSeconds, wallIdeal, m.cpu, cpuWall, peakMb, sample.bytes() / m.wall, sums.end,
                        whole, sample.pictures.size());
            std::printf("          trace: %ld bytes written, %ld received; line time %.2f s + 2 ms per written byte "
                        "%.2f s; exit status %d\n",
                        sums.written, sums.received, sums.lineSeconds, sums.written * 0.002, m.status);
            if (wallIdeal > 1.02) {
                std::printf("          wall / ideal above the target 1.02\n");
                ++misses;
            }
            if (cpuWall > 0.01) {
                std::printf("          CPU / wall above the target 0.01\n");
                ++misses;
            }
            if (peakMb > peakTarget) {
                std::printf("          peak memory above the target %.1f MB\n", peakTarget);
                ++misses;
            }
            if (m.status != 0 || whole != static_cast<int>(sample.pictures.size())) ++misses;
        }
    }
    fs::remove_all(root);
    std::printf("\n%d figures missed their targets\n", misses);
    return 0;
}
