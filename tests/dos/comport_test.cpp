// The DOS runtime's serial port (dos/comport.cpp) on the host, over a made-up
// BIOS table, environment and UARTs: which port and line each PICDL_PORT
// gives, what a missing port says, and that the registers go back as found.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dos/runtime.h"
#include "seam/dos.h"
#include "seam/pc_hardware.h"

namespace {

// The machine the port code sees.
struct FakePc {
    uint16_t biosPorts[kComPorts] = {};
    const char* picdlPort = nullptr;  // PICDL_PORT, nullptr: unset
    std::string err;
    // Each UART's registers by base: the eight as read, and the divisor latch.
    struct Uart {
        uint8_t reg[8] = {};
        uint8_t dll = 0, dlm = 0;
    };
    std::map<uint16_t, Uart> uarts;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
};
FakePc pc;

FakePc::Uart* UartAt(uint16_t port, uint8_t* offset) {
    for (auto& [base, uart] : pc.uarts) {
        if (port >= base && port < base + 8) {
            *offset = static_cast<uint8_t>(port - base);
            return &uart;
        }
    }
    return nullptr;
}

}  // namespace

const char* dosrt::EnvironmentValue(const char* name) {
    return std::string(name) == "PICDL_PORT" ? pc.picdlPort : nullptr;
}
void dos_write(int handle, const void* bytes, size_t count) {
    if (handle == DOS_STDERR) pc.err.append(static_cast<const char*>(bytes), count);
}
uint16_t dos_peek(uint16_t segment, uint16_t offset) {
    EXPECT_EQ(segment, kBiosSegment);
    return offset < 2 * kComPorts ? pc.biosPorts[offset / 2] : 0;
}
void dos_disable(void) {}
void dos_enable(void) {}
uint8_t dos_inportb(uint16_t port) {
    uint8_t offset = 0;
    FakePc::Uart* uart = UartAt(port, &offset);
    if (!uart) return 0xFF;
    const bool dlab = uart->reg[kLcr] & kLcrDlab;
    if (dlab && offset == kDll) return uart->dll;
    if (dlab && offset == kDlm) return uart->dlm;
    return uart->reg[offset];
}
void dos_outportb(uint16_t port, uint8_t value) {
    pc.writes.push_back({port, value});
    uint8_t offset = 0;
    FakePc::Uart* uart = UartAt(port, &offset);
    if (!uart) return;
    const bool dlab = uart->reg[kLcr] & kLcrDlab;
    if (dlab && offset == kDll) {
        uart->dll = value;
    } else if (dlab && offset == kDlm) {
        uart->dlm = value;
    } else if (offset != kFcr) {
        uart->reg[offset] = value;
    }
}

namespace {

// A PC with the given BIOS table, a UART at each listed address.
void Reset(std::vector<uint16_t> bios, const char* picdlPort) {
    pc = FakePc{};
    for (size_t i = 0; i < bios.size(); ++i) {
        pc.biosPorts[i] = bios[i];
        if (bios[i] != 0) pc.uarts[bios[i]] = FakePc::Uart{};
    }
    pc.picdlPort = picdlPort;
}

// Named or not, a port is on the line of its address, so that the named
// and the unset COM3 are one port; a port at an address of its own is on
// its name's usual line.
TEST(DosComPort, EachNameGivesItsBiosPortOnTheLineOfItsAddress) {
    const struct {
        const char* picdlPort;
        std::vector<uint16_t> bios;
        uint16_t base;
        uint8_t irq;
    } cases[] = {
        {nullptr, {0x3F8, 0x2F8, 0x3E8, 0x2E8}, 0x3E8, 4},
        {nullptr, {0x3F8, 0x2F8, 0x2E8}, 0x2E8, 3},
        {"COM3", {0x3F8, 0x2F8, 0x3E8, 0x2E8}, 0x3E8, 4},
        {"COM3", {0x3F8, 0x2F8, 0x2E8}, 0x2E8, 3},
        {"com1", {0x3F8, 0x2F8, 0x3E8}, 0x3F8, 4},
        {"COM2", {0x3F8, 0x2F8, 0x3E8}, 0x2F8, 3},
        {"COM4 ", {0x3F8, 0x2F8, 0x3E8, 0x2E8}, 0x2E8, 3},
        {"COM1", {0x2F8, 0x3F8}, 0x2F8, 3},
        {"COM2", {0x2F8, 0x3F8}, 0x3F8, 4},
        {"COM2", {0x3F8, 0x2A0}, 0x2A0, 3},
        {"COM1", {0x2A0}, 0x2A0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.picdlPort ? c.picdlPort : "unset") << " at 0x" << std::hex << c.base);
        Reset(c.bios, c.picdlPort);
        const DosComPort port = dos_comport();
        EXPECT_EQ(port.base, c.base);
        EXPECT_EQ(port.irq, c.irq);
        EXPECT_EQ(pc.err, "");
        dosrt::RestoreComPort();
    }
}

// A port that cannot be had is named in one line, with what to set where
// the user set nothing; nothing is written to any port.
TEST(DosComPort, AMissingPortIsNamedInOneLine) {
    const struct {
        const char* picdlPort;
        const char* line;
    } cases[] = {
        {nullptr, "picdl: COM3: the BIOS lists no COM3 (SET PICDL_PORT=COM1 to COM4)\n"},
        {"COM3", "picdl: PICDL_PORT=COM3: the BIOS lists no COM3\n"},
        {"COM5", "picdl: PICDL_PORT=COM5: expected COM1, COM2, COM3 or COM4\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picdlPort ? c.picdlPort : "unset");
        Reset({0x3F8, 0x2F8}, c.picdlPort);
        EXPECT_EQ(dos_comport().base, 0);
        EXPECT_EQ(pc.err, c.line);
        EXPECT_TRUE(pc.writes.empty());
    }
}

// Every register the program changes goes back as it was found, the
// divisor's two bytes included, the interrupt enable register first.
TEST(DosComPort, TheRegistersGoBackAsFound) {
    Reset({0x3F8, 0x2F8, 0x3E8}, nullptr);
    FakePc::Uart& uart = pc.uarts[0x3E8];
    uart.reg[kIer] = 0x05;
    uart.reg[kLcr] = 0x1B;
    uart.reg[kMcr] = 0x01;
    uart.dll = 0x80;
    uart.dlm = 0x01;  // 300 bit/s: divisor 0x180
    const FakePc::Uart found = uart;
    ASSERT_EQ(dos_comport().base, 0x3E8);

    // The driver at work: 115200 bit/s, 8N1, its interrupt on.
    uart.reg[kLcr] = kLcrDlab;
    uart.dll = 0x01;
    uart.dlm = 0x00;
    uart.reg[kLcr] = 0x03;
    uart.reg[kIer] = 0x01;
    uart.reg[kMcr] = 0x0B;
    pc.writes.clear();

    dosrt::RestoreComPort();
    EXPECT_EQ(uart.reg[kIer], found.reg[kIer]);
    EXPECT_EQ(uart.reg[kLcr], found.reg[kLcr]);
    EXPECT_EQ(uart.reg[kMcr], found.reg[kMcr]);
    EXPECT_EQ(uart.dll, found.dll);
    EXPECT_EQ(uart.dlm, found.dlm);
    ASSERT_FALSE(pc.writes.empty());
    EXPECT_EQ(pc.writes.front(), (std::pair<uint16_t, uint8_t>{0x3E8 + kIer, found.reg[kIer]}));
}

}  // namespace
