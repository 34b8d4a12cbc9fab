// The UART model on its own, as an 8250 and as a 16550A: a clock, a
// scripted far end, and the interrupt output recorded.
#include <gtest/gtest.h>

#include "pc/uart8250.h"
#include "tests/support/script_wire.h"

namespace pc {
namespace {

// The UART between a virtual clock and a scripted wire. Members are initialised in the order
// declared, so clock and irq must stay above uart, which is built from them.
class UartTest : public ::testing::Test {
protected:
    Clock clock{Clock::Mode::Virtual};
    ScriptWire wire{clock};
    bool irq = false;
    // The callback copies the output level into irq, so tests see the present state of the line
    // and not a count of interrupts.
    Uart8250 uart{clock, nullptr, [this](bool level) { irq = level; }};

    UartTest() {
        // The link is made in both directions: the wire needs the UART to deliver bytes, the UART
        // needs the wire to send them.
        wire.connect(&uart);
        uart.attach(&wire);
    }
    // Sets rate and framing as a driver does. DLAB turns offsets 0 and 1 into the divisor's
    // halves, and the last write closes the latch, so lcr must not contain kLcrDlab. Divisor 6
    // gives 115200 / 6 = 19200 bit/s.
    void program(uint16_t divisor, uint8_t lcr = kLcr8n1) {
        uart.write(kLcr, kLcrDlab);
        uart.write(kDll, static_cast<uint8_t>(divisor));
        uart.write(kDlm, static_cast<uint8_t>(divisor >> 8));
        uart.write(kLcr, lcr);
    }
};

TEST_F(UartTest, DivisorLatchReachesTheWireOnlyWhenClosed) {
    program(6);
    EXPECT_EQ(uart.divisor(), 6);
    EXPECT_EQ(uart.bitRate(), 19200u);
    // Opening the latch again with the framing bits kept tells the wire nothing; the next entry in
    // its history comes when DLAB is cleared.
    uart.write(kLcr, kLcrDlab | kLcr8n1);
    EXPECT_EQ(uart.read(kDll), 6);
    EXPECT_EQ(uart.read(kDlm), 0);
    uart.write(kDll, 1);
    uart.write(kLcr, kLcr8n1);
    // The wire saw the reset state, then each closed latch, never the
    // half-written divisor of the DLAB window.
    ASSERT_EQ(wire.settingsHistory().size(), 3u);
    EXPECT_EQ(wire.settingsHistory()[0].bitRate, 0u);
    EXPECT_EQ(wire.settingsHistory()[1], (LineSettings{19200, 8, 'N', 1}));
    EXPECT_EQ(wire.settingsHistory()[2], (LineSettings{115200, 8, 'N', 1}));
    // With DLAB clear, offset 1 is the interrupt enable register again.
    uart.write(kIer, 0xFF);
    // Only the four defined enable bits are kept: 0xFF reads back as 0x0F.
    EXPECT_EQ(uart.read(kIer), kIerMask);
    EXPECT_EQ(uart.divisor(), 1);
}

TEST_F(UartTest, FramingAndModemControlAreTold) {
    // 115200 / 12 = 9600. The stop bit flag means two stop bits here, as the word length is 7.
    program(12, kLcrWlen7 | kLcrParity | kLcrEpar | kLcrStop);
    EXPECT_EQ(wire.settings(), (LineSettings{9600, 7, 'E', 2}));
    uart.write(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
    EXPECT_TRUE(wire.dtr());
    EXPECT_TRUE(wire.rts());
    uart.write(kMcr, kMcrRts);
    EXPECT_FALSE(wire.dtr());
}

TEST_F(UartTest, TransmitTakesTenBitTimesPerByteAndKeepsThreAndTemtRight) {
    struct Case {
        uint16_t divisor;
        // Ten bits in whole nanoseconds, rounded down: 10 * 1000000000 / 19200 = 520833, and at
        // 115200 it is 86805.
        Nanos characterTime;
    };
    for (Case c : {Case{6, 520833}, Case{1, 86805}}) {
        SCOPED_TRACE(c.divisor);
        program(c.divisor);
        // Drops the bytes of the previous pass, so that the indexes below start at 0 for each
        // divisor.
        wire.clearSent();
        Nanos start = clock.now();
        uart.write(kThr, 0x41);
        // The first byte moves straight to the shift register.
        EXPECT_EQ(uart.lsr() & (kLsrThre | kLsrTemt), kLsrThre);
        // This one waits in the holding register behind the byte being shifted out, so neither
        // THRE nor TEMT is set.
        uart.write(kThr, 0x42);
        EXPECT_EQ(uart.lsr() & (kLsrThre | kLsrTemt), 0);
        // One nanosecond short of the first character's end: a byte reaches the wire when its last
        // bit is out, not when it is written.
        clock.advanceTo(start + c.characterTime - 1);
        EXPECT_TRUE(wire.sent().empty());
        clock.advanceTo(start + 3 * c.characterTime);
        ASSERT_EQ(wire.sent().size(), 2u);
        EXPECT_EQ(wire.sent()[0].at, start + c.characterTime);
        EXPECT_EQ(wire.sent()[1].at, start + 2 * c.characterTime);
        EXPECT_EQ(wire.sent()[1].value, 0x42);
        EXPECT_EQ(wire.sent()[1].rate, kUartBaseRate / c.divisor);
        EXPECT_EQ(uart.lsr() & (kLsrThre | kLsrTemt), kLsrThre | kLsrTemt);
    }
}

TEST_F(UartTest, CharacterTimeFollowsTheFrame) {
    program(6, kLcrWlen7 | kLcrParity | kLcrStop);  // 1 + 7 + 1 + 2 bits
    // 11 * 1000000000 / 19200 = 572916 ns, against 520833 for a ten-bit frame.
    EXPECT_EQ(uart.characterTime(), 11 * kSecond / 19200);
}

TEST_F(UartTest, ReceiveSetsDataReadyAndAByteOnTopOverruns) {
    program(6);
    wire.arrive(clock.now(), {0x10, 0x20}, 19200);
    clock.advanceTo(clock.now() + ScriptWire::characterTime(19200));
    // lsr() looks at the register without side effects, while read(kLsr) acts as the program's
    // port read and clears the error bits. Using read() here would change the state under test.
    EXPECT_EQ(uart.lsr() & (kLsrDr | kLsrOe), kLsrDr);
    clock.advanceTo(clock.now() + ScriptWire::characterTime(19200));
    EXPECT_EQ(uart.read(kLsr) & (kLsrDr | kLsrOe), kLsrDr | kLsrOe);
    EXPECT_EQ(uart.lsr() & kLsrOe, 0) << "reading LSR clears the error bits";
    EXPECT_EQ(uart.read(kRbr), 0x20) << "the later byte replaces the earlier";
    EXPECT_EQ(uart.lsr() & kLsrDr, 0) << "reading RBR clears data ready";
}

TEST_F(UartTest, AByteAtAnotherRateArrivesGarbledWithAFramingError) {
    program(1);
    // lineReceive hands the byte over at once with its sender's rate, so no clock movement is
    // needed.
    uart.lineReceive(0x15, 19200);
    EXPECT_EQ(uart.read(kLsr) & (kLsrDr | kLsrFe), kLsrDr | kLsrFe);
    EXPECT_EQ(uart.read(kRbr), GarbledAtWrongRate(0x15));
    EXPECT_NE(GarbledAtWrongRate(0x15), 0x15);
    uart.lineReceive(0x15, 115200);
    EXPECT_EQ(uart.read(kLsr) & kLsrFe, 0);
    EXPECT_EQ(uart.read(kRbr), 0x15);
}

TEST_F(UartTest, InterruptCausesInPriorityOrderAndOnlyWithOut2) {
    program(6);
    uart.write(kIer, kIerRdi | kIerThri | kIerRlsi);
    // iir() only looks; the THRE cause has to survive until the read(kIir) below, which clears it.
    EXPECT_EQ(uart.iir(), kIirThri) << "enabling THRE interrupts with THR empty raises the cause";
    EXPECT_FALSE(irq) << "no output without OUT2";
    uart.write(kMcr, kMcrOut2);
    EXPECT_TRUE(irq);
    uart.lineReceive(1, 19200);
    uart.lineReceive(2, 19200);  // overrun: line status outranks data
    EXPECT_EQ(uart.read(kIir), kIirRlsi);
    uart.read(kLsr);
    // Each cause hides the ones below it until its own register is read: LSR for the error, RBR
    // for the data, IIR itself for THRE.
    EXPECT_EQ(uart.read(kIir), kIirRdi);
    uart.read(kRbr);
    EXPECT_EQ(uart.read(kIir), kIirThri);
    EXPECT_EQ(uart.read(kIir), kIirNoInt) << "reading IIR clears the THRE cause";
    EXPECT_FALSE(irq);
    uart.lineReceive(3, 19200);
    EXPECT_TRUE(irq);
    uart.write(kMcr, kMcrDtr);
    EXPECT_FALSE(irq) << "clearing OUT2 drops the line";
}

TEST_F(UartTest, ModemStatusDeltasClearOnRead) {
    uart.setModemInputs(kMsrCts | kMsrDsr);
    // The low four bits mark changes in the inputs four bits above them: CTS and DSR going on give
    // 0x30 | 0x03 = 0x33, and the second read gives 0x30.
    EXPECT_EQ(uart.read(kMsr), kMsrCts | kMsrDsr | kMsrDcts | kMsrDdsr);
    EXPECT_EQ(uart.read(kMsr), kMsrCts | kMsrDsr);
}

// The 16550A: the FIFO control register, the receive FIFO with its trigger
// levels and character time-out, and the top bits of IIR.
class FifoUartTest : public ::testing::Test {
protected:
    Clock clock{Clock::Mode::Virtual};
    ScriptWire wire{clock};
    bool irq = false;
    Uart8250 uart{clock, nullptr, [this](bool level) { irq = level; }, UartChip::U16550A};
    // One character at the rate the constructor programs; the time-out tests count in this unit.
    Nanos ct = ScriptWire::characterTime(115200);

    FifoUartTest() {
        wire.connect(&uart);
        uart.attach(&wire);
        uart.write(kLcr, kLcrDlab);
        uart.write(kDll, 1);
        uart.write(kDlm, 0);
        uart.write(kLcr, kLcr8n1);
        uart.write(kIer, kIerRdi);
        uart.write(kMcr, kMcrOut2);
    }
    // n bytes 1, 2, ... arriving back to back; runs until the last is in.
    void arrive(size_t n) {
        std::vector<uint8_t> bytes;
        for (size_t i = 1; i <= n; ++i) bytes.push_back(static_cast<uint8_t>(i));
        // wire.arrive returns the time of the last arrival, so the clock stops exactly there and a
        // time-out can be measured from it.
        clock.advanceTo(wire.arrive(clock.now(), bytes, 115200));
    }
};

TEST_F(FifoUartTest, FifoShowsInTheTopBitsOfIirOnlyOnA16550A) {
    EXPECT_EQ(uart.read(kIir), kIirNoInt) << "off at power-on";
    uart.write(kFcr, kFcrEnable | kFcrClearRx | kFcrClearTx | kFcrTrigger8);
    // 0xC0 for the enabled FIFO plus 0x01 for no interrupt pending.
    EXPECT_EQ(uart.read(kIir), 0xC1);
    uart.write(kFcr, 0x00);
    EXPECT_EQ(uart.read(kIir), 0x01);

    Uart8250 old{clock, nullptr, nullptr, UartChip::U8250};
    old.write(kFcr, 0xC7);
    EXPECT_EQ(old.read(kIir), 0x01) << "an 8250 has no FIFO control register";
    EXPECT_FALSE(old.fifoEnabled());
}

TEST_F(FifoUartTest, DataInterruptAtTheTriggerLevel) {
    struct Case {
        uint8_t fcr;
        size_t trigger;
    };
    const Case cases[] = {{0x01, 1}, {0x41, 4}, {0x81, 8}, {0xC1, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger);
        // Clearing the receive FIFO makes each case count up to its trigger level from empty.
        uart.write(kFcr, c.fcr | kFcrClearRx);
        EXPECT_EQ(uart.rxTrigger(), c.trigger);
        if (c.trigger > 1) {
            arrive(c.trigger - 1);
            EXPECT_FALSE(irq) << "below the trigger level";
            EXPECT_EQ(uart.lsr() & kLsrDr, kLsrDr);
            arrive(1);
        } else {
            arrive(1);
        }
        EXPECT_TRUE(irq);
        // 0xC0 | 0x04: received data, with the FIFO on.
        EXPECT_EQ(uart.read(kIir), 0xC4);
        for (size_t i = 0; i < c.trigger; ++i) uart.read(kRbr);
        EXPECT_FALSE(irq) << "the FIFO read below the trigger level";
        EXPECT_EQ(uart.lsr() & kLsrDr, 0);
    }
}

TEST_F(FifoUartTest, BytesBelowTheTriggerComeByTheTimeOutAfterFourCharacterTimes) {
    uart.write(kFcr, kFcrEnable | kFcrTrigger8);
    arrive(3);
    // The clock already stands at the third byte's arrival, so this is the last nanosecond before
    // the time-out.
    clock.advanceTo(clock.now() + 4 * ct - 1);
    EXPECT_FALSE(irq);
    EXPECT_EQ(uart.read(kIir), 0xC1);
    clock.advanceTo(clock.now() + 1);
    EXPECT_TRUE(irq);
    // 0xC0 | 0x0C, the character time-out and not the trigger level, since 3 bytes are fewer than
    // 8.
    EXPECT_EQ(uart.read(kIir), 0xCC);
    EXPECT_EQ(uart.read(kIir), 0xCC) << "reading IIR does not clear the time-out";
    EXPECT_EQ(uart.read(kRbr), 1);
    EXPECT_FALSE(irq) << "a read clears the time-out and starts it again";
    clock.advanceTo(clock.now() + 4 * ct);
    EXPECT_EQ(uart.read(kIir), 0xCC);
    EXPECT_EQ(uart.read(kRbr), 2);
    EXPECT_EQ(uart.read(kRbr), 3);
    clock.advanceTo(clock.now() + 10 * ct);
    EXPECT_FALSE(irq) << "an empty FIFO times out for nothing";
}

TEST_F(FifoUartTest, AFullFifoKeepsItsSixteenAndFlagsTheOverrun) {
    uart.write(kFcr, kFcrEnable | kFcrTrigger14);
    // Two more than fit: 17 and 18 are dropped, unlike without the FIFO, where a later byte
    // replaces the one held.
    arrive(18);
    EXPECT_EQ(uart.rxWaiting(), 16);
    EXPECT_EQ(uart.read(kLsr) & (kLsrDr | kLsrOe), kLsrDr | kLsrOe);
    for (uint8_t i = 1; i <= 16; ++i) ASSERT_EQ(uart.read(kRbr), i) << "in order, the later bytes lost";
    EXPECT_EQ(uart.lsr() & kLsrDr, 0);
}

TEST_F(FifoUartTest, FcrClearsTheFifoAndEnablingOrDisablingEmptiesIt) {
    uart.write(kFcr, kFcrEnable | kFcrTrigger14);
    arrive(5);
    // The enable bit stays set, so it is kFcrClearRx that empties the FIFO here; below, turning
    // the FIFO off does it.
    uart.write(kFcr, kFcrEnable | kFcrClearRx | kFcrTrigger14);
    EXPECT_EQ(uart.rxWaiting(), 0);
    arrive(5);
    uart.write(kFcr, 0x00);
    EXPECT_EQ(uart.rxWaiting(), 0);
    EXPECT_FALSE(uart.fifoEnabled());
    arrive(2);  // one byte held without the FIFO: the second overruns it
    EXPECT_EQ(uart.read(kLsr) & kLsrOe, kLsrOe);
    EXPECT_EQ(uart.read(kRbr), 2);
}

TEST_F(FifoUartTest, EachBytesLineErrorShowsWhenItIsNextToBeRead) {
    uart.write(kFcr, kFcrEnable | kFcrTrigger14);
    uart.lineReceive(0x41, 115200);
    uart.lineReceive(0x42, 19200);  // at the wrong rate: a framing error
    // kLsrFifoError reports an error anywhere in the FIFO, kLsrFe only one on the byte next to be
    // read.
    EXPECT_EQ(uart.read(kLsr) & (kLsrFe | kLsrFifoError), kLsrFifoError) << "the head byte is clean";
    EXPECT_EQ(uart.read(kRbr), 0x41);
    EXPECT_EQ(uart.read(kLsr) & (kLsrFe | kLsrFifoError), kLsrFe | kLsrFifoError);
    EXPECT_EQ(uart.read(kRbr), GarbledAtWrongRate(0x42));
    EXPECT_EQ(uart.read(kLsr) & (kLsrFe | kLsrFifoError), 0);
}

// What the program sends goes out as on the 8250: one character time each,
// THRE while the holding byte is free.
TEST_F(FifoUartTest, TransmitIsTheSameWithTheFifoOn) {
    uart.write(kFcr, kFcrEnable | kFcrClearRx | kFcrClearTx | kFcrTrigger8);
    Nanos start = clock.now();
    uart.write(kThr, 0x41);
    EXPECT_EQ(uart.lsr() & (kLsrThre | kLsrTemt), kLsrThre);
    uart.write(kThr, 0x42);
    // Three character times leave room for both bytes; the recorded times below prove they went
    // back to back.
    clock.advanceTo(start + 3 * ct);
    ASSERT_EQ(wire.sent().size(), 2u);
    EXPECT_EQ(wire.sent()[0].at, start + ct);
    EXPECT_EQ(wire.sent()[1].at, start + 2 * ct);
}

}  // namespace
}  // namespace pc
