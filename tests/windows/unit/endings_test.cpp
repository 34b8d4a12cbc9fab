// The console's control events under wine, called as Windows calls the
// handler, with COM3 (the echoing pty) as the machine's port.
#include "windows/endings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pc/device_wire.h"
#include "pc/machine.h"
#include "windows/host.h"
#include "windows/serial_device.h"

namespace {

DWORD Com3Speed() {
    HANDLE port = CreateFileA("\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (port == INVALID_HANDLE_VALUE || !GetCommState(port, &dcb)) dcb.BaudRate = 0;
    if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
    return dcb.BaudRate;
}

void SetCom3Speed(DWORD rate) {
    HANDLE port = CreateFileA("\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(port, &dcb));
    dcb.BaudRate = rate;
    ASSERT_TRUE(SetCommState(port, &dcb));
    CloseHandle(port);
}

// A run stuck outside the machine's waits takes no break; a second break a
// second after the first ends the process as Ctrl-C ends a run (status 2),
// and puts the port back first: nothing else will.
TEST(EndingsDeathTest, ASecondBreakEndsAStuckRunWithThePortPutBack) {
    SetCom3Speed(4800);
    EXPECT_EXIT(
        {
            pc::MachineConfig config;
            config.host = &windowshost::WindowsHost();
            config.clock = pc::Clock::Mode::Real;
            pc::Machine machine(config);
            std::string error;
            std::unique_ptr<windowshost::ComPort> port = windowshost::ComPort::Open("COM3", &error);
            if (!port || !port->setLine({115200, 8, 'N', 1}, &error)) std::exit(10);
            machine.connect(std::make_unique<pc::DeviceWire>(std::move(port), machine.clock()));
            windowshost::OnConsoleControl(CTRL_C_EVENT);  // pending: the run never takes it
            Sleep(1100);
            windowshost::OnConsoleControl(CTRL_C_EVENT);
            std::exit(11);
        },
        ::testing::ExitedWithCode(2), "");
    EXPECT_EQ(Com3Speed(), 4800u);
}

}  // namespace
