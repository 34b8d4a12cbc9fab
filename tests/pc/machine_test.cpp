// The machine through the DOS-style calls the program uses: the BIOS data
// area, interrupt delivery and Ctrl-C.
#include <gtest/gtest.h>

#include <chrono>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "seam/dos.h"
#include "pc/bus.h"
#include "pc/device_wire.h"
#include "pc/machine.h"
#include "tests/pc/program_end.h"
#include "tests/support/script_wire.h"

namespace pc {
namespace {

constexpr uint8_t kVector = kPicVectorBase + kCom3Irq;

// What the test's interrupt handler saw. Handlers are plain functions, so
// this is one per test binary, reset by the fixture.
struct HandlerLog {
    std::vector<uint8_t> bytes;
    std::vector<Nanos> times;
    int depth = 0, maxDepth = 0;
    std::function<void()> body;  // extra work inside the handler
} g_log;

uint8_t Port(uint8_t offset) { return dos_inportb(static_cast<uint16_t>(kCom3Base + offset)); }

void TestHandler() {
    Machine& m = *Machine::current();
    g_log.maxDepth = std::max(g_log.maxDepth, ++g_log.depth);
    while ((Port(kIir) & kIirNoInt) == 0) {
        if (Port(kLsr) & kLsrDr) {
            g_log.bytes.push_back(Port(kRbr));
            g_log.times.push_back(m.clock().now());
        }
    }
    if (g_log.body) g_log.body();
    --g_log.depth;
    dos_outportb(kPicCommand, kPicEoi);
}

class MachineTest : public ::testing::Test {
protected:
    Machine m;
    ScriptWire wire{m.clock()};

