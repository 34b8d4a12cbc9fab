// One case per fault option, each showing its effect on the wire.
#include <gtest/gtest.h>

#include "tests/sim/harness.h"

using namespace simtest;

namespace {

// Each packet's bytes as sent, acknowledging every one, until type 3 or limit.
std::vector<Bytes> Packets(Line& line, size_t limit = 1000) {
    // Keeps raw bytes and makes no checks of its own, so tests can look at head and checksum
    // themselves. A packet whose size disagrees with its length field is kept, left
    // unacknowledged, and ends the loop.
    std::vector<Bytes> packets;
    while (packets.size() < limit) {
        Bytes p = line.take();
        packets.push_back(p);
        // The size test must come first: it keeps p[2] and p[3] from being read in a short or
        // empty answer.
        if (p.size() < 6 || p.size() != size_t(p[2] | p[3] << 8) + 6u) break;
        line.send(kAck);
        if (p[0] == 3) break;
    }
    return packets;
}

bool ChecksumOk(const Bytes& p) {
    uint16_t sum = 0;
    // Starts after the 4-byte head and stops before the 2 checksum bytes. Callers must pass a
    // complete packet, because the line below indexes back from the end and would wrap on fewer
    // than 2 bytes.
    for (size_t i = 4; i + 2 < p.size(); ++i) sum = uint16_t(sum + p[i]);
    return (p[p.size() - 2] | p[p.size() - 1] << 8) == sum;
}

Bytes Fetch(Line& line, uint32_t page, const Bytes& fetch = kFetch0E) {
    // Wakes and selects anew on each call, so a page can be fetched again after an earlier
    // transfer. Returns only the first packet and leaves it unacknowledged; the caller sends the
    // ACK to go on.
    line.wake();
    line.ask(Select(page));
    line.send(fetch);
    return line.take();
}

// The four sizes all differ, so a reply for the wrong page or for the picture instead of the
// thumbnail shows up. At packet=1000 each picture takes three packets.
const sim::Card kCard = PatternCard({{3000, 1500}, {2500, 900}});

}  // namespace

TEST(SimFaults, ChecksumOnceSpoilsOnlyTheFirstSendingOfThatPacket) {
    // The option names page 2, packet 2. Round 0 meets the fault and round 1 must get the same
    // packet with a correct checksum.
    Line line(kCard, "packet=1000 checksum=2:2");
    for (int round = 0; round < 2; ++round) {
        Bytes first = Fetch(line, 2);
        EXPECT_TRUE(ChecksumOk(first));
        line.send(kAck);
        Bytes second = line.take();
        EXPECT_EQ(ChecksumOk(second), round == 1) << "round " << round;
        line.send(kAck);
        line.take();
        line.send(kAck);  // ends the transfer, or stands alone
        line.take();
    }
    // Page 1's packet 2 and the thumbnail's are not touched.
    Line other(kCard, "packet=1000 checksum=2:2");
    Fetch(other, 1);
    other.send(kAck);
    EXPECT_TRUE(ChecksumOk(other.take()));
}

TEST(SimFaults, ChecksumAlwaysSpoilsEverySending) {
    Line line(kCard, "packet=1000 checksum-always=t1:1");
    EXPECT_TRUE(ChecksumOk(Fetch(line, 1)));  // the picture is sound
    // Outlasts the 3000 ms acknowledgement timeout, so the picture's unfinished transfer is over
    // before the thumbnail is fetched.
    line.take(4000 * kMs);
    for (int round = 0; round < 3; ++round) EXPECT_FALSE(ChecksumOk(Fetch(line, 1, kFetch0F))) << round;
}

TEST(SimFaults, CutReplyIsShortAndFiresOnce) {
    struct Case {
        std::string option;
        Bytes setup;  // sent before the query, answers dropped
        Bytes query;
        Bytes full;
    } cases[] = {
        {"cut=count:3", {}, kQuery0A, ReplyOf(2)},
        {"cut=size:4", Select(1), kQuery0C, ReplyOf(3000)},
        {"cut=thumbsize:0", Select(2), kQuery0D, ReplyOf(900)},
        {"cut=status10:9", {}, kQuery10, ReplyOf(sim::wire::kStatus10)},
        {"cut=status27:1", {}, kQuery27, ReplyOf(sim::wire::kStatus27)},
    };
    for (const auto& c : cases) {
        Line line(kCard, c.option);
        line.wake();
        if (!c.setup.empty()) line.ask(c.setup);
        // The number after the colon is how many bytes of the reply survive. With 0, as in the
        // thumbsize case, nothing arrives at all.
        size_t keep = std::stoul(c.option.substr(c.option.find(':') + 1));
        EXPECT_EQ(line.ask(c.query), Bytes(c.full.begin(), c.full.begin() + keep)) << c.option;
        // Repeating the query must bring the full reply, which shows that the cut was used up by
        // the first one.
        EXPECT_EQ(line.ask(c.query), c.full) << c.option << " fired twice";
    }
}

