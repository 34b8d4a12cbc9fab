// The COM port under wine: COM3 is a pty whose far end echoes every byte
// but one, which it answers late (tests/windows/wine_run.py), COM9 a link to
// something that is no port.
#include "windows/serial_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using windowshost::HostDevice;

TEST(PortName, TakesComNamesInEitherFormAndNothingElse) {
    struct Case {
        const char* text;
        bool valid;
        const char* device;
        const char* shown;
    };
    const Case cases[] = {
        {"COM3", true, "\\\\.\\COM3", "COM3"},       {"com12", true, "\\\\.\\COM12", "COM12"},
        {"\\\\.\\COM3", true, "\\\\.\\COM3", "COM3"}, {"\\\\.\\com255", true, "\\\\.\\COM255", "COM255"},
        {"COM0", false, "", ""},                     {"COM256", false, "", ""},
        {"COM", false, "", ""},                      {"COM03", false, "", ""},
        {"/dev/ttyS2", false, "", ""},               {"COM3:", false, "", ""},
        {"LPT1", false, "", ""},                     {"", false, "", ""},
    };
    for (const Case& c : cases) {
        std::string device, shown;
        EXPECT_EQ(windowshost::ParsePortName(c.text, &device, &shown), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(device, c.device) << c.text;
            EXPECT_EQ(shown, c.shown) << c.text;
        }
    }
}

// A port that fails once open names the cause in words: a device that went
// away as Linux says it, anything else in the system's words with the
// number kept.
TEST(PortFailure, NamesTheCauseInWords) {
    for (DWORD gone : {ERROR_BROKEN_PIPE, ERROR_DEVICE_NOT_CONNECTED, ERROR_GEN_FAILURE, ERROR_INVALID_HANDLE})
        EXPECT_EQ(windowshost::FailureReason(gone), "the device hung up") << gone;
    for (DWORD other : {ERROR_IO_DEVICE, ERROR_SEM_TIMEOUT, ERROR_INVALID_PARAMETER, ERROR_NOT_ENOUGH_MEMORY}) {
        const std::string text = windowshost::FailureReason(other);
        const std::string number = " (error " + std::to_string(other) + ")";
        ASSERT_GT(text.size(), number.size() + 1) << text << ": words before the number";
        EXPECT_EQ(text.substr(text.size() - number.size()), number) << text;
        EXPECT_NE(text[text.size() - number.size() - 1], '.') << text;
    }
}

