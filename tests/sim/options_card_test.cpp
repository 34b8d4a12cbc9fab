// The option string and the card folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sim/card.h"
#include "sim/options.h"

namespace fs = std::filesystem;

// One string carries many words at once, so the test also shows that they don't disturb each
// other; the two spaces in front must be skipped. List sizes are checked with ASSERT before an
// entry is indexed, because an EXPECT would go on and read past the end of a list that is too
// short.
TEST(SimOptions, WordsSetTheirValues) {
    std::string error;
    auto o = sim::ParseOptions(
        "  packet=512 checksum=3:2 checksum-always=t1:4 cut=size:4 cut-packet=2:1:100 silence=forever "
        "short-count=2:5 reply-type=count:0x0102 reply-length=thumbsize:7 junk=00,6,95 delay=250 pages=300 "
        "ack-timeout=10 packet-type=t2:1:0x01 packet-length=1:3:70 stall=2:3:6000 rate=57600 off=1500 restart=1 "
        "late=count:6000 babble=4000:200",
        &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->packet, 512u);
    // Both checksum words land in one list in the order written. 3:2 becomes entry 0 with page 3,
    // packet 2 and always false; t1:4 becomes entry 1, where the t sets thumbnail and the longer
    // word sets always.
    ASSERT_EQ(o->checksum.size(), 2u);
    EXPECT_EQ(o->checksum[0].at.page, 3u);
    EXPECT_EQ(o->checksum[0].at.packet, 2u);
    EXPECT_FALSE(o->checksum[0].always);
    EXPECT_TRUE(o->checksum[1].at.thumbnail);
    EXPECT_TRUE(o->checksum[1].always);
    ASSERT_EQ(o->cut.size(), 1u);
    EXPECT_EQ(o->cut[0].reply, sim::Reply::Size);
    EXPECT_EQ(o->cut[0].bytes, 4u);
    ASSERT_EQ(o->cutPacket.size(), 1u);
    EXPECT_EQ(o->cutPacket[0].bytes, 100u);
    EXPECT_EQ(o->silenceMs, sim::Options::kForever);
    EXPECT_EQ(o->shortCount, 2u);
    EXPECT_EQ(o->shortCountBytes, 5u);
    EXPECT_EQ(o->typeWord.at(0).value, 0x0102);
    EXPECT_EQ(o->lengthWord.at(0).reply, sim::Reply::ThumbSize);
    // Junk bytes are hexadecimal without a prefix, with one or two digits each: 95 is 0x95, not
    // ninety-five.
    EXPECT_EQ(o->junk, (std::vector<uint8_t>{0x00, 0x06, 0x95}));
    EXPECT_EQ(o->delayMs, 250u);
    EXPECT_EQ(o->pages, 300u);
    EXPECT_EQ(o->ackTimeoutMs, 10u);
    ASSERT_EQ(o->packetType.size(), 1u);
    EXPECT_TRUE(o->packetType[0].at.thumbnail);
    EXPECT_EQ(o->packetType[0].value, 1u);
    ASSERT_EQ(o->packetLength.size(), 1u);
    EXPECT_EQ(o->packetLength[0].at.packet, 3u);
    EXPECT_EQ(o->packetLength[0].value, 70u);
    ASSERT_EQ(o->stall.size(), 1u);
    EXPECT_EQ(o->stall[0].at.page, 2u);
    EXPECT_EQ(o->stall[0].at.packet, 3u);
    EXPECT_EQ(o->stall[0].ms, 6000u);
    EXPECT_EQ(o->startRate, 57600u);
    EXPECT_EQ(o->offMs, 1500u);
    EXPECT_TRUE(o->restart);
    ASSERT_EQ(o->late.size(), 1u);
    EXPECT_EQ(o->late[0].reply, sim::Reply::Count);
    EXPECT_EQ(o->late[0].ms, 6000u);
    ASSERT_TRUE(o->babble);
    EXPECT_EQ(o->babble->after, 4000u);
    EXPECT_EQ(o->babble->gapMs, 200u);

    // An empty string is valid input. pages then holds no value at all, which a caller can tell
    // apart from a given number.
    auto defaults = sim::ParseOptions("", &error);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->packet, sim::Options::kDefaultPacket);
    EXPECT_FALSE(defaults->pages);
}

