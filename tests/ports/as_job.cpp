// Runs a program as a shell with job control would, on the terminal that is
// its standard input: as_job foreground|background PROGRAM ARG...
// It starts a session with that terminal as its controlling terminal, then
// runs the program in the terminal's foreground process group, or in a
// process group of its own behind it (PROGRAM &). Its exit status is the
// program's (128 + the signal that ended it); a program stopped by job
// control (SIGTTOU, SIGTTIN) is killed and gives 125.
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: as_job foreground|background PROGRAM ARG...\n");
        return 126;
    }
    const bool background = std::strcmp(argv[1], "background") == 0;
    if (setsid() < 0 || ioctl(STDIN_FILENO, TIOCSCTTY, 0) != 0) {
        std::perror("as_job: the terminal on standard input");
        return 126;
    }
    pid_t job = fork();
    if (job < 0) return 126;
    if (job == 0) {
        if (background) setpgid(0, 0);
        execv(argv[2], argv + 2);
        _exit(127);
    }
    if (background) setpgid(job, job);
    int status = 0;
    while (waitpid(job, &status, WUNTRACED) < 0) {
    }
    if (WIFSTOPPED(status)) {
        std::fprintf(stderr, "as_job: the job was stopped by %s\n", strsignal(WSTOPSIG(status)));
        kill(job, SIGKILL);
        waitpid(job, &status, 0);
        return 125;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
