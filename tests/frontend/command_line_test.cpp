// Command lines run through the four built programs: the option errors on
// standard error byte for byte, and the exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;
};

// Runs a program with the given arguments and PICDL_* settings, standard
// input from /dev/null, and collects both output streams and the status.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& picdlEnvironment) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "PICDL_", 6) != 0) env.push_back(*e);
    env.insert(env.end(), picdlEnvironment.begin(), picdlEnvironment.end());
    std::vector<std::string> argStrings = {program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    auto pointers = [](std::vector<std::string>& strings) {
        std::vector<char*> p;
        for (std::string& s : strings) p.push_back(s.data());
        p.push_back(nullptr);
        return p;
    };
    std::vector<char*> argv = pointers(argStrings);
    std::vector<char*> envp = pointers(env);

    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) ADD_FAILURE() << "pipe";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::string path = std::string(PICDL_BIN_DIR) + "/" + program;
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);

    Outcome outcome;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    int open = spawned == 0 ? 2 : 0;
    while (open > 0 && poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    close(outPipe[0]);
    close(errPipe[0]);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << path << ": " << std::strerror(spawned);
        return outcome;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

std::string Show(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) text += " '" + a + "'";
    return text;
}

struct Program {
    const char* name;
    const char* usage;  // as printed with the program's name
};

const Program Programs[] = {
    {"picdl115", "Usage picdl115 : -f startpage -t endpage [-T]\n"},
    {"picdl57", "Usage picdl57 : -s speed -f startpage -t endpage [-T]\n"},
    {"picdl38", "Usage picdl38 : -s speed -f startpage -t endpage [-T]\n"},
    {"picdl19", "Usage picdl19 : -f startpage -t endpage [-T]\n"},
};

void PrintTo(const Program& program, std::ostream* os) { *os << program.name; }

class CommandLine : public ::testing::TestWithParam<Program> {};

// The port is not touched on an error path; the simulated camera is wired
// so that nothing but the program's own messages can reach standard error.
const std::vector<std::string> SimulatedCamera = {"PICDL_PORT=sim", "PICDL_CLOCK=virtual"};

struct Failure {
    std::vector<std::string> args;
    std::string message;
    bool usage;  // the message is followed by the program's usage line
};

TEST_P(CommandLine, OptionErrorsEndWithStatusOne) {
    const std::string range43 = "start page 4 must be smaller than end page 3\n";
    const Failure failures[] = {
        {{"-f"}, "-f option needs operand number \n", false},
        {{"-t"}, "-t option needs operand number \n", false},
        {{"-s"}, "-s option needs operand number \n", false},
        {{"-T", "-f", "2", "-t"}, "-t option needs operand number \n", false},
        {{"-s", "4800"}, "speed 4800 not support\n", false},
        {{"-s", "fast"}, "speed fast not support\n", false},
        {{"-s", "-f"}, "speed -f not support\n", false},
        {{"-s", "57601"}, "speed 57601 not support\n", false},
        {{"-x"}, "not supported option -x \n", true},
        {{"-"}, "not supported option - \n", true},
        {{"-F", "1"}, "not supported option -F \n", true},
        {{"-f", "2", "-xyz", "-t"}, "not supported option -xyz \n", true},
        {{"-f", "5", "-t", "3"}, range43, false},
        {{"-T", "-f", "5", "-t", "3"}, range43, false},
        {{"-Tq", "-f", "5", "-t", "3"}, range43, false},
        {{"-fx", "5", "-t", "3"}, range43, false},
        {{"-f", "1", "-f", "5", "-t", "9", "-t", "3"}, range43, false},
        {{"-f", "+5", "-t", "3"}, range43, false},
        {{"-f", "4294967301", "-t", "3"}, range43, false},
        {{"-f", "  6", "-t", "3"}, "start page 5 must be smaller than end page 3\n", false},
        {{"-t", "7pages", "-f", "9"}, "start page 8 must be smaller than end page 7\n", false},
        {{"-t", "4294967298", "-f", "5"}, "start page 4 must be smaller than end page 2\n", false},
    };
    const Program& program = GetParam();
    for (const Failure& f : failures) {
        Outcome outcome = RunProgram(program.name, f.args, SimulatedCamera);
        std::string expected = f.message + (f.usage ? program.usage : "");
        EXPECT_EQ(outcome.err, expected) << Show(f.args);
        EXPECT_EQ(outcome.out, "") << Show(f.args);
        EXPECT_EQ(outcome.status, 1) << Show(f.args);
    }
}

// The message of a port that cannot be opened, in the console's Shift-JIS.
const std::string PortNotOpened =
    "\x1b[33m\x8e\xf3\x90\x4d\xca\xde\xaf\xcc\xa7\x20\x82\xaa\x8a\x6c\x93\xbe\x82\xc5\x82\xab\x82\xdc\x82\xb9"
    "\x82\xf1.\x1b[m\n";

TEST_P(CommandLine, ValidLinesGoOnToOpenThePort) {
    const std::vector<std::string> lines[] = {
        {},
        {"-f", "abc"},
        {"-t", "7pages"},
        {"-Tq"},
        {"-T", "-f", "2"},
        {"5", "-x"},
        {"-f", "3", "junk", "-x"},
        {"-f", "-t"},
        {"-f", "4", "-t", "3"},
        {"-f", "9", "-t", "0"},
        {"-f", "9", "-t", "-1"},
        {"-s", "9600"},
        {"-s", "19200"},
        {"-s", "38400"},
        {"-s", "57600"},
        {"-s", "115200"},
        {"-s", "4294976896"},
    };
    const char* optionErrors[] = {"option needs operand", "not supported option", " not support\n",
                                  "must be smaller than end page", "Usage "};
    // A port that cannot be opened ends the run at its first step.
    const std::vector<std::string> noPort = {"PICDL_PORT=/nonexistent"};
    for (const std::vector<std::string>& args : lines) {
        Outcome outcome = RunProgram(GetParam().name, args, noPort);
        for (const char* text : optionErrors)
            EXPECT_EQ(outcome.err.find(text), std::string::npos) << Show(args) << ": " << outcome.err;
        ASSERT_GE(outcome.err.size(), PortNotOpened.size()) << Show(args) << ": " << outcome.err;
        EXPECT_EQ(outcome.err.substr(outcome.err.size() - PortNotOpened.size()), PortNotOpened) << Show(args);
        EXPECT_EQ(outcome.status, 1) << Show(args);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, CommandLine, ::testing::ValuesIn(Programs),
                         [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

}  // namespace
