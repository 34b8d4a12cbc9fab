// What the DOS programs' runs on a PC are compared with: the Linux build's
// run of the same command line, and the text as DOS shows it.
#ifndef PICDL_TESTS_SUPPORT_DOS_RUNS_H
#define PICDL_TESTS_SUPPORT_DOS_RUNS_H

#include <functional>
#include <string>
#include <vector>

namespace dosruns {

std::string Upper(std::string text);
// Each line end as DOS writes it, CR LF.
std::string Crlf(const std::string& text);

struct Expected {
    int status = -1;  // -1: the Linux run timed out
    std::string out, err;
};

// The Linux program's run of args on the in-process camera serving card
// with the camera options given, in virtual time, with DOS's argv[0]
// (C:\PICDL115.COM).
Expected LinuxRun(const std::string& program, const std::vector<std::string>& args, const std::string& card,
                  const std::string& options = "");

// Runs argv (no shell; argv[0] found on the PATH) in dir with the
// environment entries given added, standard input from /dev/null, standard
// output into out and standard error into err (the same file when they are
// the same name); kills it after limitSeconds. Returns the exit status, -1
// when it had to be killed. poll, when given, is called every 50 ms while
// it runs.
int RunMachine(const std::vector<std::string>& argv, const std::string& dir, const std::vector<std::string>& env,
               const std::string& out, const std::string& err, int limitSeconds,
               const std::function<void()>& poll = nullptr);

}  // namespace dosruns

#endif
