// The camera driven with the program's own byte sequences.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/sim/harness.h"

using namespace simtest;

namespace {

// Matches a fragment against each recorded line, so a true result does not show that the record
// holds nothing else. Tests that need that also check the record's size or emptiness.
bool Recorded(sim::Camera& camera, const std::string& words) {
    for (const auto& r : camera.record())
        if (r.find(words) != std::string::npos) return true;
    return false;
}

struct Packet {
    uint8_t type = 0;
    Bytes payload;
    // Stays false on each early return from ParsePacket, so Receive treats a malformed packet like
    // one with a bad checksum and stops.
    bool checksumOk = false;
};

// Splits what one packet's wait brought into head, payload and checksum.
Packet ParsePacket(const Bytes& bytes) {
    Packet p;
    EXPECT_GE(bytes.size(), 6u);
    // EXPECT_GE reports a failure but lets the function go on, so this return is what keeps the
    // reads of bytes[0] to bytes[3] inside the buffer.
    if (bytes.size() < 6) return p;
    p.type = bytes[0];
    EXPECT_EQ(bytes[1], 0);
    // The length is sent low byte first: E8 03 gives 0xE8 + 0x03 * 256 = 1000. The 6 added below
    // is the 4-byte head plus the 2-byte checksum.
    size_t n = bytes[2] | bytes[3] << 8;
    EXPECT_EQ(bytes.size(), n + 6);
    // n comes from the wire and may exceed what arrived. The iterators in the assign below are
    // only valid once the sizes agree.
    if (bytes.size() != n + 6) return p;
    p.payload.assign(bytes.begin() + 4, bytes.begin() + 4 + n);
    // The checksum is the payload's byte sum modulo 65536; the head is not part of it. The cast
    // makes the wrap explicit.
    uint16_t sum = 0;
    for (uint8_t b : p.payload) sum = uint16_t(sum + b);
    p.checksumOk = (bytes[4 + n] | bytes[5 + n] << 8) == sum;
    return p;
}

// Takes packets, acknowledging each good one, until a type 3 packet or a
// packet that fails its checksum.
std::vector<Packet> Receive(Line& line, size_t limit = 100000) {
    // Works in lockstep with the camera: one take() must bring exactly one packet, and the ACK
    // releases the next. A packet that fails is kept as the last element but not acknowledged, so
    // callers can inspect it.
    std::vector<Packet> packets;
    while (packets.size() < limit) {
        Packet p = ParsePacket(line.take());
        packets.push_back(p);
        if (!p.checksumOk) break;
        // Sent before the type 3 check so that the last packet is acknowledged too. Otherwise the
        // camera would be left waiting and would record a missing acknowledgement.
        line.send(kAck);
        if (p.type == 3) break;
    }
    return packets;
}

Bytes Joined(const std::vector<Packet>& packets) {
    Bytes out;
    for (auto& p : packets) out.insert(out.end(), p.payload.begin(), p.payload.end());
    return out;
}

// Awake at 19200 with page `page` selected.
void Ready(Line& line, uint32_t page) {
    line.wake();
    // A fatal assertion returns from this helper alone, which is why it must be void; the calling
    // test carries on after a failure here. Pages are numbered from 1.
    ASSERT_EQ(line.ask(Select(page)), Bytes{sim::wire::kAnswer});
}

}  // namespace

TEST(SimCamera, WakeByteIsAnsweredWithNakAtThePowerOnRate) {
    Line line(PatternCard({{10, 5}}));
    line.send(kWake);
    // Read after send(), so the expected arrival time below counts from the end of the wake byte's
    // sending. 10 / 19200 s is 520833 ns, so the line's clock runs in nanoseconds.
    uint64_t sent = line.now();
    line.wait(50 * kMs);
    ASSERT_EQ(line.got().size(), 1u);
    EXPECT_EQ(line.got()[0].value, kNak);
    EXPECT_EQ(line.got()[0].rate, 19200u);
    // Answer latency, then 10 bit times at 19200 bit/s.
    EXPECT_EQ(line.got()[0].time, sent + sim::kWakeLatency + 520833);
    EXPECT_TRUE(line.camera().awake());
    EXPECT_TRUE(line.camera().record().empty());
}

