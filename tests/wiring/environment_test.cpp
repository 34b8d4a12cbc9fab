// The machine's variables, read by the wiring from a table of values and by
// the DOS runtime from an environment block: the same rules on both, the
// empty value taken as unset everywhere.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "dos/environment.h"
#include "wiring/wiring.h"

namespace {

using Clock = pc::Clock::Mode;
using Variables = std::map<std::string, std::string>;

// The outcome of one parse, held by value so a test can look at it after the platform and lookup
// are gone. When ok is false, settings keeps its value-initialised contents and only error is of
// use.
struct Parsed {
    bool ok;
    std::string error;
    wiring::Settings settings;
};

Parsed Parse(const Variables& variables) {
    // The fallbacks the expected values below rest on: /dev/ttyS2 is the port when PICDL_PORT is
    // unset or empty, "device" is the word the refusals put before a port's name, and
    // /default/card is the card of a simulated camera given none.
    const wiring::Platform platform{pc::PortableHost(), "/dev/ttyS2", "device", "/default/card"};
    // An absent name gives null, a name set to nothing gives a pointer to an empty string, so the
    // parser meets both forms of unset. The pointers reach into the caller's map, which outlives
    // the call.
    auto lookup = [&variables](const char* name) -> const char* {
        auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    };
    Parsed parsed{};
    auto settings = wiring::ParseEnvironment(lookup, platform, &parsed.error);
    parsed.ok = settings.has_value();
    if (settings) parsed.settings = *settings;
    return parsed;
}

TEST(ParseEnvironment, MachinesTheVariablesName) {
    // Without PICDL_CLOCK the port decides the clock: Paced for sim, Real for a device. Of the
    // values here, only PICDL_FILE_TIME=download turns fileDates off.
    const struct Case {
        Variables variables;
        Clock clock;
        std::string port, trace, card, sim;
        bool fileDates;
    } cases[] = {
        {{}, Clock::Real, "/dev/ttyS2", "", "", "", true},
        {{{"PICDL_PORT", "sim"}}, Clock::Paced, "sim", "", "/default/card", "", true},
        {{{"PICDL_PORT", "sim"}, {"PICDL_CLOCK", "virtual"}, {"PICDL_CARD", "/c"}, {"PICDL_SIM", "cut=count:4"}},
         Clock::Virtual, "sim", "", "/c", "cut=count:4", true},
        {{{"PICDL_PORT", "/dev/ttyUSB0"}, {"PICDL_TRACE", "t"}, {"PICDL_FILE_TIME", "download"}},
         Clock::Real, "/dev/ttyUSB0", "t", "", "", false},
        {{{"PICDL_FILE_TIME", "taken"}, {"PICDL_CLOCK", "real"}}, Clock::Real, "/dev/ttyS2", "", "", "", true},
        // The card and the camera's options belong to the simulated camera.
        {{{"PICDL_CARD", "/c"}, {"PICDL_SIM", "x"}}, Clock::Real, "/dev/ttyS2", "", "", "", true},
        // Set but empty is unset, every variable alike.
        {{{"PICDL_PORT", ""}, {"PICDL_CLOCK", ""}, {"PICDL_FILE_TIME", ""}, {"PICDL_TRACE", ""}},
         Clock::Real, "/dev/ttyS2", "", "", "", true},
        {{{"PICDL_PORT", "sim"}, {"PICDL_CARD", ""}, {"PICDL_SIM", ""}}, Clock::Paced, "sim", "", "/default/card", "",
         true},
    };
    for (const Case& c : cases) {
        const Parsed parsed = Parse(c.variables);
        const std::string what = ::testing::PrintToString(c.variables);
        // A refused case ends the test here, since its settings would be defaults and the
        // comparisons below would only add noise.
        ASSERT_TRUE(parsed.ok) << what << ": " << parsed.error;
        EXPECT_EQ(parsed.settings.clock, c.clock) << what;
        EXPECT_EQ(parsed.settings.port, c.port) << what;
        EXPECT_EQ(parsed.settings.tracePath, c.trace) << what;
        EXPECT_EQ(parsed.settings.card, c.card) << what;
        EXPECT_EQ(parsed.settings.simOptions, c.sim) << what;
        EXPECT_EQ(parsed.settings.fileDates, c.fileDates) << what;
    }
}

TEST(ParseEnvironment, RefusesWhatNamesNoMachineInOneLine) {
    // The error is compared whole, so the refused value must be quoted exactly as set, down to the
    // trailing space of "taken ". Values match in full and by case: "Real", "down" and "downloads"
    // are all refused.
    const struct Case {
        Variables variables;
        std::string error;
    } cases[] = {
        {{{"PICDL_CLOCK", "sometimes"}}, "PICDL_CLOCK=sometimes: expected real or virtual"},
        {{{"PICDL_CLOCK", "Real"}}, "PICDL_CLOCK=Real: expected real or virtual"},
        {{{"PICDL_CLOCK", "virtual"}}, "PICDL_CLOCK=virtual needs PICDL_PORT=sim, not the device /dev/ttyS2"},
        {{{"PICDL_CLOCK", "virtual"}, {"PICDL_PORT", ""}},
         "PICDL_CLOCK=virtual needs PICDL_PORT=sim, not the device /dev/ttyS2"},
        {{{"PICDL_CLOCK", "virtual"}, {"PICDL_PORT", "/dev/pts/3"}},
         "PICDL_CLOCK=virtual needs PICDL_PORT=sim, not the device /dev/pts/3"},
        {{{"PICDL_FILE_TIME", "taken "}}, "PICDL_FILE_TIME=taken : expected download or taken"},
        {{{"PICDL_FILE_TIME", "down"}}, "PICDL_FILE_TIME=down: expected download or taken"},
        {{{"PICDL_FILE_TIME", "downloads"}}, "PICDL_FILE_TIME=downloads: expected download or taken"},
    };
    for (const Case& c : cases) {
        const Parsed parsed = Parse(c.variables);
        EXPECT_FALSE(parsed.ok) << ::testing::PrintToString(c.variables);
        EXPECT_EQ(parsed.error, c.error);
    }
}

// The DOS runtime's reading of its block: the value of a whole name only.
TEST(DosEnvironment, FindsAWholeNameOnly) {
    // Each variable ends in a NUL, added as a char because appending it as a C string would add
    // nothing. The names that nearly match stand before the real ones, so a loose search would
    // stop at them first.
    std::string block;
    for (const char* variable : {"PATH=C:\\DOS", "PICDL_PORTS=COM1", "PICDL_FILE_TIMES=download", "XPICDL_PORT=COM4",
                                 "PICDL_PORT=COM2", "PICDL_FILE_TIME="})
        block += std::string(variable) + '\0';
    // Offsets past the block read as 0, so a search that runs over the end meets a NUL and not
    // foreign memory.
    auto byteAt = [&block](uint16_t offset) -> uint8_t {
        return offset < block.size() ? static_cast<uint8_t>(block[offset]) : 0;
    };
    auto value = [&](const char* name) -> std::string {
        // The result is the offset of the value's first character, negative when the name is
        // absent. PICDL_PORT starts at 72, so its value is at 72 + 11 = 83 and runs to the next
        // NUL.
        const int32_t at = dosrt::FindVariable(byteAt, static_cast<uint16_t>(block.size()), name);
        return at < 0 ? "(unset)" : std::string(block.c_str() + at);
    };
    EXPECT_EQ(value("PICDL_PORT"), "COM2");
    // A variable set to nothing is still found, its offset pointing at the closing NUL; "(unset)"
    // would mean the name was missed.
    EXPECT_EQ(value("PICDL_FILE_TIME"), "");
    EXPECT_EQ(value("PATH"), "C:\\DOS");
    EXPECT_EQ(value("PICDL_CLOCK"), "(unset)");
    // The start of several names, but never followed directly by the equals sign.
    EXPECT_EQ(value("PICDL"), "(unset)");
    EXPECT_EQ(value("PICDL_PORTS"), "COM1");
}

}  // namespace