    MachineTest() {
        g_log = HandlerLog{};
        m.connect(wire);
    }
    // The driver's usual setup: 19200 8N1, receive interrupt, OUT2, IRQ 4 unmasked.
    void openPort(DosIsr handler = TestHandler) {
        if (handler) dos_setvect(kVector, handler);
        dos_outportb(kCom3Base + kLcr, kLcrDlab);
        dos_outportb(kCom3Base + kDll, 6);
        dos_outportb(kCom3Base + kDlm, 0);
        dos_outportb(kCom3Base + kLcr, kLcr8n1);
        dos_outportb(kCom3Base + kMcr, kMcrDtr | kMcrRts | kMcrOut2);
        dos_outportb(kCom3Base + kIer, kIerRdi);
        dos_outportb(kPicMask, dos_inportb(kPicMask) & ~(1u << kCom3Irq));
    }
};

TEST(MachineBareTest, WithoutALineThereIsNoThirdPort) {
    Machine m;
    EXPECT_EQ(dos_peek(kBiosSegment, 4), 0);
    EXPECT_EQ(dos_inportb(kCom3Base + kLsr), 0xFF) << "nothing answers at 0x3E8";
}

TEST_F(MachineTest, SerialTableHasOnlyTheThirdPort) {
    EXPECT_EQ(dos_peek(kBiosSegment, 0), 0);
    EXPECT_EQ(dos_peek(kBiosSegment, 2), 0);
    EXPECT_EQ(dos_peek(kBiosSegment, 4), kCom3Base);
    EXPECT_EQ(dos_peek(kBiosSegment, 6), 0);
    EXPECT_EQ(dos_peek(0x50, 4), 0) << "other segments read 0";
}

TEST(MachineTicksTest, TickCountFollowsTheClockAndWrapsAtMidnight) {
    struct Case {
        uint32_t start;
        Nanos at;
        uint32_t ticks;
    };
    const Case cases[] = {
        {0, 0, 0},
        {0, 54925000, 0},           // just before the first tick (54.9254 ms)
        {0, 54926000, 1},
        {0, 10 * kSecond, 182},     // 18.2 a second
        {0x1800AF, 0, 0x1800AF},    // the last tick of the day
        {0x1800AF, 54926000, 0},    // wraps to 0, not 0x1800B0
        {0x1800AF, 2 * 54926000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " @" << c.at);
        Machine m(MachineConfig{.tickStart = c.start});
        m.clock().advanceTo(c.at);
        EXPECT_EQ(dos_peekl(kBiosSegment, kBiosTicks), c.ticks);
        EXPECT_EQ(dos_peek(kBiosSegment, kBiosTicks), c.ticks & 0xFFFF);
        EXPECT_EQ(dos_peek(kBiosSegment, kBiosTicks + 2), c.ticks >> 16);
    }
}

TEST(MachineTicksTest, IdleWithNothingDueMovesToTheNextTick) {
    Machine m(MachineConfig{.tickStart = 0x1800AE});
    for (uint32_t expected : {0x1800AFu, 0u, 1u}) {
        dos_idle();
        EXPECT_EQ(dos_peekl(kBiosSegment, kBiosTicks), expected);
    }
}

// Paced time moves as virtual time does, exactly, but no faster than the
// host's clock: a delay lasts on the host too, but for the stretch the
// machine may run ahead.
TEST(MachinePacedTest, ADelayTakesItsTimeOnTheHostToo) {
    Machine m(MachineConfig{.clock = Clock::Mode::Paced});
    auto start = std::chrono::steady_clock::now();
    m.delay(200);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(m.clock().now(), 200 * kMilli);
    EXPECT_GE(took, std::chrono::milliseconds(200 - 10));
}

TEST_F(MachineTest, ByteIsDeliveredDuringADelayAtItsArrivalTime) {
    openPort();
    Nanos at = m.clock().now() + 3 * kMilli;
    wire.arrive(at, 0x15, 19200);
    dos_delay(10);
    EXPECT_EQ(g_log.bytes, std::vector<uint8_t>{0x15});
    EXPECT_EQ(g_log.times, std::vector<Nanos>{at + 3 * Bus::kCycle}) << "IIR, LSR, RBR reads";
    EXPECT_EQ(m.pic().inService(), 0);
}

TEST_F(MachineTest, NothingIsDeliveredInADisabledRegion) {
    openPort();
    dos_disable();
    wire.arrive(m.clock().now() + kMilli, 0x42, 19200);
    dos_delay(5);
    dos_idle();
    for (int i = 0; i < 10; ++i) Port(kScr);
    EXPECT_TRUE(g_log.bytes.empty());
    dos_enable();
    EXPECT_EQ(g_log.bytes, std::vector<uint8_t>{0x42});
}

TEST_F(MachineTest, HandlerThatEnablesIsNotReenteredWhileInService) {
    openPort();
    // Inside the handler, with interrupts enabled again, a second byte
    // arrives while the line is still in service.
    g_log.body = [this] {
        if (g_log.bytes.size() != 1) return;
        dos_enable();
        wire.arrive(m.clock().now() + 10 * kMicro, 0x02, 19200);
        for (int i = 0; i < 50; ++i) Port(kScr);
    };
    wire.arrive(m.clock().now() + kMilli, 0x01, 19200);
    dos_delay(5);
    EXPECT_EQ(g_log.maxDepth, 1);
    EXPECT_EQ(g_log.bytes, (std::vector<uint8_t>{0x01, 0x02})) << "the second comes after the EOI";
}

TEST_F(MachineTest, VectorsStartAtDistinctBiosHandlersThatAcknowledge) {
    EXPECT_EQ(dos_getvect(kVector), Cpu::biosHandler(kVector));
    EXPECT_NE(dos_getvect(kVector), dos_getvect(kVector - 1));
    openPort(nullptr);
    wire.arrive(m.clock().now() + kMilli, 0x42, 19200);
    dos_delay(2);
    EXPECT_EQ(m.cpu().biosHandlerRuns(kVector), 1u);
    EXPECT_EQ(m.pic().inService(), 0);
}

int g_breaks = 0;
void CountBreak(int sig) {
    EXPECT_EQ(sig, DOS_SIGINT);
    ++g_breaks;
}

TEST_F(MachineTest, CtrlCIsNoticedAtDosCallsOnly) {
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"kbhit", [] { dos_kbhit(); }},
        {"getch", [this] { m.keyboard().push('x'); dos_getch(); }},
        {"delay", [] { dos_delay(1); }},
        {"idle", [] { dos_idle(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_breaks = 0;
        dos_signal(DOS_SIGINT, CountBreak);
        m.raiseSigint();
        // Not at port I/O, the interrupt flag, the BIOS area or console writes.
        Port(kLsr);
        dos_disable();
        dos_enable();
        dos_peekl(kBiosSegment, kBiosTicks);
        dos_write(DOS_STDERR, "x", 1);
        EXPECT_EQ(g_breaks, 0);
        c.call();
        EXPECT_EQ(g_breaks, 1);
        EXPECT_EQ(m.sigintHandler(), nullptr) << "the default action is back";
    }
}

TEST_F(MachineTest, CtrlCWithTheDefaultActionEndsTheProgramWithStatus2) {
    dos_write(DOS_STDOUT, "page", 4);
    m.raiseSigint();
    try {
        dos_kbhit();
        FAIL() << "no end";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.status, 2);
    }
    EXPECT_EQ(m.console().out(), "");
}

// ---- The machine's own endings ----

std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// A host signal that ends the process is only recorded; the run ends at the
// next DOS call or wait, with output flushed, the trace written whole with
// a note of the signal, and the signal named for the process to die of.
TEST(MachineEndingTest, HostSignalIsTakenAtTheNextWait) {
    const std::string tracePath = testing::TempDir() + "machine-ending.trace";
    {
        Machine m(MachineConfig{.tracePath = tracePath});
        ScriptWire wire{m.clock()};
        m.connect(wire);
        dos_write(DOS_STDOUT, "page 2", 6);
        m.raiseEnding(Ending{SIGTERM});
        dos_outportb(kCom3Base + kThr, 0x42);
        dos_peekl(kBiosSegment, kBiosTicks);
        dos_write(DOS_STDERR, ".", 1);
        ProgramEnd end = EndOf([] { dos_idle(); });
        EXPECT_EQ(end.status, 128 + SIGTERM);
        EXPECT_EQ(end.ending, Ending{SIGTERM});
        EXPECT_EQ(m.console().out(), "page 2");
        std::string trace = ReadAll(tracePath);
        ASSERT_FALSE(trace.empty());
        EXPECT_NE(trace.find(" pc>cam "), std::string::npos) << trace;
        EXPECT_NE(trace.find(" # machine: ended by SIGTERM\n"), std::string::npos) << trace;
        EXPECT_EQ(trace.back(), '\n');
    }
    std::remove(tracePath.c_str());
}

// A Ctrl-C or an ending that the host's handler meets again while the
// first is pending: within a second of the first it is part of the same
// ending; a second or more after it, the program is stuck and the host
// ends the process at once.
TEST(MachineEndingTest, ASecondBreakEndsAtOnceOnlyASecondAfterTheFirst) {
    const std::function<bool(Machine&, Nanos)> reports[] = {
        [](Machine& m, Nanos at) { return m.breakFromHost(at); },
        [](Machine& m, Nanos at) { return m.endingFromHost(Ending{SIGTERM}, at); },
    };
    for (const auto& report : reports) {
        Machine m;
        const Nanos first = 5 * kSecond;
        EXPECT_FALSE(report(m, first));
        EXPECT_FALSE(report(m, first + 500 * kMilli));
        EXPECT_FALSE(report(m, first + kSecond - 1));
        EXPECT_TRUE(report(m, first + kSecond));
    }
}

// A host serial device that takes every setting and every character, until
// it goes away (gone) or refuses a rate (refusedRate).
class FakeDevice : public SerialDevice {
public:
    const std::string& name() const override { return name_; }
    bool setLine(const LineSettings& settings, std::string* error) override {
        if (settings.bitRate != refusedRate) return true;
        *error = name_ + ": no host setting for " + std::to_string(refusedRate) + " bit/s";
        return false;
    }
    void setModemLines(bool, bool) override {}
    Sent send(uint8_t, std::string*) override { return Sent::Done; }
    bool take(std::vector<uint8_t>*, std::string* failure) override {
        if (gone) *failure = "the device hung up";
        return !gone;
    }
    WaitHandle waitHandle() const override { return WaitHandle(0); }
    void finishOutput(Nanos) override {}
    void restore() override {}

