// The port I/O layer: open and its failure, writes with the keyboard abort,
// blocking and timed reads, the port buffers, Ctrl-C and the pause.
#include <gtest/gtest.h>

#include <string>

#include "tests/serial/serial_fixture.h"
#include "tests/support/messages.h"

namespace serialtest {
namespace {

using pc::kMilli;
using pc::kSecond;
using pc::ProgramEnd;

// Drives the port calls against a modelled PC in virtual time and checks what reached the line,
// the caller's buffer and the console. Incoming bytes are put on the script wire with Receive,
// Stream or arrive. Receive runs the clock until they are in, while Stream only schedules them, so
// they come in while the read under test waits. Outgoing bytes are read back from the wire after a
// short Run, because a write can return with its last byte still on the line. A program end
// arrives as a thrown ProgramEnd, which Ending turns into a value.
const std::string& kOpenFailed = testmsg::kOpenFailed;

// The i / 251 term keeps the pattern from repeating every 256 bytes: index 0 gives 0, index 256
// gives 3328 + 1, which is 1 in a byte. Data misplaced by 256 bytes therefore shows up.
Bytes Counting(size_t n) {
    Bytes data(n);
    for (size_t i = 0; i < n; i++) data[i] = static_cast<uint8_t>(i * 13 + i / 251);
    return data;
}

// Runs f, which must end the program; returns how it ended.
template <typename F>
ProgramEnd Ending(F f) {
    try {
        f();
    } catch (const ProgramEnd& end) {
        return end;
    }
    // Reached only when f returns. The failure does not stop the test, and status -1 matches none
    // of the statuses that callers expect.
    ADD_FAILURE() << "the program did not end";
    return ProgramEnd{-1, false};
}

TEST_F(SerialTest, OpenFailsWithItsMessageAndTouchesNoPort) {
    // SetUp has left the UART off the bus and its BIOS entry unset, so the recorder would catch a
    // stray access.
    RecordUnmappedPorts();
    EXPECT_EQ(SerialOpen(1), 1);
    EXPECT_EQ(machine->console().err(), kOpenFailed);
    EXPECT_EQ(machine->console().out(), "");
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(machine->pic().mask(), 0xFF);
    EXPECT_EQ(machine->sigintHandler(), SerialBreakHandler) << "installed whatever the outcome";
}

TEST_F(SerialTest, OpenUsesTheDefaultsAndInstallsTheBreakHandler) {
    MapUart();
    EXPECT_EQ(SerialOpen(1), 0);
    EXPECT_EQ(machine->console().err(), "");
    // The latch holds 115200 divided by the rate: 115200 / 19200 = 6.
    EXPECT_EQ(machine->uart().divisor(), 6);
    EXPECT_EQ(machine->uart().lcr(), 0x03);
    EXPECT_EQ(SerialDriver.ringSize, 16384);
    EXPECT_EQ(SerialDriver.flowControl, 0);
    EXPECT_EQ(machine->sigintHandler(), SerialBreakHandler);
    SerialClose(0);
    EXPECT_EQ(SerialDriver.ring, nullptr);
}

TEST_F(SerialTest, ZeroCountsTouchNothing) {
    Open();
    // The 0x77 is a marker: a read that stored anything in spite of its zero count would overwrite
    // it.
    uint8_t buffer[1] = {0x77};
    Nanos start = Now();
    EXPECT_EQ(SerialWrite(0, buffer, 0), 0);
    EXPECT_EQ(SerialRead(0, buffer, 0), 0);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(buffer[0], 0x77);
    EXPECT_EQ(Now(), start);
}

TEST_F(SerialTest, WriteSendsEachByteAfterTwoMilliseconds) {
    Open();
    const uint8_t frame[] = {0x1B, 0x53, 0x06, 0x00};
    Nanos start = Now();
    EXPECT_EQ(SerialWrite(0, frame, 4), 4);
    // A character takes about half a millisecond at 19200 bit/s, so 5 ms is ample for the last one
    // to leave.
    Run(5);
    EXPECT_EQ(wire->sentBytes(), Bytes(frame, frame + 4));
    // The delay comes before a byte, not after it, so even the first is at least 2 ms from the
    // call.
    EXPECT_GE(wire->sent()[0].at - start, 2 * kMilli);
    for (size_t i = 1; i < 4; i++) EXPECT_GE(wire->sent()[i].at - wire->sent()[i - 1].at, 2 * kMilli);
}

TEST_F(SerialTest, WritePollsNoPortWhereTheBiosEntryIsEmpty) {
    // MapUart fills BIOS entry 2 only, so entry 0 stays empty although SerialWrite is called with
    // port 0.
    MapUart();
    RecordUnmappedPorts();
    ASSERT_EQ(SerialInit(&DefaultPortConfig), 0);
    ASSERT_EQ(machine->bios().serialPort(0), 0);
    const uint8_t byte = 'A';
    EXPECT_EQ(SerialWrite(0, &byte, 1), 1);
    // Base 0 plus the eight register offsets would give ports 0 to 7.
    for (const Access& a : log) EXPECT_GE(a.port, 8) << "an address derived from 0";
}

TEST_F(SerialTest, CtrlZDuringAWriteClosesThePortAndAborts) {
    MapUart();
    ASSERT_EQ(SerialOpen(1), 0);
    // Kept now, while the port is open, to compare with the vector once the abort has closed it.
    DosIsr saved = SerialDriver.savedVector;
    const uint8_t bytes[] = {'A', 'B', 'C', 'D'};
    ASSERT_EQ(SerialWrite(0, bytes, 2), 2);
    // 26 is the code of Ctrl-Z. It is pushed after A and B went out, so only the second write can
    // meet it.
    machine->keyboard().push(26);

    ProgramEnd end = Ending([&] { SerialWrite(0, bytes + 2, 2); });
    // Status 3 with the abnormal flag tells this abort from a Ctrl-C, which ends with status 2 and
    // no flag.
    EXPECT_EQ(end.status, 3);
    EXPECT_TRUE(end.abnormal);
    EXPECT_EQ(machine->console().err(), "Abnormal program termination\n");
    EXPECT_EQ(SerialDriver.ring, nullptr) << "closed first";
    EXPECT_EQ(machine->cpu().vector(kVector), saved);
    Run(5);
    EXPECT_EQ(wire->sentBytes(), (Bytes{'A', 'B'}));
}

TEST_F(SerialTest, OtherKeysDuringAWriteAreConsumed) {
    Open();
    machine->keyboard().push('x');
    machine->keyboard().push(3);  // a key, not a break
    const uint8_t bytes[] = {'A', 'B', 'C', 'D'};
    EXPECT_EQ(SerialWrite(0, bytes, 4), 4);
    // Two keys against four bytes: the write must have taken both from the keyboard, not just
    // looked at them.
    EXPECT_FALSE(machine->keyboard().hit());
    Run(5);
    EXPECT_EQ(wire->sentBytes(), Bytes(bytes, bytes + 4));
    EXPECT_NE(SerialDriver.ring, nullptr);
}

TEST_F(SerialTest, RefusedByteEndsTheWriteAndWriteAllComplains) {
    // The third value turns flow control on; with it off, the 0x13 below would be stored as data
    // and the write would go through.
    Open(PortConfig{19200, 64, 1, 3});
    const uint8_t frame[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    SerialWriteAll(0, frame, 12);
    EXPECT_EQ(machine->console().err(), "");

    Receive({0x13});  // the far end holds the line
    // The count returned covers accepted bytes only, so a refusal at the first byte gives 0.
    EXPECT_EQ(SerialWrite(0, frame, 3), 0);
    Nanos start = Now();
    SerialWriteAll(0, frame, 12);
    EXPECT_EQ(machine->console().err(), "Cannot write enough !\n");
    EXPECT_GE(Now() - start, 22 * kMilli) << "2 ms before the byte, then the 20 ms pause";
    Run(5);
    // Only the first twelve bytes are there: neither refused write left anything to go out later.
    EXPECT_EQ(wire->sentBytes(), Bytes(frame, frame + 12));
}

TEST_F(SerialTest, PauseIsTenMillisecondsAStep) {
    Open();
    for (uint16_t n : {0, 2, 3}) {
        Nanos start = Now();
        Pause(n);
        EXPECT_EQ(Now() - start, n * 10 * kMilli) << n;
    }
}

TEST_F(SerialTest, ReadsTakeTheBytesInOrder) {
    Open();
    Bytes data = Counting(14);
    Receive(data);
    uint8_t one[4];
    EXPECT_EQ(SerialRead(0, one, 4), 4);
    EXPECT_EQ(Bytes(one, one + 4), Bytes(data.begin(), data.begin() + 4));
    uint8_t rest[10];
    // With a caller's buffer, the pointer that comes back is that same buffer.
    EXPECT_EQ(SerialReadExact(0, rest, 10), rest);
    EXPECT_EQ(Bytes(rest, rest + 10), Bytes(data.begin() + 4, data.end()));
}

TEST_F(SerialTest, PortBufferIsCreatedOnceAndGrownForLargerRequests) {
    Open();
    struct Step {
        int32_t request;
        int32_t capacity;
        bool sameBuffer;  // as the step before
    };
    // 65537: the largest packet's payload and checksum, drained when the
    // packet is refused.
    const Step steps[] = {{4, 2560, false},         {3000, 3000, false}, {2800, 3000, true},
                          {2560, 3000, true},       {65537, 65537, false}, {4, 65537, true},
                          {65536, 65537, true}};
    uint8_t* before = nullptr;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.request);
        Bytes data = Counting(static_cast<size_t>(s.request));
        // The bytes come in during the read below, which has to empty the ring while it fills:
        // 65537 bytes pass through 16384.
        Stream(data, 19200);  // more than the ring holds at once
        uint8_t* got = SerialReadExact(0, nullptr, s.request);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got, PortBuffers[0]);
        EXPECT_EQ(PortBufferCapacity[0], s.capacity);
        // Only reuse is checked. A grown buffer may land at its old address, so a different
        // pointer cannot be demanded.
        if (s.sameBuffer) {
            EXPECT_EQ(got, before);
        }
        EXPECT_EQ(Bytes(got, got + s.request), data);
        before = got;
    }
    EXPECT_EQ(PortBuffers[1], nullptr);
    EXPECT_EQ(PortBuffers[2], nullptr);
}

