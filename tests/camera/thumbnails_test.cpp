// Fetching every page's thumbnail.
#include <filesystem>

#include "camera/camera.h"
#include "tests/support/link_fixture.h"
#include "serial/serial.h"

namespace linktest {
namespace {

// What goes out before the first thumbnail: picdl19 wakes the camera again
// around the page count, the others only query.
std::string Prelude() {
    if (std::string(PICDL_PROGRAM) == "picdl19") return "wake S2 Q10 ack Q0A ack S0 wake S2 Q10 ack";
    return "Q10 ack Q0A ack Q10 ack";
}

using Thumbnails = LinkTest;

TEST_F(Thumbnails, NoPagesMeansNoThumbnails) {
    EXPECT_EQ(GetAllThumbnails(0, 3), 0);
    EXPECT_EQ(sent(), Prelude() + " S0");
    EXPECT_EQ(out(), "0 pages \n");
    EXPECT_EQ(err(), "");
}

TEST_F(Thumbnails, EveryPageHasItsThumbnailFile) {
    camera.countReplies = {SizeReply(3)};
    for (uint32_t page = 1; page <= 3; ++page) camera.thumbnails[page] = Picture(100 * page, static_cast<uint8_t>(page));
    EXPECT_EQ(GetAllThumbnails(0, 3), 0);
    EXPECT_EQ(sent(), Prelude() +
                          " sel1 Q0D ack F0F ack Q27 ack"
                          " sel2 Q0D ack F0F ack Q27 ack"
                          " sel3 Q0D ack F0F ack Q27 ack S0");
    EXPECT_EQ(out(),
              "3 pages \n"
              "1/3 \nsize = 00000100  ->         thumb001.jpg\n#\n"
              "2/3 \nsize = 00000200  ->         thumb002.jpg\n#\n"
              "3/3 \nsize = 00000300  ->         thumb003.jpg\n#\n");
    for (uint32_t page = 1; page <= 3; ++page)
        EXPECT_EQ(ReadFile("thumb00" + std::to_string(page) + ".jpg"), camera.thumbnails[page]);
}

// A page-count reply cut short before the count's end ends the run with
// one line: read as zero it would say that the camera is empty, as a
// success. One that lacks only its checksum is taken as it came.
TEST_F(Thumbnails, APageCountCutBeforeItsEndEndsTheRun) {
    const std::string prelude = Prelude();
    const std::string upToTheCount = prelude.substr(0, prelude.find("Q0A ack") + 7);
    for (size_t kept : {size_t{0}, size_t{4}, size_t{7}}) {
        SerialOpen(1);
        camera.clearLog();
        clearConsole();
        const Bytes whole = SizeReply(1);
        camera.countReplies = {Bytes(whole.begin(), whole.begin() + static_cast<long>(kept))};
        auto end = Ends([] { GetAllThumbnails(0, 3); });
        ASSERT_TRUE(end) << kept;
        EXPECT_EQ(end->status, 1) << kept;
        EXPECT_EQ(err(), "Cannot Get Number Of Pages \nAbort\n") << kept;
        EXPECT_EQ(out(), "") << kept;
        EXPECT_EQ(sent(), upToTheCount) << kept;
        EXPECT_FALSE(portOpen()) << kept;
    }
}

TEST_F(Thumbnails, APageCountWithoutItsChecksumIsTaken) {
    camera.thumbnails[1] = Picture(100);
    for (size_t kept : {size_t{8}, size_t{9}}) {
        camera.clearLog();
        clearConsole();
        const Bytes whole = SizeReply(1);
        camera.countReplies = {Bytes(whole.begin(), whole.begin() + static_cast<long>(kept)), SizeReply(1)};
        EXPECT_EQ(GetAllThumbnails(0, 3), 0) << kept;
        EXPECT_EQ(out(), "1 pages \n1/1 \nsize = 00000100  ->         thumb001.jpg\n#\n") << kept;
        EXPECT_TRUE(portOpen()) << kept;
    }
}

TEST_F(Thumbnails, AFailedThumbnailIsPassedOver) {
    camera.countReplies = {SizeReply(2)};
    camera.thumbnails[1] = Picture(100);
    camera.thumbnails[2] = Picture(100);
    camera.transfers[1] = {{Packet(Picture(100), 0)}};
    EXPECT_EQ(GetAllThumbnails(0, 3), 0);
    EXPECT_EQ(sent(), Prelude() + " sel1 Q0D ack F0F Q27 ack sel2 Q0D ack F0F ack Q27 ack S0");
    EXPECT_EQ(err(), "Packet Checksum Error \n" + std::string(20, '.') + "\n");
    EXPECT_FALSE(std::filesystem::exists("thumb001.jpg"));
    EXPECT_TRUE(std::filesystem::exists("thumb002.jpg"));
}

TEST_F(Thumbnails, AMalformedSizeReplyIsShownThenEndsTheRun) {
    camera.countReplies = {SizeReply(1)};
    camera.sizeReplies[1] = {Bytes{3, 0, 5, 0, 100, 0, 0, 0, 0x6C, 0}};
    auto end = Ends([] { GetAllThumbnails(0, 3); });
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, 1);
    EXPECT_EQ(out(), "1 pages \n1/1 \nsize = 00000100 ");
    EXPECT_EQ(err(), "Error reading \n");
    EXPECT_EQ(sent(), Prelude() + " sel1 Q0D ack F0F");
    EXPECT_FALSE(portOpen());
}

// Thumbnails beyond what a 16-bit index reaches are left out, said so, and
// the run fails once the rest are fetched and the camera is sent to sleep.
TEST_F(Thumbnails, PagesBeyondThe16BitIndexAreLeftOutAndSaidSo) {
    camera.countReplies = {SizeReply(32770)};
    // Each thumbnail fails its checksum, so that no file is written: the
    // test is about the count.
    for (uint32_t page = 1; page <= 32770; ++page) {
        camera.thumbnails[page] = Picture(1);
        camera.transfers[page] = {{Packet(Picture(1), 0xFFFF)}};
    }
    auto end = Ends([] { GetAllThumbnails(0, 3); });
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, 1);
    const std::string last = "32768/32770 \nsize = 00000001 ";
    EXPECT_EQ(out().substr(out().size() - last.size()), last);
    const std::string tail =
        "Packet Checksum Error \nthumbnails 32769 to 32770 left out: page numbers above 32768 cannot be addressed\n";
    EXPECT_EQ(err().substr(err().size() - tail.size()), tail);
    const std::string log = sent(), lastSent = "sel32768 Q0D ack F0F Q27 ack S0";
    EXPECT_EQ(log.substr(log.size() - lastSent.size()), lastSent);
    EXPECT_FALSE(portOpen());
}

}  // namespace
}  // namespace linktest