    bool gone = false;
    uint32_t refusedRate = 0;

private:
    std::string name_ = "/dev/ttyUSB0";
};

TEST(MachineEndingTest, FailedDeviceEndsTheRunWithALineOfItsOwn) {
    Machine m;
    auto owned = std::make_unique<FakeDevice>();
    FakeDevice& device = *owned;
    DeviceWire wire{std::move(owned), m.clock()};
    m.connect(wire);
    dos_idle();
    dos_write(DOS_STDERR, "...", 3);
    device.gone = true;
    wire.service();
    ProgramEnd end = EndOf([] { dos_delay(20); });
    EXPECT_EQ(end.status, 1);
    EXPECT_FALSE(end.abnormal);
    EXPECT_EQ(m.console().err(), "...\npicdl: /dev/ttyUSB0: the device hung up\n");
}

// The bus hands each port to the device whose range holds it, whichever
// device answered last: the ports just past and just before a range are
// not that device's.
TEST(MachineBusTest, APortOutsideARangeIsNotItsDevice) {
    Clock clock(Clock::Mode::Virtual);
    Bus bus(clock);
    std::vector<std::string> seen;
    auto device = [&](const char* name, uint8_t value) {
        return std::make_pair(
            [&seen, name, value](uint16_t port) {
                seen.push_back(std::string(name) + " " + std::to_string(port));
                return value;
            },
            [&seen, name](uint16_t port, uint8_t) { seen.push_back(std::string(name) + " write " + std::to_string(port)); });
    };
    auto [readA, writeA] = device("A", 0x11);
    auto [readB, writeB] = device("B", 0x22);
    bus.map(0x3E8, 8, readA, writeA);
    bus.map(0x3F1, 1, readB, writeB);
    const struct {
        uint16_t port;
        uint8_t value;
    } reads[] = {{0x3E8, 0x11}, {0x3F0, 0xFF}, {0x3EF, 0x11}, {0x3E7, 0xFF}, {0x3F1, 0x22}, {0x3F2, 0xFF}, {0x3F0, 0xFF}};
    for (const auto& r : reads) EXPECT_EQ(bus.in(r.port), r.value) << r.port;
    bus.in(0x3EF);
    bus.out(0x3F0, 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"A 1000", "A 1007", "B 1009", "A 1007"}));
}

