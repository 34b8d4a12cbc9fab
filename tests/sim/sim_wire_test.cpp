// The simulated camera behind the stand-in PC's UART, reached through the
// serial driver under virtual time.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "pc/machine.h"
#include "serial/serial.h"
#include "sim/camera.h"
#include "sim/sim_wire.h"

namespace {

// Runs the serial driver against the simulated camera. SimMachine makes a wire on its machine's
// clock and trace, keeps a pointer to the camera behind it and connects the wire. Each test then
// opens port 0, writes and reads through the driver, and looks at the camera's state or the trace
// file.
struct SimMachine {
    explicit SimMachine(const std::string& tracePath = "", const std::string& options = "") : machine(Config(tracePath)) {
        std::string error;
        auto wire = sim::MakeSimWire(machine.clock(), machine.trace(), "", options, &error);
        if (!wire) throw std::runtime_error(error);
        // Has to come before the move below, which leaves wire empty.
        camera = &sim::CameraOf(*wire);
        machine.connect(std::move(wire));
    }
    static pc::MachineConfig Config(const std::string& tracePath) {
        pc::MachineConfig c;
        c.tracePath = tracePath;
        return c;
    }
    pc::Machine machine;
    sim::Camera* camera = nullptr;
};

}  // namespace

TEST(SimWire, DriverWakesTheCameraAndReadsItsNak) {
    SimMachine pc;
    ASSERT_EQ(SerialOpen(0), 0);
    const uint8_t wake = 0x00;
    SerialWrite(0, &wake, 1);
    uint8_t answer = 0;
    EXPECT_EQ(SerialRead(0, &answer, 1), 1);
    EXPECT_EQ(answer, 0x15);
    EXPECT_TRUE(pc.camera->awake());
    EXPECT_TRUE(pc.camera->record().empty());
    SerialClose(0);
}

TEST(SimWire, TraceShowsEachByteWithItsRateAndTheCameraNotes) {
    char path[] = "/tmp/picdl_sim_trace_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // mkstemp only serves to reserve a unique name; the machine gets the path, not this
    // descriptor.
    close(fd);
    {
        SimMachine pc(path);
        ASSERT_EQ(SerialOpen(0), 0);
        const uint8_t bytes[] = {0x00, 0x01};  // a wake byte, then a byte the camera refuses
        SerialWrite(0, bytes, 2);
        uint8_t answer = 0;
        SerialRead(0, &answer, 1);
        // The read wants a single byte, so time is moved on here for the second byte's refusal to
        // reach the trace.
        pc.machine.delay(100);
        SerialClose(0);
        // Pushes out buffered lines before the file is read back.
        pc.machine.trace()->flush();
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path);
    const std::string trace = text.str();
    EXPECT_NE(trace.find(" pc>cam 19200 00\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" cam>pc 19200 15\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" # camera: woken\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" # camera: refused: unexpected byte 01\n"), std::string::npos) << trace;
}