TEST(SimCamera, CommandsBeforeWakeAreRecordedAndGetNoAnswer) {
    Line line(PatternCard({{10, 5}}));
    // The camera collects a whole frame even while asleep and records it as one entry with its
    // bytes in hex, while a lone ACK is recorded as a single byte.
    EXPECT_EQ(line.ask(kQuery0A), Bytes{});
    EXPECT_EQ(line.ask(Bytes{kAck}), Bytes{});
    EXPECT_TRUE(Recorded(line.camera(), "frame before wake: 1b 43 02 00 01 0a 0b 00"));
    EXPECT_TRUE(Recorded(line.camera(), "byte 06 before wake"));
    line.wake();
    // The ignored input must not linger in the camera's reader: the same query that was dropped
    // before the wake is now answered with the card's page count.
    EXPECT_EQ(line.ask(kQuery0A), ReplyOf(1));
}

TEST(SimCamera, SpeedFrameIsAnsweredThenTheRateChangesAfterTheAnswer) {
    Line line(PatternCard({{10, 5}}));
    line.wake();
    // This speed frame is answered but leaves the rate at 19200, so the line can go on without
    // follow().
    EXPECT_EQ(line.ask(kSpeed2), Bytes{sim::wire::kAnswer});
    EXPECT_EQ(line.camera().rate(), 19200u);
    line.wake();
    line.send(kSpeed5);
    uint64_t end = line.now() + sim::kAnswerLatency + 520833;  // the answer's last bit
    // Stops one nanosecond short of the answer's last bit; the wait(1) below then crosses it.
    // Together they pin the rate change to that exact instant, neither earlier nor later.
    line.wait(end - 1 - line.now());
    EXPECT_TRUE(line.got().empty());
    EXPECT_EQ(line.camera().rate(), 19200u) << "changed before the answer had left";
    line.wait(1);
    ASSERT_EQ(line.got().size(), 1u);
    EXPECT_EQ(line.got()[0].rate, 19200u);
    EXPECT_EQ(line.got()[0].time, end);
    EXPECT_EQ(line.camera().rate(), 115200u);
    // got() accumulates, so without this the size check after the next wake byte would count the
    // speed frame's answer as well.
    line.got().clear();

    // The test's side has to change rate as well, or the wake byte would reach the camera garbled
    // and get no NAK.
    line.follow(115200);
    line.send(kWake);
    line.wait(10 * kMs);
    ASSERT_EQ(line.got().size(), 1u);
    EXPECT_EQ(line.got()[0].value, kNak);
    EXPECT_EQ(line.got()[0].rate, 115200u);
    EXPECT_TRUE(line.camera().record().empty());
}

TEST(SimCamera, RateMismatchTurnsBytesIntoRecordedGarbage) {
    Line line(PatternCard({{10, 5}}));
    line.wake();
    // No follow() comes after this, which leaves the two sides at different rates on purpose. The
    // sends below therefore name their rate.
    line.ask(kSpeed5);
    // The PC still at 19200: the wake byte and a frame are garbage to the camera.
    EXPECT_EQ(line.ask(Bytes{kWake}, 19200), Bytes{});
    line.send(kQuery0A, 19200);
    EXPECT_EQ(line.take(), Bytes{});
    EXPECT_TRUE(Recorded(line.camera(), "garbled character: sent at 19200 bit/s, camera at 115200 bit/s"));
    // Each garbled byte gets its own entry: one for the wake byte and eight for the query frame,
    // nine in all.
    EXPECT_EQ(line.camera().record().size(), 1u + kQuery0A.size());

    // The other way: the camera's answer at 115200 to a PC still at 19200.
    line.camera().setPeerRate(19200);
    // Sent at the camera's own rate, so the byte is understood and answered. Only the answer is
    // lost, because the peer rate set above differs.
    line.send(kWake, 115200);
    line.take();
    EXPECT_TRUE(Recorded(line.camera(), "sent 15 at 115200 bit/s, PC at 19200 bit/s: garbled"));
}