// A rate the device refuses is said once however often the driver programs
// it, and again once another rate was taken in between, on the console's
// standard error after the standard output written before it, and traced
// each time.
TEST(MachineDeviceTest, ARefusedRateIsSaidOnceInTheConsolesOrder) {
    Machine m;
    auto owned = std::make_unique<FakeDevice>();
    owned->refusedRate = 9600;
    m.connect(std::make_unique<DeviceWire>(std::move(owned), m.clock()));
    auto program = [](uint16_t divisor) {
        dos_outportb(kCom3Base + kLcr, kLcrDlab);
        dos_outportb(kCom3Base + kDll, static_cast<uint8_t>(divisor));
        dos_outportb(kCom3Base + kDlm, 0);
        dos_outportb(kCom3Base + kLcr, kLcr8n1);
    };
    dos_write(DOS_STDOUT, "page 1", 6);
    program(12);
    program(12);
    dos_outportb(kCom3Base + kLcr, 0x02);  // other framing, the same refused rate
    dos_write(DOS_STDERR, ".", 1);
    program(1);
    program(12);  // refused again after another rate was taken: said again
    EXPECT_EQ(m.console().out(), "page 1");
    EXPECT_EQ(m.console().err(),
              "picdl: /dev/ttyUSB0: no host setting for 9600 bit/s\n."
              "picdl: /dev/ttyUSB0: no host setting for 9600 bit/s\n");
}

// In virtual time an idle wait that nothing can end (nothing due, no key to
// come, the program not timing the wait by the tick count) ends the run;
// the waits that can end are left to run.
TEST(MachineEndingTest, WaitThatNothingCanEndEndsTheRun) {
    struct Case {
        const char* name;
        std::function<void(Machine&, ScriptWire&)> setUp;
        std::function<void()> betweenIdles;
        bool ends;
    };
    const Case cases[] = {
        {"nothing due", [](Machine&, ScriptWire&) {}, [] {}, true},
        {"the program times the wait by the ticks", [](Machine&, ScriptWire&) {},
         [] { dos_peekl(kBiosSegment, kBiosTicks); }, false},
        {"the program times the wait by delays", [](Machine&, ScriptWire&) {}, [] { dos_delay(10); }, false},
        {"a byte due in an hour",
         [](Machine& m, ScriptWire& w) { w.arrive(m.clock().now() + 3600 * kSecond, 0x15, 19200); }, [] {}, false},
        {"a key to come", [](Machine& m, ScriptWire&) { m.keyboard().push('x', m.clock().now() + 3600 * kSecond); },
         [] {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        ScriptWire wire{m.clock()};
        m.connect(wire);
        c.setUp(m, wire);
        std::optional<ProgramEnd> end;
        try {
            for (int i = 0; i < 100; ++i) {
                dos_idle();
                c.betweenIdles();
            }
        } catch (const ProgramEnd& e) {
            end = e;
        }
        EXPECT_EQ(end.has_value(), c.ends);
        if (!end) continue;
        EXPECT_EQ(end->status, 1);
        EXPECT_EQ(m.console().err(),
                  "picdl: nothing is left to happen on the machine: the program would wait for ever\n");
    }
}

}  // namespace
}  // namespace pc