// Each port index keeps the size of its own buffer: one that was made at
// 2560 bytes is enlarged for a request of 2800 even after another port's
// buffer grew to 3000, instead of being written past its end.
TEST_F(SerialTest, EachPortBufferHasItsOwnCapacity) {
    Open();
    // Port 1 is made at 2560, then port 0 grows to 3000. The 2800 bytes for port 1 fit port 0's
    // size but not its own, so port 1 must grow to 2800.
    const struct {
        uint16_t port;
        int32_t request;
        int32_t capacities[3];
    } steps[] = {{1, 4, {2560, 2560, 2560}},
                 {0, 3000, {3000, 2560, 2560}},
                 {1, 2800, {3000, 2800, 2560}},
                 {2, 4, {3000, 2800, 2560}}};
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "port " << s.port << ", " << s.request << " bytes");
        Bytes data = Counting(static_cast<size_t>(s.request));
        Stream(data, 19200);
        // The port index selects the buffer here; the bytes come from the one open UART whichever
        // index is given.
        uint8_t* got = SerialReadExact(s.port, nullptr, s.request);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got, PortBuffers[s.port]);
        EXPECT_EQ(Bytes(got, got + s.request), data);
        for (uint16_t port = 0; port < 3; port++) EXPECT_EQ(PortBufferCapacity[port], s.capacities[port]) << port;
    }
}