TEST(SimCamera, MismatchInTheMiddleOfAFrameBreaksTheFrame) {
    Line line(PatternCard({{10, 5}}));
    line.wake();
    line.send(Bytes(kQuery0A.begin(), kQuery0A.begin() + 3));
    // Only the fourth byte is sent at another rate. The entry checked below therefore lists just
    // the three bytes that arrived before it.
    line.send(kQuery0A[3], 9600);
    line.send(Bytes(kQuery0A.begin() + 4, kQuery0A.end()));
    line.take();
    EXPECT_TRUE(Recorded(line.camera(), "frame broken by a garbled character: 1b 43 02"));
    // The rest of the frame is not taken for a command.
    EXPECT_EQ(line.camera().selectedPage(), 0u);
}

TEST(SimCamera, SpeedFrame0AnswersThenReturnsTo19200Asleep) {
    Line line(PatternCard({{10, 5}}));
    line.wake();
    line.ask(kSpeed5);
    line.follow(115200);
    line.wake();
    // The answer still travels at 115200, where the line is listening. The camera drops to 19200
    // and falls asleep after that, so follow(19200) must come after this call.
    auto answer = line.ask(kSpeed0);
    EXPECT_EQ(answer, Bytes{sim::wire::kAnswer});
    EXPECT_EQ(line.camera().rate(), 19200u);
    EXPECT_FALSE(line.camera().awake());
    line.follow(19200);
    // Asleep it still answers speed 0, as a run that ends attempt after attempt sends it.
    EXPECT_EQ(line.ask(kSpeed0), Bytes{sim::wire::kAnswer});
    EXPECT_TRUE(line.camera().record().empty());
    EXPECT_EQ(line.ask(kSpeed2), Bytes{});
    EXPECT_EQ(line.ask(kQuery0A), Bytes{});
    // One entry each for the speed 2 frame and the query. Speed 0 added none, which makes it the
    // one command of the three accepted while asleep.
    EXPECT_EQ(line.camera().record().size(), 2u);
    EXPECT_TRUE(Recorded(line.camera(), "frame before wake"));
    line.wake();
    EXPECT_EQ(line.ask(kQuery0A), ReplyOf(1));
}

TEST(SimCamera, QueriesGetTenByteRepliesWithTheirValues) {
    // 70000 does not fit in 16 bits (the limit is 65535), so its reply is right only if the upper
    // bytes of the value are filled in too.
    Line line(PatternCard({{70000, 1234}, {300, 40}, {5, 5}}));
    line.wake();
    EXPECT_EQ(line.ask(kQuery0A), ReplyOf(3));
    EXPECT_EQ(line.ask(kQuery10), ReplyOf(sim::wire::kStatus10));
    // An ACK with nothing to acknowledge would be recorded, so the empty record at the end also
    // shows that the camera expects one after this reply.
    line.send(kAck);
    EXPECT_EQ(line.ask(kQuery27), ReplyOf(sim::wire::kStatus27));
    line.send(kAck);
    struct Case {
        uint32_t page;
        Bytes query;
        uint32_t value;
    } cases[] = {{1, kQuery0C, 70000}, {1, kQuery0D, 1234}, {2, kQuery0C, 300}, {2, kQuery0D, 40}};
    for (const auto& c : cases) {
        EXPECT_EQ(line.ask(Select(c.page)), Bytes{sim::wire::kAnswer});
        EXPECT_EQ(line.ask(c.query), ReplyOf(c.value)) << "page " << c.page;
        line.send(kAck);
    }
    // Lets the last ACK reach the camera before the record is examined.
    line.take();
    // The streamed record()[0] is evaluated only when the check fails, that is, when an entry
    // exists. On success the empty record is not indexed.
    EXPECT_TRUE(line.camera().record().empty()) << line.camera().record()[0];
}

