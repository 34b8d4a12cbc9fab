// The program entry hands a valid command line's settings to the run
// sequence and returns its status. This test stands in for the run sequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "seam/dos.h"
#include "pc/machine.h"

namespace {
RunSettings handedOver;
int runs = 0;
}  // namespace

int RunSequence(const RunSettings* settings) {
    handedOver = *settings;
    ++runs;
    return 0;
}

namespace {

int Enter(std::vector<std::string> args) {
    args.insert(args.begin(), PICDL_PROGRAM);
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    return dos_main(static_cast<int>(args.size()), argv.data());
}

TEST(ProgramEntry, HandsTheSettingsToTheRunSequence) {
    pc::Machine machine;
    runs = 0;
    EXPECT_EQ(Enter({"-T", "-f", "3", "-t", "-1", "-s", "38400", "9"}), 0);
    ASSERT_EQ(runs, 1);
    EXPECT_EQ(handedOver.startIndex, 2);
    EXPECT_EQ(handedOver.endBound, -1);
    EXPECT_TRUE(handedOver.thumbnails);
    EXPECT_EQ(handedOver.speedCode, 2);
    EXPECT_EQ(machine.console().err(), "");
}

TEST(ProgramEntry, AnOptionErrorEndsWithStatusOneWithoutRunning) {
    pc::Machine machine;
    runs = 0;
    EXPECT_EQ(Enter({"-T", "-s", "4800"}), 1);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(machine.console().err(), "speed 4800 not support\n");
}

}  // namespace
