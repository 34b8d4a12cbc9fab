// A whole run on a machine whose third port is not wired: the open fails
// with its message and the run ends with status 1, having written no port.
#include <gtest/gtest.h>

#include <string>

#include "frontend/frontend.h"
#include "tests/serial/serial_fixture.h"
#include "tests/support/messages.h"

namespace serialtest {
namespace {

TEST_F(SerialTest, RunWithoutAPortEndsWithStatus1) {
    RecordUnmappedPorts();
    RunSettings settings = {0, EndPageDefault, false, 0};
    int status = -1;
    try {
        status = RunSequence(&settings);
    } catch (const pc::ProgramEnd& end) {
        EXPECT_FALSE(end.abnormal);
        status = end.status;
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(machine->console().err(), testmsg::kOpenFailed);
    EXPECT_EQ(machine->console().out(), "");
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(machine->pic().mask(), 0xFF);
}

}  // namespace
}  // namespace serialtest
