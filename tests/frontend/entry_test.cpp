// The program entry hands a valid command line's settings to the run
// sequence and returns its status. This test stands in for the run sequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "pc/dos.h"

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

TEST(ProgramEntry, HandsTheSettingsToTheRunSequence) {
    std::vector<std::string> args = {PICDL_PROGRAM, "-T", "-f", "3", "-t", "-1", "-s", "38400", "9"};
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);

    EXPECT_EQ(dos_main(static_cast<int>(args.size()), argv.data()), 0);
    ASSERT_EQ(runs, 1);
    EXPECT_EQ(handedOver.startIndex, 2);
    EXPECT_EQ(handedOver.endBound, -1);
    EXPECT_TRUE(handedOver.thumbnails);
    EXPECT_EQ(handedOver.speedCode, 2);
}

}  // namespace