TEST(SimFaults, SilenceAfterACutIgnoresCommandsForItsLength) {
    Line line(kCard, "cut=count:4 silence=500");
    line.wake();
    EXPECT_EQ(line.ask(kQuery0A).size(), 4u);
    EXPECT_EQ(line.ask(Bytes{kWake}, 0), Bytes{}) << "answered while silent";
    line.wait(500 * kMs);
    EXPECT_EQ(line.ask(Bytes{kWake}), Bytes{kNak});
    EXPECT_TRUE(line.camera().record().empty()) << "silence is the camera's fault, not the program's";

    Line deaf(kCard, "cut=count:4 silence=forever");
    deaf.wake();
    deaf.ask(kQuery0A);
    // An hour of simulated time, far beyond the 500 ms above, stands in for "forever".
    deaf.wait(3600'000 * kMs);
    EXPECT_EQ(deaf.ask(Bytes{kWake}), Bytes{});
}

TEST(SimFaults, CutPacketEndsTheTransferAfterItsBytes) {
    Line line(kCard, "packet=1000 cut-packet=1:2:300 silence=100");
    Fetch(line, 1);
    line.send(kAck);
    Bytes cut = line.take();
    ASSERT_EQ(cut.size(), 300u);
    // The head still announces E8 03, that is 1000 bytes, although the packet stops after 300.
    // Those 300 include the head, so 296 payload bytes arrive and no checksum.
    EXPECT_EQ(Bytes(cut.begin(), cut.begin() + 4), (Bytes{2, 0, 0xE8, 0x03}));
    EXPECT_EQ(line.camera().nextEventTime(), UINT64_MAX) << "still waiting for an acknowledgement";
    // The silence has to run out first, or the wake byte that starts the next Fetch would be
    // ignored.
    line.wait(100 * kMs);
    // The retried page comes whole.
    Fetch(line, 1);
    line.send(kAck);
    EXPECT_EQ(line.take().size(), 1006u);
}

TEST(SimFaults, ReplyWordsCanBeWrong) {
    // An option may be repeated for different replies. 0x0103 differs from the usual type 3 only
    // in its upper byte, so it goes unnoticed by a reader that looks at the low byte alone.
    Line line(kCard, "reply-type=size:2 reply-length=size:5 reply-type=thumbsize:0x0103");
    line.wake();
    line.ask(Select(1));
    EXPECT_EQ(line.ask(kQuery0C), ReplyOf(3000, 2, 5));
    EXPECT_EQ(line.ask(kQuery0D), ReplyOf(1500, 0x0103, 4));
    EXPECT_EQ(line.ask(kQuery0A), ReplyOf(2)) << "the page count is not named";
}

TEST(SimFaults, ShortCountCutsTheFirstPageCountReplies) {
    Line line(kCard, "short-count=3");
    line.wake();
    // Without a second number the cut replies lose just their last byte, 9 of 10 arriving. In
    // short-count=1:2 below, one reply is cut down to 2 bytes.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(line.ask(kQuery0A).size(), 9u) << i;
    EXPECT_EQ(line.ask(kQuery0A), ReplyOf(2));

    Line shorter(kCard, "short-count=1:2");
    shorter.wake();
    EXPECT_EQ(shorter.ask(kQuery0A), (Bytes{3, 0}));
    EXPECT_EQ(shorter.ask(kQuery0A), ReplyOf(2));
}

TEST(SimFaults, JunkAnswersComeBeforeNak) {
    Line line(kCard, "junk=00,06,95");
    Bytes answers;
    for (int i = 0; i < 4; ++i) {
        Bytes a = line.ask(Bytes{kWake});
        answers.insert(answers.end(), a.begin(), a.end());
        // Each wake byte uses up one junk answer and leaves the camera asleep. Only the fourth,
        // answered with NAK, wakes it.
        EXPECT_EQ(line.camera().awake(), i == 3) << i;
    }
    EXPECT_EQ(answers, (Bytes{0x00, 0x06, 0x95, kNak}));
}

TEST(SimFaults, DelayHoldsTheFirstPacketBack) {
    Line line(kCard, "packet=1000 delay=2000");
    line.wake();
    line.ask(Select(1));
    line.send(kFetch0E);
    // A byte counts as received when its last bit is in, so one byte time at 19200 bit/s (520833
    // ns) is added to the delay and the usual latency.
    const uint64_t firstByte = line.now() + 2000 * kMs + sim::kPacketLatency + 520833;
    line.wait(firstByte - 1 - line.now());
    EXPECT_TRUE(line.got().empty()) << "first packet before the delay";
    line.wait(1);
    ASSERT_EQ(line.got().size(), 1u);
    EXPECT_EQ(line.got()[0].time, firstByte);
    // Later packets follow their acknowledgements at once.
    line.take();
    line.send(kAck);
    // Exactly long enough for one byte of the next packet, so a single received byte shows that
    // the 2000 ms delay was not applied again.
    line.wait(sim::kNextPacketLatency + 520833);
    EXPECT_EQ(line.got().size(), 1u);
}

TEST(SimFaults, PayloadSizeRunsFromZeroTo65535) {
    sim::Card big = PatternCard({{70000, 10}});
    // 65535 is the largest length the two-byte field can hold. The 70000-byte picture then leaves
    // 4465 bytes for a second and last packet.
    Line max(big, "packet=65535");
    Bytes first = Fetch(max, 1);
    EXPECT_EQ(first.size(), 65535u + 6);
    EXPECT_EQ(first[0], 2);
    max.send(kAck);
    Bytes last = max.take();
    EXPECT_EQ(last.size(), 70000u - 65535 + 6);
    EXPECT_EQ(last[0], 3);

    Line one(PatternCard({{3, 1}}), "packet=1");
    EXPECT_EQ(Fetch(one, 1).size(), 7u);
    one.send(kAck);
    // Fetch has already taken the first of the three packets, so two remain here.
    auto rest = Packets(one);
    ASSERT_EQ(rest.size(), 2u) << "three one-byte packets in all";
    EXPECT_EQ(rest[1][0], 3);

    // Empty packets, checksum 0000, never the last one.
    Line empty(PatternCard({{3, 1}}), "packet=0");
    EXPECT_EQ(Fetch(empty, 1), (Bytes{2, 0, 0, 0, 0, 0}));
    // Empty packets never use up the picture, so no type 3 packet would end this exchange; the
    // test settles for a fixed number of rounds.
    for (int i = 0; i < 5; ++i) {
        empty.send(kAck);
        EXPECT_EQ(empty.take(), (Bytes{2, 0, 0, 0, 0, 0}));
    }
}

TEST(SimFaults, PageCountAbove255CyclesTheCard) {
    Line line(kCard, "pages=300");
    line.wake();
    EXPECT_EQ(line.ask(kQuery0A), ReplyOf(300));
    // Page 300 is card page 2 again; its number needs the select frame's upper bytes.
    EXPECT_EQ(line.ask(Select(300)), Bytes{sim::wire::kAnswer});
    // With two card pages, 300 maps to (300 - 1) % 2 = 1, the second page, whose picture has 2500
    // bytes.
    EXPECT_EQ(line.ask(kQuery0C), ReplyOf(2500));
    // The cycling stops at the announced count: 301 is refused instead of wrapping round to page
    // 1.
    EXPECT_EQ(line.ask(Select(301)), Bytes{kNak});
}

TEST(SimFaults, AckTimeoutCanBeShortened) {
    Line line(kCard, "packet=1000 ack-timeout=100");
    Fetch(line, 1);
    line.wait(100 * kMs);
    ASSERT_EQ(line.camera().record().size(), 1u);
    // Compared whole, so the message must name the shortened limit and not the default 3000 ms.
    EXPECT_EQ(line.camera().record()[0], "packet 1 of pic 1 not acknowledged in 100 ms");
}

TEST(SimFaults, PacketHeadsCanLieOnce) {
    // The type byte of packet 1 of page 1.
    Line typed(kCard, "packet=1000 packet-type=1:1:1");
    Bytes head = Fetch(typed, 1);
    // This packet would normally be type 2, since more follow it. Only the type byte is altered;
    // length and checksum still agree with the payload.
    EXPECT_EQ(head[0], 1);
    EXPECT_EQ(head.size(), 1006u);
    EXPECT_TRUE(ChecksumOk(head));

    // Packet 3 of page 1 (the last 1000 of 3000 bytes) announces 1200: the
    // payload runs on with zeros, under a checksum that matches it.
    Line longer(kCard, "packet=1000 packet-length=1:3:1200");
    Fetch(longer, 1);
    longer.send(kAck);
    longer.take();
    longer.send(kAck);
    Bytes last = longer.take();
    ASSERT_EQ(last.size(), 1206u);
    // B0 04 is 0x04B0 = 1200, the false length, while type 3 still marks the last packet.
    EXPECT_EQ(Bytes(last.begin(), last.begin() + 4), (Bytes{3, 0, 0xB0, 0x04}));
    // The real data fills offsets 4 to 1003, so the 200 padding zeros lie between offset 1004 and
    // the two checksum bytes.
    EXPECT_EQ(Bytes(last.begin() + 1004, last.end() - 2), Bytes(200, 0));
    EXPECT_TRUE(ChecksumOk(last));

    // Fired once: the page fetched again comes as it is.
    longer.take(4000 * kMs);
    Fetch(longer, 1);
    longer.send(kAck);
    longer.take();
    longer.send(kAck);
    EXPECT_EQ(longer.take().size(), 1006u);
}
