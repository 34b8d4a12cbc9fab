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

pc::MachineConfig RealTime() {
    pc::MachineConfig config;
    config.host = &windowshost::WindowsHost();
    config.clock = pc::Clock::Mode::Real;
    return config;
}

// The machine's port on COM3, set to 115200 bit/s.
void ConnectCom3(pc::Machine& machine) {
    std::string error;
    std::unique_ptr<windowshost::HostDevice> port = windowshost::HostDevice::Open("COM3", &error);
    if (!port || !port->setLine({115200, 8, 'N', 1}, &error)) std::exit(10);
    machine.connect(std::make_unique<pc::DeviceWire>(std::move(port), machine.clock()));
}

// A run stuck outside the machine's waits takes no ending; the process is
// ended from the handler, with the port put back first, as nothing else
// will: at a second break a second after the first, as Ctrl-C ends a run
// (status 2), and a few seconds after the console's window closes.
struct Stuck {
    const char* name;
    DWORD event;
    int status;
};

TEST(EndingsDeathTest, AStuckRunEndsWithThePortPutBack) {
    const Stuck cases[] = {{"break", CTRL_C_EVENT, 2}, {"close", CTRL_CLOSE_EVENT, windowshost::EndingStatus(windowshost::kConsoleClosed)}};
    for (const Stuck& c : cases) {
        SCOPED_TRACE(c.name);
        SetCom3Speed(4800);
        EXPECT_EXIT(
            {
                pc::Machine machine(RealTime());
                ConnectCom3(machine);
                windowshost::OnConsoleControl(c.event);  // pending: the run never takes it
                Sleep(1100);
                windowshost::OnConsoleControl(c.event);
                std::exit(11);
            },
            ::testing::ExitedWithCode(c.status), "");
        EXPECT_EQ(Com3Speed(), 4800u);
    }
}

// A break wakes the machine's sleep at once, so that the program takes it
// at this wait rather than at the wait's end.
TEST(Endings, ABreakWakesTheSleep) {
    pc::Machine machine(RealTime());
    pc::Host& host = windowshost::WindowsHost();
    host.sleep(pc::kMilli, pc::WaitHandle(), pc::WaitHandle());  // a wake left by an earlier test
    EXPECT_EQ(windowshost::OnConsoleControl(CTRL_C_EVENT), TRUE);
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(host.sleep(5 * pc::kSecond, pc::WaitHandle(), pc::WaitHandle()), pc::Host::Wake::Interrupted);
    EXPECT_LT(GetTickCount64() - start, 1000u);
}

}  // namespace
