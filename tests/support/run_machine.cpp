// The emulators' and tools' runs, apart from the rest of dos_runs so that
// the benchmark can have it without GoogleTest.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/dos_runs.h"

namespace dosruns {

// Forks a child that runs argv in dir, while the parent checks on it every 50 ms, calling poll
// each time. Returns the exit status, 128 plus the signal number (SIGSEGV, 11, gives 139), or -1
// when the limit passes.
int RunMachine(const std::vector<std::string>& argv, const std::string& dir, const std::vector<std::string>& env,
               const std::string& out, const std::string& err, int limitSeconds, const std::function<void()>& poll) {
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // One shared descriptor keeps one file offset, so the two streams don't overwrite each
        // other.
        int e = err == out ? o : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        // chdir comes after the opens, so relative out and err paths start from the caller's
        // directory.
        if (o < 0 || e < 0 || in < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(dir.c_str()) != 0)
            _exit(120);
        // putenv keeps the pointer itself; env's strings last until the exec.
        for (const std::string& entry : env) putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails.
        _exit(121);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Reaps the killed child, which would otherwise stay a zombie.
            waitpid(pid, &status, 0);
            return -1;
        }
        if (poll) poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace dosruns
