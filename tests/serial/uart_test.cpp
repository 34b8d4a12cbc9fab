// The UART driver at register level: line setup and close, the interrupt
// line, the receive ring, flow control and the transmit time limit.
#include <gtest/gtest.h>

#include "tests/serial/serial_fixture.h"

namespace serialtest {
namespace {

using namespace pc;  // register names of the model

// Checks the driver by the register accesses it makes, in order, and by the state it leaves in the
// modelled UART, interrupt controller and vector table. A test starts a machine with the chip it
// needs, maps the UART, opens the port, then acts and compares the fixture's log, the model and
// SerialDriver. Start must come before MapUart, because it replaces the machine and the wire. Open
// empties the log, so what follows it stands alone, while tests of the opening itself call
// SerialInit directly. The flow control tests use a 64-byte ring so that few bytes reach its
// limits.
constexpr uint16_t B = kCom3Base;

// The FIFO is probed between the quiescing writes and the vector: enabled
// with an 8-byte trigger where IIR then shows it, turned off again where it
// does not; the close puts it back off unless it was on before.
TEST_F(SerialTest, InitWritesTheRegistersInOrderAndCloseUndoesThem) {
    struct Case {
        const char* name;
        UartChip chip;
        bool fifoOnBefore;
        std::vector<Access> probe;
        std::vector<Access> fifoClose;
        bool fifoAfter;
    };
    // FCR 0x87 enables the FIFO, clears both directions and sets the trigger at 8. A trailing
    // write of 0x00 in the probe marks a chip whose FIFO is not used; its close then has nothing
    // to undo.
    const Case cases[] = {
        {"8250", UartChip::U8250, false, {Rd(B + kIir), Wr(B + kFcr, 0x87), Rd(B + kIir), Wr(B + kFcr, 0x00)}, {}, false},
        {"16550A", UartChip::U16550A, false, {Rd(B + kIir), Wr(B + kFcr, 0x87), Rd(B + kIir)}, {Wr(B + kFcr, 0x00)},
         false},
        {"16550A left on", UartChip::U16550A, true, {Rd(B + kIir), Wr(B + kFcr, 0x87), Rd(B + kIir)}, {}, true},
        {"16550 with the faulty FIFO", UartChip::U16550, false,
         {Rd(B + kIir), Wr(B + kFcr, 0x87), Rd(B + kIir), Wr(B + kFcr, 0x00)}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start({.uart = c.chip});
        // Written straight to the model, before the UART is on the bus, so it does not appear in
        // the log.
        if (c.fifoOnBefore) machine->uart().write(kFcr, 0xC1);
        MapUart();
        DosIsr before = machine->cpu().vector(kVector);
        ASSERT_EQ(SerialInit(&DefaultPortConfig), 0);

        // LCR is cleared before IER because both IER and the high divisor byte sit at offset 1:
        // with the latch bit left set, the write meant for IER would change the divisor.
        std::vector<Access> init = {Wr(B + kMcr, 0x00), Wr(B + kLcr, 0x00), Wr(B + kIer, 0x00)};
        init.insert(init.end(), c.probe.begin(), c.probe.end());
        // LCR 0x80 opens the divisor latch for 0 and 6, and 0x00 closes it again before 0x03 sets
        // the line format. Interrupts come last: IER 0x01 enables receive, and MCR 0x0B raises
        // DTR, RTS and OUT2, which lets the interrupt through on a PC.
        init.insert(init.end(), {Rd(B + kLcr), Wr(B + kLcr, 0x80), Wr(B + kDlm, 0x00), Wr(B + kDll, 6),
                                 Rd(B + kLcr), Wr(B + kLcr, 0x00), Wr(B + kLcr, 0x03), Wr(B + kIer, 0x01),
                                 Wr(B + kMcr, 0x0B)});
        // Plain drops the mask and the values read, so the expected reads need only their port.
        EXPECT_EQ(Plain(), init);
        EXPECT_EQ(machine->uart().divisor(), 6);
        EXPECT_EQ(machine->uart().fifoEnabled(), c.chip == UartChip::U16550A);
        EXPECT_EQ(SerialDriver.fifoEnabled, c.chip == UartChip::U16550A ? 1 : 0);
        EXPECT_EQ(machine->cpu().vector(kVector), UartInterrupt);
        EXPECT_EQ(machine->pic().mask() & kIrq4, 0);
        EXPECT_EQ(machine->pic().mask() | kIrq4, 0xFF) << "only the UART's line is unmasked";
        EXPECT_EQ(lastBitRate, 19200u);

        log.clear();
        UartClose();
        // MCR 0x03 drops OUT2 but keeps DTR and RTS up, so the far end does not see the line go
        // down.
        std::vector<Access> close = {Wr(B + kMcr, 0x03), Wr(B + kLcr, 0x00), Wr(B + kIer, 0x00)};
        close.insert(close.end(), c.fifoClose.begin(), c.fifoClose.end());
        EXPECT_EQ(Plain(), close);
        // The mask is recorded with each access, so the first entry shows whether the line was
        // already masked at that moment.
        EXPECT_EQ(log.front().picMask & kIrq4, kIrq4) << "masked before the UART is touched";
        EXPECT_EQ(machine->uart().fifoEnabled(), c.fifoAfter);
        EXPECT_EQ(machine->cpu().vector(kVector), before);
        EXPECT_EQ(SerialDriver.ring, nullptr);
    }
}

// The speed change's re-initialisation finds the FIFO on, but the driver
// turned it on: the close still puts back what the UART had before the
// first opening.
TEST_F(SerialTest, CloseAfterTheSpeedChangeLeavesTheFifoAsBeforeTheFirstOpen) {
    for (bool onBefore : {false, true}) {
        SCOPED_TRACE(onBefore ? "on before" : "off before");
        Start({.uart = UartChip::U16550A});
        if (onBefore) machine->uart().write(kFcr, kFcrEnable | kFcrTrigger14);
        MapUart();
        ASSERT_EQ(SerialInit(&DefaultPortConfig), 0);
        PortConfig fast = DefaultPortConfig;
        fast.bitRate = 115200;
        // There is no close in between, as in a speed change on a running port.
        ASSERT_EQ(SerialInit(&fast), 0);
        EXPECT_TRUE(machine->uart().fifoEnabled());
        UartClose();
        // If the second opening had recorded the FIFO state afresh, it would have found it on and
        // the close would leave it on in both cases.
        EXPECT_EQ(machine->uart().fifoEnabled(), onBefore);
    }
}

TEST_F(SerialTest, DivisorFromTheBitRate) {
    struct Case {
        uint32_t first, second;
        uint16_t divisorAfterFirst, divisorAfterSecond;
        uint32_t lastRate;
    };
    // The divisor is 115200 / rate, so 57600 gives 2 and 38400 gives 3. In the row of zeros, 0 is
    // simply what the fresh model holds.
    const Case cases[] = {
        {115200, 115200, 1, 1, 115200},
        {57600, 57600, 2, 2, 57600},
        {38400, 38400, 3, 3, 38400},
        {19200, 19200, 6, 6, 19200},
        {0, 0, 0, 0, 0},          // never set: the latch is left alone
        {57600, 0, 2, 2, 57600},  // 0 later: the rate set last again
        {19200, 115200, 6, 1, 115200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        Start({});
        MapUart();
        PortConfig config = DefaultPortConfig;
        config.bitRate = c.first;
        ASSERT_EQ(SerialInit(&config), 0);
        EXPECT_EQ(machine->uart().divisor(), c.divisorAfterFirst);

        // Only the second opening is searched for a latch access below.
        log.clear();
        config.bitRate = c.second;
        ASSERT_EQ(SerialInit(&config), 0);
        EXPECT_EQ(machine->uart().divisor(), c.divisorAfterSecond);
        EXPECT_EQ(lastBitRate, c.lastRate);
        bool latchOpened = false;
        for (const Access& a : log)
            if (a.write && a.port == B + kLcr && (a.value & kLcrDlab)) latchOpened = true;
        // A rate of 0 after 57600 still opens the latch, to program 57600 again. It stays shut
        // only when no rate was ever given.
        EXPECT_EQ(latchOpened, c.lastRate != 0);
        UartClose();
    }
}

TEST_F(SerialTest, InterruptLineFromTheBasePort) {
    struct Case {
        uint16_t base;
        uint8_t vector, maskBit;
    };
    // Base 0x3E8 goes with IRQ 4: vector 8 + 4 = 0x0C and mask bit 1 << 4 = 0x10. The other bases
    // here go with IRQ 3: vector 0x0B and bit 0x08.
    const Case cases[] = {{0x3E8, 0x0C, 0x10}, {0x3F8, 0x0B, 0x08}, {0x2F8, 0x0B, 0x08}, {0x2E8, 0x0B, 0x08}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.base);
        Start({});
        MapUart(c.base);
        // The vector of the line not chosen is watched too, to show that the opening leaves it
        // alone.
        uint8_t other = c.vector == 0x0C ? 0x0B : 0x0C;
        DosIsr before = machine->cpu().vector(c.vector);
        DosIsr otherBefore = machine->cpu().vector(other);

        ASSERT_EQ(SerialInit(&DefaultPortConfig), 0);
        EXPECT_EQ(SerialDriver.basePort, c.base);
        EXPECT_EQ(SerialDriver.irqMaskBit, c.maskBit);
        EXPECT_EQ(machine->cpu().vector(c.vector), UartInterrupt);
        EXPECT_EQ(machine->cpu().vector(other), otherBefore);
        // A clear bit lets a line through: 0xEF for IRQ 4, 0xF7 for IRQ 3.
        EXPECT_EQ(machine->pic().mask(), static_cast<uint8_t>(0xFF & ~c.maskBit));
        EXPECT_EQ(machine->uart().divisor(), 6) << "the registers at this base were programmed";

        UartClose();
        EXPECT_EQ(machine->cpu().vector(c.vector), before);
        EXPECT_EQ(machine->pic().mask(), 0xFF);
    }
}

TEST_F(SerialTest, ReopenKeepsTheFirstSavedVectorAndMasksBeforeTheNewRing) {
    MapUart();
    DosIsr before = machine->cpu().vector(kVector);
    ASSERT_EQ(SerialInit(&DefaultPortConfig), 0);
    // Three bytes are left unread on purpose, so that the reopening has something to discard.
    Receive({1, 2, 3});
    ASSERT_EQ(UartWaiting(), 3);

    log.clear();
    PortConfig fast = DefaultPortConfig;
    fast.bitRate = 115200;
    ASSERT_EQ(SerialInit(&fast), 0);
    EXPECT_EQ(log.front().picMask & kIrq4, kIrq4) << "masked before the UART is quiesced and the ring replaced";
    // Access compares its mask as well, so the entry's own mask is put into the expected value;
    // the line above has checked it.
    EXPECT_EQ(log.front(), (Access{true, B + kMcr, 0x00, log.front().picMask}));
    EXPECT_EQ(machine->pic().mask() & kIrq4, 0);
    EXPECT_EQ(UartWaiting(), 0) << "unread bytes go with the old ring";
    EXPECT_EQ(machine->cpu().vector(kVector), UartInterrupt);

    // A byte at the new rate shows that the new ring, the interrupt and the divisor work together.
    Receive({9}, 115200);
    EXPECT_EQ(UartGetByte(), 9);

    UartClose();
    // The second opening found UartInterrupt in the vector. Had it saved that, the close would
    // leave the driver's own handler installed.
    EXPECT_EQ(machine->cpu().vector(kVector), before);
}

TEST_F(SerialTest, ReopenWithoutARingKeepsTheRunningPort) {
    Open();
    Receive({1, 2});
    uint8_t* ring = SerialDriver.ring;
    log.clear();

    // The ring size is 0, and the rate differs from the running one: 57600 would show as divisor 2
    // if any of it were applied.
    PortConfig noRing = {57600, 0, 0, 3};
    EXPECT_EQ(SerialInit(&noRing), -1);
    EXPECT_TRUE(log.empty()) << "no register touched";
    EXPECT_EQ(SerialDriver.ring, ring);
    EXPECT_EQ(SerialDriver.ringSize, 16384);
    EXPECT_EQ(machine->uart().divisor(), 6);

    Receive({3});
    EXPECT_EQ(UartWaiting(), 3);
    // Bytes 1 and 2 came before the refused opening and 3 after it, so old data is kept and
    // reception goes on in the same ring.
    EXPECT_EQ(UartGetByte(), 1);
    EXPECT_EQ(UartGetByte(), 2);
    EXPECT_EQ(UartGetByte(), 3);
}

TEST_F(SerialTest, NoPortInTheBiosTableTouchesNothing) {
    RecordUnmappedPorts();
    // The interrupt line follows from the base port, and there is none here, so both possible
    // vectors are watched.
    DosIsr before11 = machine->cpu().vector(IrqVector(kOtherPortIrq)), before12 = machine->cpu().vector(kVector);
    EXPECT_EQ(SerialInit(&DefaultPortConfig), -1);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(machine->pic().mask(), 0xFF);
    EXPECT_EQ(machine->cpu().vector(IrqVector(kOtherPortIrq)), before11);
    EXPECT_EQ(machine->cpu().vector(kVector), before12);
    EXPECT_EQ(SerialOps.getByte, UartGetByte) << "the table is filled all the same";
    EXPECT_EQ(SerialOps.putByte, UartPutByte);
    EXPECT_EQ(SerialOps.close, UartClose);
    EXPECT_EQ(SerialOps.waiting, UartWaiting);
    EXPECT_EQ(SerialOps.txBusy, UartTxBusy);
}

TEST_F(SerialTest, ClosedPortDoesNothing) {
    // The UART is on the bus but not opened, so that a stray register access would be logged.
    MapUart();
    // Never opened, then opened and closed twice.
    EXPECT_EQ(UartGetByte(), -1);
    EXPECT_EQ(UartPutByte('x'), -1);
    EXPECT_EQ(UartWaiting(), 0);
    EXPECT_EQ(UartTxBusy(), 0);
    UartClose();
    EXPECT_TRUE(log.empty());

    ASSERT_EQ(SerialInit(&DefaultPortConfig), 0);
    Receive({5});
    UartClose();
    // Stands for a handler that someone else installs after the close. A second close that
    // restored its saved vector would overwrite it.
    DosIsr sentinel = Cpu::biosHandler(0x42);
    machine->cpu().setVector(kVector, sentinel);
    log.clear();

    UartClose();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(machine->cpu().vector(kVector), sentinel) << "the vector is not written again";
    // The 5 that was received but never read is gone with the ring.
    EXPECT_EQ(UartGetByte(), -1);
    EXPECT_EQ(UartWaiting(), 0);
    EXPECT_TRUE(wire->sent().empty());
}

TEST_F(SerialTest, RingThresholds) {
    Open();
    EXPECT_EQ(SerialDriver.ringSize, 16384);
    // The size is a power of two, so size - 1 serves as the index mask. Low water is a quarter of
    // the size, high water three quarters, and the repeat level is size - 10: 16384 - 10 = 16374.
    EXPECT_EQ(SerialDriver.ringMask, 0x3FFF);
    EXPECT_EQ(SerialDriver.lowWater, 4096);
    EXPECT_EQ(SerialDriver.highWater, 12288);
    EXPECT_EQ(SerialDriver.xoffRepeatLevel, 16374);
    // Counted in BIOS ticks, about 18.2 a second, so roughly one second.
    EXPECT_EQ(SerialDriver.txTimeout, 18);
}

TEST_F(SerialTest, FullRingDropsTheNextByte) {
    PortConfig fast = DefaultPortConfig;
    fast.bitRate = 115200;
    Open(fast);
    // One byte more than the ring holds, and nothing reads until all have arrived.
    Bytes data(16385);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 7 + i / 256);
    Nanos end = Stream(data, 115200);
    Run(static_cast<uint32_t>((end - Now()) / kMilli + 1));
    EXPECT_EQ(UartWaiting(), 16384);
    // The oldest bytes are intact and in order: the late one is dropped and overwrites nothing.
    for (size_t i = 0; i < 16384; i++) ASSERT_EQ(UartGetByte(), data[i]) << i;
    EXPECT_EQ(UartGetByte(), -1);
    EXPECT_EQ(SerialDriver.readIndex, SerialDriver.writeIndex);
}

TEST_F(SerialTest, IndicesRunFreelyPastTheir16Bits) {
    PortConfig small = {115200, 16, 0, 3};
    Open(small);
    // Far more bytes than the indices count, through a 16-byte ring: the
    // reader keeps up because it takes each byte as it comes.
    Bytes data(70000);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i ^ (i >> 8));
    Stream(data, 115200);
    Bytes got(data.size());
    for (size_t i = 0; i < got.size(); i++) {
        // The idle call lets virtual time pass; without it the next byte would never come and the
        // loop would not end. The 16-bit result keeps the byte 0xFF, which is 255, apart from -1
        // for empty.
        int16_t c;
        while ((c = UartGetByte()) < 0) dos_idle();
        got[i] = static_cast<uint8_t>(c);
    }
    EXPECT_EQ(got, data);
    // The index is not cut to the ring size but wraps at 65536: 70000 - 65536 = 4464. Only its low
    // four bits select a place among the 16.
    EXPECT_EQ(SerialDriver.writeIndex, static_cast<uint16_t>(70000));
    EXPECT_EQ(SerialDriver.count, 0);
}

// Every value IIR can read: bit 0 set is nothing pending, with or without
// the FIFO's top bits; the receive causes (data, its time-out, line status)
// take the bytes the line status shows; the rest are looked at and passed.
TEST_F(SerialTest, HandlerServesEveryCauseThenAcknowledges) {
    struct Case {
        UartChip chip;
        std::deque<uint8_t> iir;
        std::vector<uint8_t> reads;  // register offsets read, in order
        uint16_t stored;
    };
    // Cause 0x00 is cleared by reading MSR; 0x02 needs no further read. In the FIFO rows LSR is
    // read again after RBR, to see whether another byte waits.
    const Case cases[] = {
        // Without a FIFO the one byte is taken and IIR tells of the next.
        {UartChip::U8250, {0x04, 0x01}, {kIir, kLsr, kRbr, kIir}, 1},
        {UartChip::U8250, {0x00, 0x02, 0x06, 0x01}, {kIir, kMsr, kIir, kIir, kLsr, kRbr, kIir}, 1},
        {UartChip::U8250, {0x03}, {kIir}, 0},
        {UartChip::U8250, {0x05}, {kIir}, 0},
        {UartChip::U8250, {0x07}, {kIir}, 0},
        {UartChip::U16550A, {0xC1}, {kIir}, 0},
        {UartChip::U16550A, {0xC4, 0xC1}, {kIir, kLsr, kRbr, kLsr, kIir}, 1},
        {UartChip::U16550A, {0xCC, 0xC1}, {kIir, kLsr, kRbr, kLsr, kIir}, 1},
        {UartChip::U16550A, {0xC6, 0xC1}, {kIir, kLsr, kRbr, kLsr, kIir}, 1},
        {UartChip::U16550A, {0xC0, 0xC2, 0xCC, 0xC1}, {kIir, kMsr, kIir, kIir, kLsr, kRbr, kLsr, kIir}, 1},
        {UartChip::U16550A, {0xCD}, {kIir}, 0},
        {UartChip::U16550A, {0xC8}, {kIir}, 0},  // no 16550A gives it: the handler leaves
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first IIR " << std::hex << int(c.iir.front()));
        Start({.uart = c.chip});
        Open();
        // Set after Open, because the opening's FIFO probe reads IIR too and would use up the
        // first values.
        iirScript = c.iir;
        // One real byte raises the interrupt; the script then decides which cause the handler
        // sees. Where it says nothing is pending, the byte stays in the UART and nothing is
        // stored.
        Receive({0x55});
        std::vector<uint8_t> reads;
        for (const Access& a : log)
            if (!a.write) reads.push_back(static_cast<uint8_t>(a.port - B));
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(UartWaiting(), c.stored);
        // Without the end of interrupt, the controller would hold back further interrupts on this
        // line.
        EXPECT_EQ(machine->pic().inService(), 0) << "end of interrupt sent";
        UartClose();
    }
}

// With the FIFO, one interrupt takes every byte waiting: at the trigger level
// of 8, and the rest at the time-out. Without it, one interrupt a byte.
TEST_F(SerialTest, FifoTakesABurstInFewInterrupts) {
    struct Case {
        UartChip chip;
        size_t interrupts;
    };
    // With the FIFO, 20 bytes come as 8, 8 and a last 4 that stay below the trigger and are
    // delivered by the time-out.
    const Case cases[] = {{UartChip::U16550A, 3}, {UartChip::U8250, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip == UartChip::U8250 ? "8250" : "16550A");
        Start({.uart = c.chip});
        PortConfig fast = DefaultPortConfig;
        fast.bitRate = 115200;
        Open(fast);
        Bytes data;
        for (uint8_t i = 0; i < 20; i++) data.push_back(static_cast<uint8_t>(0xA0 + i));
        Receive(data, 115200);
        size_t interrupts = 0, bytes = 0;
        for (const Access& a : log) {
            // The handler leaves on an IIR value with bit 0 set, so each such read marks the end
            // of one interrupt.
            if (!a.write && a.port == B + kIir && (a.value & kIirNoInt)) interrupts++;
            if (!a.write && a.port == B + kRbr) bytes++;
        }
        EXPECT_EQ(interrupts, c.interrupts);
        EXPECT_EQ(bytes, data.size());
        // No overrun: the handler took each byte before the next could overwrite it.
        EXPECT_EQ(machine->uart().lsr() & kLsrOe, 0);
        Bytes got;
        for (int16_t b; (b = UartGetByte()) >= 0;) got.push_back(static_cast<uint8_t>(b));
        EXPECT_EQ(got, data);
        UartClose();
    }
}

// An earlier program left the FIFO on at the deepest trigger: the driver
// takes it over and a short reply is not left waiting below the trigger.
TEST_F(SerialTest, FifoLeftOnByAnEarlierProgramStillDelivers) {
    Start({.uart = UartChip::U16550A});
    machine->uart().write(kFcr, kFcrEnable | kFcrTrigger14);
    Open();
    // Two bytes are below either trigger level, so the receive time-out has to deliver them.
    Receive({0x15, 0x06});
    EXPECT_EQ(UartGetByte(), 0x15);
    EXPECT_EQ(UartGetByte(), 0x06);
    // The opening replaced the trigger of 14 with the driver's own.
    EXPECT_EQ(machine->uart().rxTrigger(), 8);
    UartClose();
    EXPECT_TRUE(machine->uart().fifoEnabled()) << "left as it was found";
}

TEST_F(SerialTest, FlowControlCharactersAreDataWhenOff) {
    Open();
    Receive({0x13, 0x11, 0x41});
    EXPECT_EQ(UartGetByte(), 0x13);
    EXPECT_EQ(UartGetByte(), 0x11);
    EXPECT_EQ(UartGetByte(), 0x41);
    EXPECT_EQ(SerialDriver.txHeld, 0);
    EXPECT_EQ(SerialDriver.pendingXoff, 0);
}

// Opens the port with flow control on and a small ring. Fill and Drain move the ring across its
// limits, and Put sends a byte and lets the line settle.
class FlowControlTest : public SerialTest {
protected:
    // 64 bytes: low water 16, high water 48, XOFF repeated from 54.
    void SetUp() override {
        // The base SetUp comes first, since Open needs the machine and wire that it creates.
        SerialTest::SetUp();
        Open(PortConfig{19200, 64, 1, 3});
    }
    // 0x20 is neither XON nor XOFF, so each byte is stored and counts towards the limits.
    void Fill(size_t n) { Receive(Bytes(n, 0x20)); }
    void Drain(size_t n) {
        for (size_t i = 0; i < n; i++) ASSERT_GE(UartGetByte(), 0);
    }
    // Sends c and waits until it and whatever went ahead of it are on the line.
    int16_t Put(uint8_t c) {
        int16_t result = UartPutByte(c);
        // At 19200 bit/s, 10 ms is room for about 19 characters, enough for a queued XOFF and XON
        // ahead of c.
        Run(10);
        return result;
    }
};

TEST_F(FlowControlTest, XoffAndXonFromTheFarEndHoldAndFreeTheLine) {
    Receive({0x13});
    EXPECT_EQ(UartWaiting(), 0) << "not stored";
    EXPECT_EQ(SerialDriver.txHeld, 1);
    Nanos before = Now();
    EXPECT_EQ(UartPutByte('a'), -1);
    // A wait for the transmitter to give up would take 18 ticks, about a second; a held line is
    // refused before any such wait.
    EXPECT_LT(Now() - before, kMilli) << "refused without waiting";
    Run(10);
    EXPECT_TRUE(wire->sent().empty());

    Receive({0x11});
    EXPECT_EQ(UartWaiting(), 0);
    EXPECT_EQ(Put('b'), 0);
    EXPECT_EQ(wire->sentBytes(), Bytes{'b'});
}

TEST_F(FlowControlTest, ControlCharacterWithALineErrorIsStoredAsData) {
    // Sent at the wrong rate, 0x13 ^ 0x5A arrives as 0x13 with a framing error.
    Receive({static_cast<uint8_t>(0x13 ^ 0x5A)}, 9600);
    // Taken for an XOFF, a damaged byte would hold the line until an XON that the far end has no
    // reason to send.
    EXPECT_EQ(SerialDriver.txHeld, 0);
    EXPECT_EQ(UartGetByte(), 0x13);
}

TEST_F(FlowControlTest, ThrottleAndReleaseGoOutAheadOfTheNextByte) {
    Fill(47);
    EXPECT_EQ(SerialDriver.rxThrottled, 0);
    // The 48th byte reaches high water: reception is throttled and an XOFF waits to be sent.
    Fill(1);
    EXPECT_EQ(SerialDriver.rxThrottled, 1);
    EXPECT_EQ(SerialDriver.pendingXoff, 0x13);

    Drain(31);  // 17 left
    EXPECT_EQ(SerialDriver.pendingXon, 0);
    Drain(1);  // 16: low water
    EXPECT_EQ(SerialDriver.rxThrottled, 0);
    EXPECT_EQ(SerialDriver.pendingXon, 0x11);
    EXPECT_TRUE(wire->sent().empty()) << "only queued";

    EXPECT_EQ(Put('z'), 0);
    // The order matters: XOFF then XON leaves the far end sending, while the reverse would leave
    // it stopped.
    EXPECT_EQ(wire->sentBytes(), (Bytes{0x13, 0x11, 'z'}));
    EXPECT_EQ(SerialDriver.pendingXoff, 0);
    EXPECT_EQ(SerialDriver.pendingXon, 0);
}

TEST_F(FlowControlTest, XoffIsRepeatedFromTheRepeatLevelOn) {
    Fill(48);
    EXPECT_EQ(Put('a'), 0);
    EXPECT_EQ(wire->sentBytes(), (Bytes{0x13, 'a'}));

    Fill(5);  // 53: still throttled, no new XOFF
    EXPECT_EQ(SerialDriver.pendingXoff, 0);
    Fill(1);  // 54: the repeat level
    EXPECT_EQ(SerialDriver.pendingXoff, 0x13);
    // Cleared by hand instead of by a send, so that the bytes below must queue it afresh to be
    // noticed.
    SerialDriver.pendingXoff = 0;
    // 54 + 11 = 65, one more than the ring holds.
    Fill(11);  // 64 and then a lost byte: queued again all the same
    EXPECT_EQ(UartWaiting(), 64);
    EXPECT_EQ(SerialDriver.pendingXoff, 0x13);
}

TEST_F(FlowControlTest, HeldLineStillSendsTheQueuedXoff) {
    Fill(48);
    Receive({0x13});
    // The data byte is refused, but the XOFF must go out even so, or the far end would go on
    // filling the ring while it holds this side.
    EXPECT_EQ(Put('a'), -1);
    EXPECT_EQ(wire->sentBytes(), Bytes{0x13});
}

TEST_F(SerialTest, TransmitterThatNeverEmptiesIsGivenUpAfter18Ticks) {
    // The BIOS count restarts at 0 after 0x1800B0 ticks, one day. The second run begins five ticks
    // before that, so the wait crosses midnight.
    for (uint32_t tickStart : {0u, 0x1800B0u - 5}) {
        SCOPED_TRACE(testing::Message() << "ticks from " << tickStart);
        MachineConfig config;
        config.tickStart = tickStart;
        Start(config);
        Open();
        // Set once the port is open: from here LSR reads show both transmitter-empty bits clear.
        stuckTransmitter = true;
        uint32_t start = machine->bios().ticks();
        EXPECT_EQ(UartPutByte('x'), -1);
        uint32_t now = machine->bios().ticks();
        // Adding a day before the subtraction keeps the result positive across midnight: from day
        // - 5 to 13 is 18 ticks.
        uint32_t elapsed = (now + kTicksPerDay - start) % kTicksPerDay;
        EXPECT_GE(elapsed, 18u);
        // One tick more is allowed, as the wait may start anywhere within a tick.
        EXPECT_LE(elapsed, 19u);
        for (const Access& a : log) EXPECT_FALSE(a.write && a.port == B + kThr) << "nothing sent";
        UartClose();
    }
}

TEST_F(SerialTest, PutByteSendsAndTxBusyFollowsTheTransmitter) {
    Open();
    EXPECT_EQ(UartTxBusy(), 0);
    EXPECT_EQ(UartPutByte(0x1A5), 0);  // the low 8 bits go
    EXPECT_EQ(UartTxBusy(), 1);
    // One character lasts about 0.52 ms at this rate, so after 1 ms the transmitter is empty
    // again.
    Run(1);
    EXPECT_EQ(UartTxBusy(), 0);
    ASSERT_EQ(wire->sent().size(), 1u);
    EXPECT_EQ(wire->sent()[0].value, 0xA5);
    EXPECT_EQ(wire->sent()[0].rate, 19200u);
}

}  // namespace
}  // namespace serialtest
