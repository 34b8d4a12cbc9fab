// Receiving data packets into memory and writing them to a file whole.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "camera/camera.h"
#include "tests/support/link_fixture.h"
#include "serial/serial.h"

namespace linktest {
namespace {

const char kName[] = "pic00001.jpg";
const char kNameLine[] = " ->         pic00001.jpg\n";

class Transfer : public LinkTest {
protected:
    // Receives data in packets of the given sizes; notes the dots on the
    // screen as each acknowledgement goes out.
    int16_t Receive(const Bytes& data, const std::vector<size_t>& sizes) {
        std::vector<Bytes> packets;
        size_t at = 0;
        for (size_t size : sizes) {
            packets.push_back(Packet(Bytes(data.begin() + at, data.begin() + at + size)));
            at += size;
        }
        return Receive(packets, static_cast<int32_t>(data.size()));
    }
    int16_t Receive(const std::vector<Bytes>& packets, int32_t total) {
        camera.onByte = [this](uint8_t value) {
            if (value == 0x06) dotsAtAck.push_back(err().size());
        };
        camera.startTransfer(packets);
        return ReceiveToFile(kName, 0, total);
    }
    std::vector<size_t> dotsAtAck;
};

TEST_F(Transfer, DotsFollowTheShareReceivedAndTheFileIsWrittenAfterTheLastPacket) {
    const struct {
        std::vector<size_t> sizes;
        std::vector<size_t> dotsAtAck;  // dots already shown when each ACK goes out
    } cases[] = {
        {{300, 300, 300, 100}, {0, 6, 12, 18}},
        {{1000}, {0}},
        {{0, 999, 0, 1}, {0, 0, 19, 19}},  // empty packets are acknowledged and show nothing
    };
    for (const auto& c : cases) {
        std::filesystem::remove(kName);
        clearConsole();
        dotsAtAck.clear();
        const Bytes data = Picture(1000);
        EXPECT_EQ(Receive(data, c.sizes), 0);
        EXPECT_EQ(dotsAtAck, c.dotsAtAck);
        EXPECT_EQ(err(), std::string(20, '.') + "\n");
        EXPECT_EQ(out(), std::string(kNameLine) + "#\n");
        EXPECT_EQ(ReadFile(kName), data);
    }
}

TEST_F(Transfer, FilesAreWrittenIn16KChunksOverAnyOlderFile) {
    const struct {
        size_t total;
        const char* marks;
    } cases[] = {{40000, "**#\n"}, {32768, "**\n"}, {100, "#\n"}};
    for (const auto& c : cases) {
        WriteFile(kName, Bytes(50000, 0xEE));
        clearConsole();
        const Bytes data = Picture(c.total, 3);
        EXPECT_EQ(Receive(Packets(data, 8192), static_cast<int32_t>(c.total)), 0);
        EXPECT_EQ(out(), std::string(kNameLine) + c.marks);
        EXPECT_EQ(ReadFile(kName), data);
    }
}

TEST_F(Transfer, TheChecksumIsThe16BitSumOfThePayload) {
    const Bytes ones(300, 0xFF);  // 300 x 255 = 76500, 0x2AD4 in 16 bits
    EXPECT_EQ(Receive({Packet(ones, 0x2AD4)}, 300), 0);
    EXPECT_EQ(ReadFile(kName), ones);
}

TEST_F(Transfer, AFailedPacketEndsTheTransferUnansweredAndWritesNothing) {
    const Bytes data = Picture(100);
    Bytes cutHead = Packet(data);
    cutHead.resize(2);
    Bytes cutPayload = Packet(data);
    cutPayload.resize(4 + 50);
    Bytes cutChecksum = Packet(data);
    cutChecksum.resize(4 + 100 + 1);
    const struct {
        const char* what;
        std::vector<Bytes> packets;
        int32_t total;
        const char* err;
    } cases[] = {
        {"wrong checksum", {Packet(Bytes(300, 0xFF), 0x2AD3)}, 300, "Packet Checksum Error \n"},
        {"head cut short", {cutHead}, 100, ""},
        {"payload cut short", {cutPayload}, 100, ""},
        {"checksum cut short", {cutChecksum}, 100, "Packet Checksum Error \n"},
        {"more than the total", {Packet(Picture(60)), Packet(Picture(60))}, 100, "............"},
    };
    for (const auto& c : cases) {
        clearConsole();
        camera.clearLog();
        const size_t acked = c.packets.size() - 1;
        EXPECT_EQ(Receive(c.packets, c.total), -1) << c.what;
        EXPECT_EQ(err(), c.err) << c.what;
        EXPECT_EQ(out(), "") << c.what;
        EXPECT_EQ(sent(), acked ? "ack" : "") << c.what;
        EXPECT_FALSE(std::filesystem::exists(kName)) << c.what;
        EXPECT_TRUE(portOpen()) << c.what;
        wire.cancelPending();
    }
}

TEST_F(Transfer, NoSizeIsAnAbnormalEnd) {
    for (int32_t total : {0, -5}) {
        SerialOpen(1);
        clearConsole();
        auto end = Ends([&] { ReceiveToFile(kName, 0, total); });
        ASSERT_TRUE(end);
        EXPECT_EQ(end->status, 3);
        EXPECT_TRUE(end->abnormal);
        EXPECT_EQ(err(), "Cannot alloc packet buffer for file write\nAbnormal program termination\n");
        EXPECT_FALSE(portOpen());
        EXPECT_EQ(sent(), "");
    }
}

// A file that cannot be written whole ends the run and is not left behind;
// a file that cannot be opened is left as it was.
class WriteFailure : public Transfer {
protected:
    void ExpectWriteFailure(size_t total) {
        const Bytes data = Picture(total);
        auto end = Ends([&] { Receive(Packets(data, 8192), static_cast<int32_t>(total)); });
        ASSERT_TRUE(end);
        EXPECT_EQ(end->status, 1);
        EXPECT_FALSE(end->abnormal);
        const std::string message = "Cannot write to pic00001.jpg \n";
        EXPECT_EQ(err().substr(err().size() - std::min(err().size(), message.size())), message);
        EXPECT_FALSE(portOpen());
    }
};

TEST_F(WriteFailure, AFullDiskLeavesNoShortFile) {
    // 100 bytes fail at the close, 40000 at a chunk's write.
    for (size_t total : {100, 40000}) {
        SerialOpen(1);
        clearConsole();
        std::filesystem::create_symlink("/dev/full", kName);
        ExpectWriteFailure(total);
        EXPECT_FALSE(std::filesystem::is_symlink(kName)) << total;
    }
}

TEST_F(WriteFailure, AFileThatCannotBeOpenedIsLeftAlone) {
    std::filesystem::create_directory(kName);
    ExpectWriteFailure(100);
    EXPECT_EQ(err(), std::string(20, '.') + "Cannot write to pic00001.jpg \n");
    EXPECT_TRUE(std::filesystem::is_directory(kName));
}

TEST_F(WriteFailure, AReadOnlyFileKeepsItsContents) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
    WriteFile(kName, Bytes(10, 0x42));
    chmod(kName, 0444);
    ExpectWriteFailure(100);
    EXPECT_EQ(ReadFile(kName), Bytes(10, 0x42));
}

}  // namespace
}  // namespace linktest