TEST(SimCamera, RefusedFramesAreRecordedAndAnsweredWithNak) {
    struct Case {
        const char* what;
        // Apart from the first, the frames spelt out below carry matching checksums, such as 01 +
        // 02 = 03 and 11 + 01 = 12 in hex. They are therefore refused for their content and not
        // for their sum.
        Bytes frame;
        const char* recorded;
    } cases[] = {
        {"bad checksum", {0x1B, 0x43, 0x02, 0x00, 0x01, 0x0A, 0x0C, 0x00}, "frame checksum 000c, payload sums to 000b"},
        {"page 0", Select(0), "select page 0 out of range 1 to 2"},
        {"page past the end", Select(3), "select page 3 out of range 1 to 2"},
        {"unknown query", {0x1B, 0x43, 0x02, 0x00, 0x01, 0x02, 0x03, 0x00}, "unknown query 02"},
        {"speed code 1", {0x1B, 0x53, 0x06, 0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x00, 0x12, 0x00},
         "speed code 1 not supported"},
        {"speed frame of 2 bytes", {0x1B, 0x53, 0x02, 0x00, 0x01, 0x0A, 0x0B, 0x00}, "malformed frame"},
        {"size with no page selected", kQuery0C, "size query 0c with no page selected"},
    };
    for (const auto& c : cases) {
        // A new camera for each case keeps the count of exactly one entry meaningful and ensures
        // that no page is selected beforehand.
        Line line(PatternCard({{10, 5}, {10, 5}}));
        line.wake();
        EXPECT_EQ(line.ask(c.frame), Bytes{kNak}) << c.what;
        ASSERT_EQ(line.camera().record().size(), 1u) << c.what;
        EXPECT_NE(line.camera().record()[0].find(c.recorded), std::string::npos)
            << c.what << ": " << line.camera().record()[0];
    }
}

TEST(SimCamera, AnOversizedLengthFieldIsRefusedAtOnce) {
    Line line(PatternCard({{10, 5}}));
    line.wake();
    // The length bytes 00 01 mean 0 + 1 * 256 = 256. Only the four head bytes are sent, so the
    // refusal cannot depend on a payload arriving, and it brings no NAK.
    EXPECT_EQ(line.ask(Bytes{0x1B, 0x43, 0x00, 0x01}), Bytes{});
    EXPECT_TRUE(Recorded(line.camera(), "payload length of 256"));
    EXPECT_EQ(line.ask(kQuery0A), ReplyOf(1)) << "the next frame is read afresh";
}

TEST(SimCamera, RefusedSelectClearsTheSelection) {
    Line line(PatternCard({{10, 5}}));
    Ready(line, 1);
    // The card has one page, so this select is out of range. It must also drop page 1, selected by
    // Ready, or the size query below would be answered.
    line.ask(Select(2));
    EXPECT_EQ(line.ask(kQuery0C), Bytes{kNak}) << "an earlier page's size would fetch the wrong picture";
}

