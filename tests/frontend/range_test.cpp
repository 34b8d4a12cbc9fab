// The page range: resolution against the page count, and its retries.
#include <filesystem>
#include <sstream>

#include "frontend/frontend.h"
#include "tests/support/link_fixture.h"
#include "serial/serial.h"

namespace linktest {
namespace {

// A scripted camera offers a page count and pictures, GetPictureRange downloads a range from it,
// and the tests judge the result by the files left in the current folder, the console text and the
// log of what was sent. Where the program ends itself, Ends hands back the status and the port
// must be closed, so those loops open it again for each case. kAttemptFrame is true for picdl19,
// which sends S0 at the start of each range attempt and at the close of each picture; the expected
// S0 counts of the other programs are 0.
const bool kAttemptFrame = std::string(PICDL_PROGRAM) == "picdl19";

// The tokens of a log that match a prefix, blank-separated.
std::string Only(const std::string& log, const std::string& prefix) {
    std::istringstream in(log);
    std::string token, kept;
    while (in >> token)
        if (token.rfind(prefix, 0) == 0) kept += (kept.empty() ? "" : " ") + token;
    return kept;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search goes on one character after each hit, so overlapping hits would count too.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Each test starts with five pages of 50 bytes; tests that need another count or a failing
// transfer overwrite the camera's script before the download.
class Range : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        Camera(5);
    }
    void Camera(uint32_t pages) {
        camera.countReplies = {SizeReply(pages)};
        for (uint32_t page = 1; page <= pages; ++page) camera.pictures[page] = Picture(50, static_cast<uint8_t>(page));
    }
    // Lists the pages among 1 to 5 whose file exists, in page order, not in the order of their
    // download: files for 4 and 5 give "4 5".
    std::string Files() {
        std::string names;
        for (int page = 1; page <= 5; ++page) {
            char name[16];
            std::snprintf(name, sizeof name, "pic%05d.jpg", page);
            if (std::filesystem::exists(name)) names += (names.empty() ? "" : " ") + std::to_string(page);
        }
        return names;
    }
};

TEST_F(Range, TheRangeIsResolvedAgainstThePageCount) {
    // start counts from 0 and end is the number of the last page, so {1, 3} gives pages 2 and 3.
    // Negative values count back from the page count: start -2 becomes 5 - 2 = 3, which is page 4,
    // and end -1 becomes 4. A start equal to the count is an empty range and no error.
    const struct {
        int32_t start, end;
        const char* pages;
    } cases[] = {
        {0, EndPageDefault, "1 2 3 4 5"},
        {-2, EndPageDefault, "4 5"},
        {0, -1, "1 2 3 4"},
        {1, 3, "2 3"},
        {5, EndPageDefault, ""},
        {-7, EndPageDefault, "1 2 3 4 5"},  // counting back past the first page starts there
    };
    for (const auto& c : cases) {
        // Files of the case before would otherwise be reported by Files() as fetched in this one.
        for (int page = 1; page <= 5; ++page) std::filesystem::remove("pic0000" + std::to_string(page) + ".jpg");
        clearConsole();
        camera.clearLog();
        GetPictureRange(0, 3, c.start, c.end);
        EXPECT_EQ(Files(), c.pages) << c.start << " " << c.end;
        std::string expected = "This Camedia has 5 pages \n";
        std::istringstream pages(c.pages);
        for (std::string page; pages >> page;)
            expected += "00" + page + " / 005 size = 00000050  ->         pic0000" + page + ".jpg\n#\n";
        EXPECT_EQ(out(), expected);
        EXPECT_EQ(err().find("Retry"), std::string::npos);
        // A range that succeeds leaves the port open; closing it is up to the caller, as
        // RunSequence does.
        EXPECT_TRUE(portOpen());
    }
}

TEST_F(Range, ABoundBeyondThePagesEndsTheRun) {
    // Each value is the first one refused: start 5 still passes as an empty range, and end 5 is
    // the last page. The message shows start as it was passed, counted from 0.
    const struct {
        int32_t start, end;
        const char* err;
    } cases[] = {
        {6, EndPageDefault, "start 6 is larger than all pages 5"},
        {0, 6, "end 6 is larger than all pages 5"},
    };
    for (const auto& c : cases) {
        // The case before ended with the port closed.
        SerialOpen(1);
        clearConsole();
        auto end = Ends([&] { GetPictureRange(0, 3, c.start, c.end); });
        ASSERT_TRUE(end);
        EXPECT_EQ(end->status, 1);
        EXPECT_EQ(err(), c.err);
        EXPECT_EQ(Files(), "");
        EXPECT_FALSE(portOpen());
    }
}

TEST_F(Range, AFailedPageIsRetriedFromWhereItFailed) {
    // The queue holds a single failing transfer, so the second attempt at page 3 gets the good
    // picture.
    camera.transfers[3] = {{Packet(Picture(50), 0)}};
    GetPictureRange(0, 3, 0, EndPageDefault);
    EXPECT_EQ(Files(), "1 2 3 4 5");
    EXPECT_EQ(Count(err(), "Retry GetAPicture\n"), 1u);
    const std::string log = sent();
    // sel3 appears twice and sel1 once: the retry goes on at the failed page and does not fetch
    // the earlier ones again.
    EXPECT_EQ(Only(log, "sel"), "sel1 sel2 sel3 sel3 sel4 sel5");
    // picdl19 opens each of the two attempts with S0 and closes each picture with it.
    EXPECT_EQ(Count(log, "S0"), kAttemptFrame ? 2u + 5u : 0u);
}

TEST_F(Range, TenFailedAttemptsEndTheRun) {
    const struct {
        const char* what;
        int32_t start, end;
        size_t pictures;  // fetched before the failing page
    } cases[] = {{"page 3 always fails", 0, EndPageDefault, 2}, {"an empty range never ends", 2, 0, 0}};
    for (const auto& c : cases) {
        SerialOpen(1);
        clearConsole();
        camera.clearLog();
        // One failing transfer for each of the ten attempts.
        camera.transfers[3] = std::deque<std::vector<Bytes>>(10, {Packet(Picture(50), 0)});
        auto end = Ends([&] { GetPictureRange(0, 3, c.start, c.end); });
        ASSERT_TRUE(end) << c.what;
        EXPECT_EQ(end->status, 1);
        // The notice comes between attempts, so ten attempts print it nine times; the last failure
        // prints the abort text instead.
        EXPECT_EQ(Count(err(), "Retry GetAPicture\n"), 9u) << c.what;
        const std::string tail = "Cannot get picture \nAbort \n";
        EXPECT_EQ(err().substr(err().size() - tail.size()), tail) << c.what;
        // For picdl19 the first case gives 12: ten attempts and the closing of pages 1 and 2.
        EXPECT_EQ(Count(sent(), "S0"), kAttemptFrame ? 10u + c.pictures : 0u) << c.what;
        EXPECT_FALSE(portOpen());
    }
}

TEST_F(Range, NoPagesFetchesNothing) {
    camera.countReplies = {SizeReply(0)};
    GetPictureRange(0, 3, 0, EndPageDefault);
    EXPECT_EQ(out(), "This Camedia has 0 pages \n");
    // The count is asked for and no picture is selected, yet picdl19 still opens its one attempt
    // with S0.
    EXPECT_EQ(sent(), kAttemptFrame ? "Q0A ack S0" : "Q0A ack");
}

// A 16-bit page index reaches page 32768. The pages of a range beyond it
// are left out: the others are fetched, then the run says which were left
// out and ends with status 1.
TEST_F(Range, PagesBeyondThe16BitIndexAreLeftOutAndSaidSo) {
    // Index 32766 is page 32767, and the largest signed 16-bit index, 32767, is page 32768. Cut to
    // 16 bits, a count of 65541 would be 5 and the start would be refused as larger than the page
    // count.
    const struct {
        uint32_t pages;
        int32_t start, end;
        const char* fetched;
        const char* leftOut;  // the line on standard error, "" when none
    } cases[] = {
        {32770, 32766, EndPageDefault, "32767 32768", "pages 32769 to 32770"},
        {32770, 32768, EndPageDefault, "", "pages 32769 to 32770"},
        {32770, 32769, EndPageDefault, "", "pages 32770 to 32770"},
        {32770, 32766, 32768, "32767 32768", ""},
        {32768, 32766, EndPageDefault, "32767 32768", ""},
        // Counts above 16 bits are taken whole, not cut to their low half.
        {65536, 32766, EndPageDefault, "32767 32768", "pages 32769 to 65536"},
        {65541, 32766, EndPageDefault, "32767 32768", "pages 32769 to 65541"},
        {65541, 32766, 32768, "32767 32768", ""},
        // Counts from 2^31 on do not fit the signed range: taken as the
        // largest that does, not as negative.
        {2147483648u, 32766, 32768, "32767 32768", ""},
        {4294967295u, 32766, EndPageDefault, "32767 32768", "pages 32769 to 2147483647"},
    };
    // The starts lie at 32766 or above, so the thousands of pages before them need no picture.
    for (uint32_t page = 32767; page <= 32770; ++page) camera.pictures[page] = Picture(50, 7);
    for (const auto& c : cases) {
        SerialOpen(1);
        clearConsole();
        camera.countReplies = {SizeReply(c.pages)};
        for (int page = 32767; page <= 32770; ++page) std::filesystem::remove("pic" + std::to_string(page) + ".jpg");
        auto end = Ends([&] { GetPictureRange(0, 3, c.start, c.end); });
        std::string fetched;
        for (int page = 32767; page <= 32770; ++page)
            if (std::filesystem::exists("pic" + std::to_string(page) + ".jpg"))
                fetched += (fetched.empty() ? "" : " ") + std::to_string(page);
        // The count is printed as the camera sent it, even where the range works with the largest
        // signed value instead.
        EXPECT_EQ(out().substr(0, out().find('\n') + 1), "This Camedia has " + std::to_string(c.pages) + " pages \n");
        // Checked before the ending, since pages within reach must be on disk even when the run
        // then ends with status 1.
        EXPECT_EQ(fetched, c.fetched) << c.start;
        EXPECT_EQ(Count(err(), "Retry"), 0u) << c.start;
        if (*c.leftOut) {
            ASSERT_TRUE(end) << c.start;
            EXPECT_EQ(end->status, 1);
            const std::string line =
                std::string(c.leftOut) + " left out: page numbers above 32768 cannot be addressed\n";
            // The min keeps the start position from wrapping below zero when the error text is
            // shorter than the expected line.
            EXPECT_EQ(err().substr(err().size() - std::min(err().size(), line.size())), line) << c.start;
            EXPECT_FALSE(portOpen());
        } else {
            EXPECT_FALSE(end) << c.start;
            EXPECT_EQ(Count(err(), "left out"), 0u) << c.start;
        }
    }
}

}  // namespace
}  // namespace linktest