TEST_F(SerialTest, CallerBufferLeavesThePortBuffersAlone) {
    Open();
    Receive(Counting(5000), 115200);
    Bytes mine(5000);
    EXPECT_EQ(SerialReadExact(0, mine.data(), 5000), mine.data());
    int32_t count = 0;
    EXPECT_EQ(SerialReadTimed(0, mine.data(), &count, 5), mine.data());
    EXPECT_EQ(PortBuffers[0], nullptr);
    // 2560 is the starting value and stands there without a buffer, so a capacity above zero does
    // not mean that one exists.
    EXPECT_EQ(PortBufferCapacity[0], 2560);
}

TEST_F(SerialTest, TimedReadOfNothingStillMakesThePortBuffer) {
    Open();
    int32_t count = 0;
    uint8_t* got = SerialReadTimed(0, nullptr, &count, 5);
    EXPECT_NE(got, nullptr);
    EXPECT_EQ(got, PortBuffers[0]);
    EXPECT_EQ(PortBufferCapacity[0], 2560);
    EXPECT_EQ(count, 0);
    // A request for nothing is complete at once and does not count as a time-out.
    EXPECT_EQ(ReadAbort, 0);
}

TEST_F(SerialTest, TimedReadEndsAfterFiveSecondsOfSilence) {
    Open();
    Nanos last = wire->arrive(Now() + 100 * kMilli, Bytes{7, 8, 9}, 19200);
    // The count goes both ways: bytes wanted on entry, bytes received on return.
    int32_t count = 10;
    uint8_t buffer[10] = {};
    EXPECT_EQ(SerialReadTimed(0, buffer, &count, 5), buffer);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(ReadAbort, 1);
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{7, 8, 9}));
    // The limit runs from the last byte, not from the start of the call.
    EXPECT_GE(Now() - last, 5 * kSecond) << "not before five seconds";
    EXPECT_LT(Now() - last, 5 * kSecond + 200 * kMilli);

    // Silence from the start.
    Nanos start = Now();
    // The first read left 3 here, so the request has to be set again.
    count = 4;
    SerialReadTimed(0, buffer, &count, 5);
    EXPECT_EQ(count, 0);
    EXPECT_GE(Now() - start, 5 * kSecond);
}