TEST(SimCamera, CardPictureIsRebuiltByteForByteFromItsPackets) {
    std::string error;
    auto card = sim::LoadCard(sim::DefaultCardDir(), &error);
    ASSERT_TRUE(card) << error;
    ASSERT_GE(card->pages.size(), 5u);
    // The largest picture, so that its size needs more than 16 bits.
    size_t largest = 0;
    for (size_t i = 0; i < card->pages.size(); ++i)
        if (card->pages[i].size(false) > card->pages[largest].size(false)) largest = i;
    // The file is read here directly, giving the comparison a source that does not pass through
    // the simulated camera.
    std::ifstream file(sim::DefaultCardDir() + "/" + card->pages[largest].name, std::ios::binary);
    Bytes expected((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GT(expected.size(), 65536u);

    // The card is moved into the line, so everything needed from it, such as the file name and the
    // index, must be taken before this point.
    Line line(std::move(*card), "packet=4096");
    uint32_t page = uint32_t(largest + 1);
    Ready(line, page);
    EXPECT_EQ(line.ask(kQuery0C), ReplyOf(uint32_t(expected.size())));
    line.send(kAck);
    line.send(kFetch0E);
    auto packets = Receive(line);
    // Rounds up, since a shorter last packet still counts. A picture of 70000 bytes would need
    // (70000 + 4095) / 4096 = 18 packets: 17 full ones and one of 368 bytes.
    ASSERT_EQ(packets.size(), (expected.size() + 4095) / 4096);
    for (size_t i = 0; i < packets.size(); ++i) {
        EXPECT_TRUE(packets[i].checksumOk) << "packet " << i + 1;
        EXPECT_EQ(packets[i].type, i + 1 == packets.size() ? 3 : 2) << "packet " << i + 1;
    }
    EXPECT_EQ(Joined(packets), expected);
    line.take();
    EXPECT_TRUE(line.camera().record().empty()) << line.camera().record()[0];
}

// A card file is read when its fetch comes: one that went away since the
// card was read is refused with a NAK, not sent as whatever was held.
TEST(SimCamera, CardFileGoneSinceTheStartIsRefusedAtItsFetch) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time from sharing, and removing,
    // each other's directory.
    fs::path dir = fs::temp_directory_path() / ("picdl_sim_gone_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before LoadCard reads the directory.
    std::ofstream(dir / "a.jpg", std::ios::binary) << "first picture";
    std::string error;
    auto card = sim::LoadCard(dir.string(), &error);
    ASSERT_TRUE(card) << error;
    fs::remove_all(dir);

    Line line(std::move(*card));
    Ready(line, 1);
    // "first picture" is 13 characters long, so the size query still succeeds with the file gone;
    // only the fetch needs the file itself.
    EXPECT_EQ(line.ask(kQuery0C), ReplyOf(13)) << "the size is the one the card was read with";
    line.send(kAck);
    EXPECT_EQ(line.ask(kFetch0E), Bytes{kNak});
    ASSERT_EQ(line.camera().record().size(), 1u);
    EXPECT_NE(line.camera().record()[0].find("a.jpg"), std::string::npos) << line.camera().record()[0];
}

TEST(SimCamera, ThumbnailIsSentWithFetchFrame0F) {
    // The 2500-byte thumbnail splits into 1000, 1000 and 500. The picture's 3000 bytes would also
    // make three packets, so the last one's size tells the two apart.
    Line line(PatternCard({{10, 5}, {3000, 2500}}), "packet=1000");
    Ready(line, 2);
    EXPECT_EQ(line.ask(kQuery0D), ReplyOf(2500));
    line.send(kAck);
    line.send(kFetch0F);
    auto packets = Receive(line);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[2].payload.size(), 500u);
    EXPECT_EQ(Joined(packets), PatternCard({{10, 5}, {3000, 2500}}).pages[1].thumbnail);
}

TEST(SimCamera, NextPacketWaitsForTheAcknowledgement) {
    Line line(PatternCard({{3000, 5}}), "packet=1000");
    Ready(line, 1);
    line.send(kFetch0E);
    EXPECT_EQ(line.take().size(), 1006u);
    // 2000 ms is shorter than the default acknowledgement timeout of 3000 ms, so the transfer is
    // still alive and the ACK below can continue it.
    EXPECT_EQ(line.take(2000 * kMs).size(), 0u) << "sent before the first was acknowledged";
    line.send(kAck);
    EXPECT_EQ(line.take().size(), 1006u);
}

TEST(SimCamera, MissingAcknowledgementEndsTheTransfer) {
    Line line(PatternCard({{3000, 5}}), "packet=1000");
    Ready(line, 1);
    line.send(kFetch0E);
    line.take();
    // Waiting the full timeout on top of the time take() used guarantees that the deadline has
    // passed.
    line.wait(sim::Options::kDefaultAckTimeoutMs * kMs);
    EXPECT_TRUE(Recorded(line.camera(), "packet 1 of pic 1 not acknowledged in 3000 ms"));
    // UINT64_MAX means that nothing is scheduled: the camera has dropped the transfer and will not
    // send by itself again.
    EXPECT_EQ(line.camera().nextEventTime(), UINT64_MAX);
    EXPECT_EQ(line.ask(Bytes{kAck}), Bytes{}) << "a late ACK resumed the transfer";
    EXPECT_TRUE(Recorded(line.camera(), "ACK with nothing to acknowledge"));
}

TEST(SimCamera, ANewCommandInsteadOfAnAcknowledgementEndsTheTransfer) {
    Line line(PatternCard({{3000, 5}}), "packet=1000");
    Ready(line, 1);
    line.send(kFetch0E);
    line.take();
    // The wake byte does two things here: it ends the pending transfer and is still answered as a
    // command in its own right.
    EXPECT_EQ(line.ask(Bytes{kWake}), Bytes{kNak});
    EXPECT_TRUE(Recorded(line.camera(), "packet 1 of pic 1 not acknowledged"));
    EXPECT_EQ(line.camera().nextEventTime(), UINT64_MAX);
}