TEST(SimOptions, BadWordGivesOneLineNamingIt) {
    // Several entries sit just past a limit: 65536 and 0x10000 are one more than 16 bits hold,
    // 4294967296 one more than 32 bits, 256 and the junk byte 100 one more than 8. Others lack a
    // value or a part, have a part too many, or hold a value the word refuses, such as page 0.
    const char* bad[] = {
        "packet=65536", "packet=", "packet=-1", "speed=5", "checksum=3", "checksum=0:1", "checksum=x3:1",
        "cut=size:10", "cut=picture:3", "cut-packet=1:1", "silence=soon", "short-count=1:10", "junk=",
        "junk=100", "reply-type=size:0x10000", "pages=4294967296", "packet", "=5",
        "packet-type=1:1:256", "packet-length=1:1:65536", "packet-length=1:1", "stall=1:1", "rate=9600",
        "off=soon", "restart=yes", "late=count", "late=picture:5", "babble=", "babble=1:2:3", "babble=x",
    };
    for (const char* word : bad) {
        std::string error;
        // The good packet=10 in front shows that parsing goes on after a valid word and that the
        // message names the failing word, not the first one.
        EXPECT_FALSE(sim::ParseOptions(std::string("packet=10 ") + word, &error)) << word;
        EXPECT_NE(error.find(std::string("'") + word + "'"), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(SimCard, PagesAreJpgFilesInNameOrderWithTheirThumbnails) {
    fs::path dir = fs::temp_directory_path() / ("picdl_sim_card_" + std::to_string(::getpid()));
    fs::create_directories(dir / "thumbs");
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before the card is read.
    auto write = [](const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; };
    // b.jpg is written before a.jpg, so a page order that followed creation would fail the test.
    write(dir / "b.jpg", "second");
    write(dir / "a.jpg", "first");
    write(dir / "c.JPG", "third");  // as a camera's own card names them
    write(dir / "notes.txt", "not a page");
    write(dir / "thumbs" / "a.jpg", "t1");

    std::string error;
    auto card = sim::LoadCard(dir.string(), &error);
    ASSERT_TRUE(card) << error;
    ASSERT_EQ(card->pages.size(), 3u);
    EXPECT_EQ(card->pages[0].name, "a.jpg");
    EXPECT_EQ(card->pages[2].name, "c.JPG");
    // Reads at most 100 bytes from offset. A failed read gives a text that starts with
    // "unreadable", so it cannot pass for an empty file.
    auto text = [&](const sim::Page& page, bool thumb, uint64_t offset = 0) {
        std::vector<uint8_t> bytes;
        if (!card->read(page, thumb, offset, 100, &bytes, &error)) return "unreadable: " + error;
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(text(card->pages[0], false), "first");
    EXPECT_EQ(text(card->pages[0], true), "t1");
    EXPECT_EQ(card->pages[0].size(false), 5u);
    EXPECT_EQ(card->pages[0].size(true), 2u);
    EXPECT_TRUE(card->pages[0].hasThumbnail);
    EXPECT_FALSE(card->pages[1].hasThumbnail);
    EXPECT_EQ(text(card->pages[1], true), "");

    // The files are read when they are sent: a changed file is sent as it
    // is now, a removed one cannot be.
    EXPECT_EQ(text(card->pages[0], false, 3), "st");
    // Offset 9 lies past the five bytes of the file; the read succeeds with no bytes rather than
    // failing.
    EXPECT_EQ(text(card->pages[0], false, 9), "");
    // The new text is as long as the old one, so this checks fresh content and not a changed size.
    write(dir / "a.jpg", "FIRST");
    EXPECT_EQ(text(card->pages[0], false), "FIRST");
    fs::remove(dir / "b.jpg");
    EXPECT_NE(text(card->pages[1], false).find("unreadable: cannot read camera card file " + (dir / "b.jpg").string()),
              std::string::npos);
    fs::remove_all(dir);

    EXPECT_FALSE(sim::LoadCard(dir.string(), &error));
    EXPECT_NE(error.find("is not a folder"), std::string::npos) << error;
}

TEST(SimCard, SampleCardHasValidPicturesOfDifferentSizes) {
    std::string error;
    auto card = sim::LoadCard(sim::DefaultCardDir(), &error);
    ASSERT_TRUE(card) << error;
    ASSERT_GE(card->pages.size(), 5u);
    ASSERT_LE(card->pages.size(), 8u);
    size_t above64k = 0, near200k = 0;
    for (const auto& p : card->pages) {
        auto isJpeg = [](const std::vector<uint8_t>& b) {
            // A JPEG starts with FF D8 and ends with FF D9. The size test comes first, since
            // b.size() - 2 would wrap around on an empty vector.
            return b.size() > 4 && b[0] == 0xFF && b[1] == 0xD8 && b[b.size() - 2] == 0xFF && b[b.size() - 1] == 0xD9;
        };
        std::vector<uint8_t> whole[2];
        ASSERT_TRUE(card->read(p, false, 0, p.size(false), &whole[0], &error)) << error;
        ASSERT_TRUE(card->read(p, true, 0, p.size(true), &whole[1], &error)) << error;
        const std::vector<uint8_t>* picture = &whole[0];
        const std::vector<uint8_t>* thumbnail = &whole[1];
        EXPECT_TRUE(isJpeg(*picture)) << p.name;
        EXPECT_TRUE(p.hasThumbnail && isJpeg(*thumbnail)) << p.name;
        EXPECT_LT(thumbnail->size(), picture->size()) << p.name;
        EXPECT_EQ(p.size(false), picture->size()) << p.name;
        // Each comparison adds 0 or 1. A picture of 200000 bytes raises both counters; one of
        // exactly 65536 raises neither.
        above64k += picture->size() > 65536;
        near200k += picture->size() > 180000 && picture->size() < 240000;
    }
    EXPECT_GE(above64k, 2u);
    EXPECT_GE(near200k, 1u);
}

// Where a program finds its card: the installed card beside its bin folder
// wins, inside the build tree the source tree's card, elsewhere the installed
// card's path even when it is missing (never the source tree's). A Windows
// program's card lies beside it, by the same rule.
TEST(SimCard, DefaultCardIsFoundFromTheExecutable) {
    fs::path root = fs::temp_directory_path() / ("picdl_card_lookup_" + std::to_string(::getpid()));
    fs::create_directories(root / "prefix" / "share" / "picdl" / "card");
    fs::create_directories(root / "bare" / "bin");
    fs::create_directories(root / "zip" / "card");
    const std::string sourceCard = std::string(PICDL_SOURCE_DIR) + "/sim/card";
    // canonical needs a path that exists, so the folders are made first. It resolves links, for
    // instance a temporary folder reached through one, and the results are compared as exact
    // strings.
    const fs::path installedCard = fs::canonical(root / "prefix" / "share" / "picdl" / "card");
    // Neither prefix/bin nor a program under root is created, so the lookup has to work from a
    // path whose end does not exist. The second case adds a ".." that must be resolved.
    const struct {
        std::string executable;
        std::string card;
    } cases[] = {
        {(root / "prefix" / "bin" / "picdl115").string(), installedCard.string()},
        {(root / "prefix" / "bin" / ".." / "bin" / "picdl-camera").string(), installedCard.string()},
        {std::string(PICDL_BIN_DIR) + "/picdl115", sourceCard},
        {(root / "bare" / "bin" / "picdl115").string(),
         (fs::canonical(root / "bare") / "share" / "picdl" / "card").string()},
    };
    for (const auto& c : cases) EXPECT_EQ(sim::CardDirFor(c.executable), c.card) << c.executable;
    EXPECT_EQ(sim::CardDirFor((root / "zip" / "picdl115.exe").string(), sim::kCardBesideProgram),
              (root / "zip" / "card").string());
    EXPECT_EQ(sim::CardDirFor((root / "bare" / "picdl115.exe").string(), sim::kCardBesideProgram),
              (root / "bare" / "card").string());
    EXPECT_EQ(sim::DefaultCardDir(), sourceCard);  // this test runs from the build tree
    fs::remove_all(root);
}