// The BIOS count moves in ticks of about 55 ms: a read started just before
// one changes the count at once, and must not count that tick as a whole.
TEST_F(SerialTest, TimedReadStartedJustBeforeATickLastsTheFullTime) {
    Open();
    // The starting points range from 1 ns before a tick to almost a whole tick before it.
    for (Nanos before : {Nanos{1}, 1 * pc::kMicro, 1 * kMilli, 27 * kMilli, 54 * kMilli}) {
        machine->clock().advanceTo(machine->bios().nextTickTime(Now() + kMilli) - before);
        const Nanos start = Now();
        int32_t count = 4;
        uint8_t buffer[4] = {};
        SerialReadTimed(0, buffer, &count, 5);
        EXPECT_EQ(count, 0) << before;
        EXPECT_GE(Now() - start, 5 * kSecond) << before << " ns before the tick";
        EXPECT_LT(Now() - start, 5 * kSecond + 200 * kMilli) << before << " ns before the tick";
    }
}

TEST_F(SerialTest, TimedReadStaysAliveWhileBytesTrickleIn) {
    Open();
    Bytes data = Counting(8);
    // The bytes come 4.9 s apart, the eighth after 39.2 s. Each gap is under five seconds, so only
    // a limit that restarts with every byte lets the read finish.
    for (size_t i = 0; i < data.size(); i++)
        wire->arrive(Now() + (i + 1) * 4900 * kMilli, data[i], 19200);
    int32_t count = 8;
    uint8_t* got = SerialReadTimed(0, nullptr, &count, 5);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(count, 8);
    EXPECT_EQ(ReadAbort, 0);
    EXPECT_EQ(Bytes(got, got + 8), data);

    // Afterwards an untimed read waits past five seconds again.
    wire->arrive(Now() + 30 * kSecond, 0x42, 19200);
    uint8_t byte = 0;
    EXPECT_EQ(SerialRead(0, &byte, 1), 1);
    EXPECT_EQ(byte, 0x42);
}

TEST_F(SerialTest, RequestsAbove32767BytesAreReadInBlocks) {
    PortConfig fast = DefaultPortConfig;
    // The port must run at the stream's rate, or the bytes would arrive with framing errors.
    fast.bitRate = 115200;
    Open(fast);
    Bytes data = Counting(40000);
    Stream(data, 115200);
    uint8_t* got = SerialReadExact(0, nullptr, 40000);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(PortBufferCapacity[0], 40000);
    EXPECT_EQ(Bytes(got, got + 40000), data);

    // A timed read that runs dry in its second block passes back the
    // exact count.
    Bytes part = Counting(35000);
    Stream(part, 115200);
    int32_t count = 40000;
    got = SerialReadTimed(0, nullptr, &count, 5);
    ASSERT_NE(got, nullptr);
    // 35000 does not fit a signed 16-bit count, where it would read as -30536, so the total has to
    // be kept in 32 bits.
    EXPECT_EQ(count, 35000);
    EXPECT_EQ(Bytes(got, got + 35000), part);
}

TEST_F(SerialTest, CtrlCEndsAnUntimedWaitWithTheBreakStatus) {
    MapUart();
    ASSERT_EQ(SerialOpen(1), 0);
    DosIsr saved = SerialDriver.savedVector;
    // No byte is ever sent, so this event in virtual time is the only thing that can end the read.
    machine->clock().schedule(Now() + 60 * kSecond, [this] { machine->raiseSigint(); });
    uint8_t byte;
    ProgramEnd end = Ending([&] { SerialRead(0, &byte, 1); });
    EXPECT_EQ(end.status, 2);
    EXPECT_FALSE(end.abnormal);
    EXPECT_GE(Now(), 60 * kSecond) << "the wait had no limit of its own";
    EXPECT_EQ(SerialDriver.ring, nullptr);
    EXPECT_EQ(machine->cpu().vector(kVector), saved);
    EXPECT_EQ(machine->pic().mask(), 0xFF);
}

TEST_F(SerialTest, CtrlCBeforeThePortIsOpenStillEndsTheProgram) {
    RecordUnmappedPorts();
    EXPECT_EQ(SerialOpen(1), 1);
    machine->raiseSigint();
    // The break was raised outside Ending, yet the program has to end inside this call, where the
    // pause lets the machine run.
    ProgramEnd end = Ending([] { Pause(1); });
    EXPECT_EQ(end.status, 2);
    // With no port open, the break handler's close must leave the registers alone.
    EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace serialtest
