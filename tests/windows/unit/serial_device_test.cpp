// The COM port under wine: COM3 is a pty whose far end echoes every byte
// (tests/windows/wine_run.py), COM9 a link to something that is no port.
#include "windows/serial_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using windowshost::ComPort;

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

TEST(ComPortOpen, AMissingPortIsNamedWithThePortsThatExist) {
    std::string error;
    EXPECT_EQ(ComPort::Open("COM7", &error), nullptr);
    EXPECT_EQ(error.rfind("cannot open COM7: no such port (COM ports here:", 0), 0u) << error;
    std::string listed = error.substr(error.find("here:"));
    EXPECT_NE(listed.find(" COM3"), std::string::npos) << error;
    EXPECT_EQ(listed.find(" COM7"), std::string::npos) << error;
}

TEST(ComPortOpen, AnotherNameIsRefusedAsNoPortName) {
    std::string error;
    EXPECT_EQ(ComPort::Open("/dev/ttyS2", &error), nullptr);
    EXPECT_EQ(error, "cannot open /dev/ttyS2: not a COM port name (COM1, COM2, ...)");
}

TEST(ComPortOpen, APortInUseIsRefused) {
    std::string error;
    auto first = ComPort::Open("COM3", &error);
    ASSERT_NE(first, nullptr) << error;
    EXPECT_EQ(ComPort::Open("\\\\.\\com3", &error), nullptr);
    EXPECT_EQ(error, "cannot open COM3: in use by another program");
    first.reset();
    auto again = ComPort::Open("COM3", &error);
    EXPECT_NE(again, nullptr) << "free again once closed: " << error;
}

// Takes what arrives until count bytes came or two seconds passed.
std::vector<uint8_t> TakeUntil(ComPort& port, size_t count) {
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
    auto port = ComPort::Open("COM3", &error);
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
        auto port = ComPort::Open("COM3", &error);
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
    auto again = ComPort::Open("COM3", &error);
    ASSERT_NE(again, nullptr) << error;
    EXPECT_EQ(again->line(), found);
}

TEST(ComPortLine, WhatCameBeforeTheOpenIsDropped) {
    std::string error;
    {
        auto port = ComPort::Open("COM3", &error);
        ASSERT_NE(port, nullptr) << error;
        std::string failure;
        ASSERT_EQ(port->send(0x55, &failure), pc::SerialDevice::Sent::Done);
        Sleep(200);  // the echo waits in the port, untaken
    }
    auto port = ComPort::Open("COM3", &error);
    ASSERT_NE(port, nullptr) << error;
    EXPECT_EQ(WaitForSingleObject(port->arrival(), 200), static_cast<DWORD>(WAIT_TIMEOUT));
    std::vector<uint8_t> got;
    std::string failure;
    EXPECT_TRUE(port->take(&got, &failure));
    EXPECT_TRUE(got.empty());
}

TEST(ComPortOpen, SomethingThatIsNoPortIsRefused) {
    std::string error;
    EXPECT_EQ(ComPort::Open("COM9", &error), nullptr);
    EXPECT_EQ(error.rfind("cannot open COM9: ", 0), 0u) << error;
}

}  // namespace