// Whatever another program left set on the port, it is run raw: no flow
// control, nothing replaced or dropped, and a line error (a framing error
// at the wrong speed) does not stop its reads and writes.
TEST(PortSettings, ThePortIsRunRawWhateverItWasLeftWith) {
    DCB found{};
    found.DCBlength = sizeof found;
    found.BaudRate = 9600;
    found.ByteSize = 7;
    found.fBinary = FALSE;
    found.fOutxCtsFlow = found.fOutxDsrFlow = found.fDsrSensitivity = TRUE;
    found.fDtrControl = DTR_CONTROL_HANDSHAKE;
    found.fRtsControl = RTS_CONTROL_HANDSHAKE;
    found.fTXContinueOnXoff = FALSE;
    found.fOutX = found.fInX = found.fErrorChar = found.fNull = found.fAbortOnError = TRUE;
    const DCB raw = windowshost::RawLine(found);
    EXPECT_EQ(raw.BaudRate, 9600u) << "the speed is the driver's to set";
    EXPECT_TRUE(raw.fBinary);
    EXPECT_FALSE(raw.fOutxCtsFlow);
    EXPECT_FALSE(raw.fOutxDsrFlow);
    EXPECT_FALSE(raw.fDsrSensitivity);
    EXPECT_EQ(raw.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
    EXPECT_EQ(raw.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
    EXPECT_TRUE(raw.fTXContinueOnXoff);
    EXPECT_FALSE(raw.fOutX);
    EXPECT_FALSE(raw.fInX);
    EXPECT_FALSE(raw.fErrorChar);
    EXPECT_FALSE(raw.fNull);
    EXPECT_FALSE(raw.fAbortOnError);
}

// The time-outs the port had are put back with its settings (wine keeps a
// port's time-outs with the handle: what a fresh open finds).
TEST(PortSettings, TheTimeOutsFoundArePutBack) {
    HANDLE fresh = CreateFileA("\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(fresh, INVALID_HANDLE_VALUE);
    COMMTIMEOUTS found{};
    ASSERT_TRUE(GetCommTimeouts(fresh, &found));
    CloseHandle(fresh);
    std::string error;
    auto port = HostDevice::Open("COM3", &error);
    ASSERT_NE(port, nullptr) << error;
    COMMTIMEOUTS now{};
    ASSERT_TRUE(GetCommTimeouts(port->handle(), &now));
    ASSERT_NE(now.ReadIntervalTimeout, found.ReadIntervalTimeout) << "the port's own are set";
    port->restore();
    ASSERT_TRUE(GetCommTimeouts(port->handle(), &now));
    EXPECT_EQ(now.ReadIntervalTimeout, found.ReadIntervalTimeout);
    EXPECT_EQ(now.ReadTotalTimeoutMultiplier, found.ReadTotalTimeoutMultiplier);
    EXPECT_EQ(now.ReadTotalTimeoutConstant, found.ReadTotalTimeoutConstant);
    EXPECT_EQ(now.WriteTotalTimeoutMultiplier, found.WriteTotalTimeoutMultiplier);
    EXPECT_EQ(now.WriteTotalTimeoutConstant, found.WriteTotalTimeoutConstant);
}

TEST(ComPortOpen, AMissingPortIsNamedWithThePortsThatExist) {
    std::string error;
    EXPECT_EQ(HostDevice::Open("COM7", &error), nullptr);
    EXPECT_EQ(error.rfind("cannot open COM7: no such port (COM ports here:", 0), 0u) << error;
    std::string listed = error.substr(error.find("here:"));
    EXPECT_NE(listed.find(" COM3"), std::string::npos) << error;
    EXPECT_EQ(listed.find(" COM7"), std::string::npos) << error;
}

TEST(ComPortOpen, AnotherNameIsRefusedAsNoPortName) {
    std::string error;
    EXPECT_EQ(HostDevice::Open("/dev/ttyS2", &error), nullptr);
    EXPECT_EQ(error, "cannot open /dev/ttyS2: not a COM port name (COM1, COM2, ...)");
}

TEST(ComPortOpen, APortInUseIsRefused) {
    std::string error;
    auto first = HostDevice::Open("COM3", &error);
    ASSERT_NE(first, nullptr) << error;
    EXPECT_EQ(HostDevice::Open("\\\\.\\com3", &error), nullptr);
    EXPECT_EQ(error, "cannot open COM3: in use by another program");
    first.reset();
    auto again = HostDevice::Open("COM3", &error);
    EXPECT_NE(again, nullptr) << "free again once closed: " << error;
}

// Takes what arrives until count bytes came or two seconds passed.
std::vector<uint8_t> TakeUntil(HostDevice& port, size_t count) {
    std::vector<uint8_t> got;
    ULONGLONG until = GetTickCount64() + 2000;
    while (got.size() < count && GetTickCount64() < until) {
        WaitForSingleObject(port.arrival(), 100);
        std::string failure;
        EXPECT_TRUE(port.take(&got, &failure)) << failure;
    }
    return got;
}

TEST(ComPortLine, SendsAndWakesForWhatComesBack) {
    std::string error;
    auto port = HostDevice::Open("COM3", &error);
    ASSERT_NE(port, nullptr) << error;
    pc::LineSettings line{115200, 8, 'N', 1};
    ASSERT_TRUE(port->setLine(line, &error)) << error;
    EXPECT_EQ(port->line(), line);
    // Nothing has come: no wake-up.
    EXPECT_EQ(WaitForSingleObject(port->arrival(), 50), static_cast<DWORD>(WAIT_TIMEOUT));
    const std::vector<uint8_t> sent{0x00, 0x1B, 0x43, 0x0A, 0x0D, 0xFF, 0x06};
    for (uint8_t value : sent) {
        std::string failure;
        ASSERT_EQ(port->send(value, &failure), pc::SerialDevice::Sent::Done) << failure;
    }
    EXPECT_EQ(TakeUntil(*port, sent.size()), sent);
}

TEST(ComPortLine, FramingAndSpeedReadBackAndThePortIsPutBack) {
    std::string error;
    pc::LineSettings found;
    {
        auto port = HostDevice::Open("COM3", &error);
        ASSERT_NE(port, nullptr) << error;
        found = port->line();
        const pc::LineSettings settings[] = {{19200, 7, 'E', 1}, {57600, 8, 'O', 2}, {38400, 8, 'N', 1}};
        // A pty keeps the speed and the stop bits; data bits and parity it
        // reports as 8N whatever was set.
        for (const pc::LineSettings& s : settings) {
            ASSERT_TRUE(port->setLine(s, &error)) << error;
            EXPECT_EQ(port->line().bitRate, s.bitRate);
            EXPECT_EQ(port->line().stopBits, s.stopBits);
        }
        // Rate 0: the divisor never written; the speed stays.
        ASSERT_TRUE(port->setLine({0, 8, 'N', 1}, &error)) << error;
        EXPECT_EQ(port->line().bitRate, 38400u);
    }
    auto again = HostDevice::Open("COM3", &error);
    ASSERT_NE(again, nullptr) << error;
    EXPECT_EQ(again->line(), found);
}

// What reached the port while no program had it open is not on the line
// once it is opened. The far end, asked by kLateAnswer, answers half a
// second later, when the port is closed again; asked while the port is
// open, the same answer arrives.
TEST(ComPortLine, WhatCameBeforeTheOpenIsDropped) {
    constexpr uint8_t kLateAnswer = 0xE7;
    const std::vector<uint8_t> answer{'l', 'a', 't', 'e'};
    std::string error, failure;
    {
        auto port = HostDevice::Open("COM3", &error);
        ASSERT_NE(port, nullptr) << error;
        ASSERT_EQ(port->send(kLateAnswer, &failure), pc::SerialDevice::Sent::Done);
    }
    Sleep(1000);  // the answer waits in the device
    auto port = HostDevice::Open("COM3", &error);
    ASSERT_NE(port, nullptr) << error;
    EXPECT_EQ(WaitForSingleObject(port->arrival(), 300), static_cast<DWORD>(WAIT_TIMEOUT));
    std::vector<uint8_t> got;
    EXPECT_TRUE(port->take(&got, &failure));
    EXPECT_TRUE(got.empty()) << got.size() << " bytes from before the open";
    ASSERT_EQ(port->send(kLateAnswer, &failure), pc::SerialDevice::Sent::Done);
    EXPECT_EQ(TakeUntil(*port, answer.size()), answer);
}

TEST(ComPortOpen, SomethingThatIsNoPortIsRefused) {
    std::string error;
    EXPECT_EQ(HostDevice::Open("COM9", &error), nullptr);
    EXPECT_EQ(error.rfind("cannot open COM9: ", 0), 0u) << error;
}

}  // namespace
