// Receiving data packets into memory and writing them to a file whole.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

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
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1000}, std::vector<size_t>(11, 0)},  // ten in a row still are
        // and ten more after data: the count is of empty packets in a row
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 500, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 500},
         [] {
             std::vector<size_t> dots(11, 0);
             dots.insert(dots.end(), 11, 10);
             return dots;
         }()},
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
        // Empty packets for ever would keep the transfer going for good.
        {"eleven empty packets in a row", {Packet(Picture(10)), Packet({}), Packet({}), Packet({}), Packet({}),
          Packet({}), Packet({}), Packet({}), Packet({}), Packet({}), Packet({}), Packet({})}, 100,
         "..Empty Packet Error \n"},
    };
    for (const auto& c : cases) {
        clearConsole();
        camera.clearLog();
        const size_t acked = c.packets.size() - 1;
        EXPECT_EQ(Receive(c.packets, c.total), -1) << c.what;
        EXPECT_EQ(err(), c.err) << c.what;
        EXPECT_EQ(out(), "") << c.what;
        std::string acks;
        for (size_t i = 0; i < acked; ++i) acks += i == 0 ? "ack" : " ack";
        EXPECT_EQ(sent(), acks) << c.what;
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

class WriteFailure : public Transfer {
protected:
    void ExpectWriteFailure(size_t total) {
        const Bytes data = Picture(total);
        auto end = Ends([&] { Receive(Packets(data, 8192), static_cast<int32_t>(total)); });
        ASSERT_TRUE(end);
        EXPECT_EQ(end->status, 1);
        EXPECT_FALSE(end->abnormal);
        EXPECT_FALSE(portOpen());
    }
};

// What the run folder holds, by name, sorted.
std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A picture goes under its name by a rename: a link there is replaced, and
// what it points to, or would point to, is not touched. A name planted
// where the temporary file would go is not followed either.
TEST_F(Transfer, ALinkUnderTheNameIsReplacedNotWrittenThrough) {
    std::filesystem::create_directory("elsewhere");
    WriteFile("elsewhere/precious.txt", Bytes(7, 0x50));
    const struct {
        const char* what;
        const char* target;  // of the link under the picture's name
        const char* planted;  // a link where the first temporary name would be
    } cases[] = {
        {"a link to a file", "elsewhere/precious.txt", nullptr},
        {"a dangling link", "elsewhere/absent.txt", nullptr},
        {"a link to a device", "/dev/full", nullptr},
        {"a link planted at the temporary name", "elsewhere/precious.txt", "pic00001.t00"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(kName);
        std::filesystem::create_symlink(c.target, kName);
        if (c.planted) std::filesystem::create_symlink("elsewhere/precious.txt", c.planted);
        clearConsole();
        const Bytes data = Picture(40000, 9);
        EXPECT_EQ(Receive(Packets(data, 8192), 40000), 0) << c.what;
        EXPECT_EQ(out(), std::string(kNameLine) + "**#\n") << c.what;
        EXPECT_FALSE(std::filesystem::is_symlink(kName)) << c.what;
        EXPECT_EQ(ReadFile(kName), data) << c.what;
        EXPECT_EQ(ReadFile("elsewhere/precious.txt"), Bytes(7, 0x50)) << c.what;
        EXPECT_FALSE(std::filesystem::exists("elsewhere/absent.txt")) << c.what;
        std::vector<std::string> names = {"elsewhere", kName};
        if (c.planted) names.push_back(c.planted);
        EXPECT_EQ(Names(), names) << c.what;
        if (c.planted) {
            EXPECT_TRUE(std::filesystem::is_symlink(c.planted)) << c.what;
            std::filesystem::remove(c.planted);
        }
    }
}

// Temporary names left by earlier runs are passed over, as far as the last
// of the hundred, and left as they were.
TEST_F(Transfer, TheLastFreeTemporaryNameIsUsed) {
    std::vector<std::string> names;
    for (int i = 0; i < 99; ++i) {
        names.push_back(std::string("pic00001.t") + char('0' + i / 10) + char('0' + i % 10));
        WriteFile(names.back(), Bytes(3, 0x33));
    }
    const Bytes data = Picture(100, 4);
    EXPECT_EQ(Receive({Packet(data)}, 100), 0);
    EXPECT_EQ(ReadFile(kName), data);
    names.push_back(kName);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Names(), names);
    EXPECT_EQ(ReadFile("pic00001.t98"), Bytes(3, 0x33));
}

// The soft limit on the size of a file this process writes, with SIGXFSZ
// ignored, so that a write past it fails (EFBIG) as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
        previous_ = signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_;
    void (*previous_)(int);
};

// A file that cannot be written whole ends the run with the reason and the
// program's line, and no mark (marks say the picture is in place, even for
// the chunks written before the failure); the earlier file under the name
// is left as it was, and no temporary file stays behind.
TEST_F(WriteFailure, TheEarlierFileIsKeptAndTheReasonGiven) {
    const Bytes earlier(10, 0x42);
    const struct {
        const char* what;
        size_t total;
        rlim_t limit;  // 0: none
        bool readOnlyFile, readOnlyFolder, namesTaken;  // namesTaken: every temporary name
        const char* reason;  // the line after "picdl: "
    } cases[] = {
        {"full at the flush", 100, 50, false, false, false, "pic00001.jpg: File too large"},
        {"full in the second chunk", 40000, 20000, false, false, false, "pic00001.jpg: File too large"},
        {"read-only file", 100, 0, true, false, false, "pic00001.jpg: Permission denied"},
        {"read-only folder", 100, 0, false, true, false, "pic00001.jpg: Permission denied"},
        {"every temporary name taken", 100, 0, false, false, true,
         "temporary files pic00001.t00 to pic00001.t99 all exist: delete them to free the names"},
    };
    for (const auto& c : cases) {
        if ((c.readOnlyFile || c.readOnlyFolder) && geteuid() == 0) continue;  // permissions do not stop root
        SerialOpen(1);
        clearConsole();
        WriteFile(kName, earlier);
        if (c.readOnlyFile) chmod(kName, 0444);
        if (c.readOnlyFolder) chmod(".", 0555);
        std::vector<std::string> names = {kName};
        for (int i = 0; c.namesTaken && i < 100; ++i) {
            names.push_back(std::string("pic00001.t") + char('0' + i / 10) + char('0' + i % 10));
            WriteFile(names.back(), {});
        }
        {
            std::optional<FileSizeLimit> limit;
            if (c.limit) limit.emplace(c.limit);
            ExpectWriteFailure(c.total);
        }
        chmod(".", 0755);
        EXPECT_EQ(err(), std::string(20, '.') + "picdl: " + c.reason + "\nCannot write to pic00001.jpg \n")
            << c.what;
        EXPECT_EQ(out(), std::string(kNameLine)) << c.what;
        EXPECT_EQ(ReadFile(kName), earlier) << c.what;
        EXPECT_EQ(Names(), names) << c.what;
        for (size_t i = 1; i < names.size(); ++i) std::filesystem::remove(names[i]);
        chmod(kName, 0644);
    }
}

TEST_F(WriteFailure, AFolderUnderTheNameIsLeftAlone) {
    std::filesystem::create_directory(kName);
    ExpectWriteFailure(100);
    EXPECT_EQ(err(), std::string(20, '.') + "picdl: pic00001.jpg: Is a directory\nCannot write to pic00001.jpg \n");
    EXPECT_TRUE(std::filesystem::is_directory(kName));
    EXPECT_EQ(Names(), std::vector<std::string>{kName});
}

}  // namespace
}  // namespace linktest
