/*
 * Produces what a DOS run is compared with: text in DOS's letter case and line ends, and a Linux
 * program's run through the end-to-end harness.
 */
#include "tests/support/dos_runs.h"

#include <cctype>
#include <cstdlib>

#include "tests/support/harness.h"

namespace dosruns {

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Input must have bare LF line ends; an existing CR LF would become CR CR LF.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

Expected LinuxRun(const std::string& program, const std::vector<std::string>& args, const std::string& card,
                  const std::string& options) {
    e2e::RunOptions run;
    run.args = args;
    run.argv0 = "C:\\" + Upper(program) + ".COM";
    run.card = card;
    run.sim = options;
    run.trace = false;
    run.timeLimitSeconds = 120;
    e2e::RunResult result = e2e::RunProgram(program, run);
    // A run killed for time reports -1, not the signal's status.
    return {result.timedOut ? -1 : result.status, result.out, result.err};
}

}  // namespace dosruns
