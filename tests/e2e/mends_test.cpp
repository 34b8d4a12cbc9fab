// Runs that go wrong outside the protocol: a file that cannot be written, a
// camera that falls silent in the middle of a picture, and Ctrl-C.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "tests/support/harness.h"

namespace e2e {
namespace {

const std::string kCountLine = "This Camedia has 1 pages \n";

// A picture that cannot be written: the run ends with status 1, the name
// line and no mark on standard output (marks mean the picture is in place),
// the reason and the program's line; the earlier file under the name keeps
// its contents and nothing else is left in the folder.
TEST(OutputFile, FailedWriteKeepsTheEarlierFile) {
    const struct {
        const char* what;
        int32_t size;
        long sizeLimit;  // -1: none
        bool readOnly;
        bool folder;     // a folder under the picture's name
        const char* reason;
        bool commitFails = false;  // the disk fails the commit (fsync) before the rename
    } cases[] = {
        {"file size limit", 40000, 10000, false, false, "File too large"},
        // Small enough for stdio's buffer: the write passes, the flush fails.
        {"full disk at the flush", 3000, 1000, false, false, "File too large"},
        {"read-only file", 40000, -1, true, false, "Permission denied"},
        {"folder under the name", 40000, -1, false, true, "Is a directory"},
        {"commit fails", 40000, -1, false, false, "Input/output error", true},
    };
    for (const auto& c : cases) {
        OneCard one(Pattern(c.size, 1));
        TempDir work;
        if (c.folder) {
            mkdir((work / "pic00001.jpg").c_str(), 0755);
            WriteFile(work / "pic00001.jpg/inside", "an earlier picture");
        } else {
            WriteFile(work / "pic00001.jpg", "an earlier picture");
        }
        if (c.readOnly) chmod((work / "pic00001.jpg").c_str(), 0444);
        RunOptions options;
        options.card = one.card.dir();
        options.sim = "packet=4096";
        options.workDir = work.path();
        options.trace = false;  // the trace would meet the same limit
        options.fileSizeLimit = c.sizeLimit;
        options.asUnprivileged = c.readOnly;
        if (c.commitFails) {
            // A sanitized program wants its runtime loaded first; the shim
            // comes before it, which is harmless, so say so.
            const char* asan = std::getenv("ASAN_OPTIONS");
            options.environment = {{"LD_PRELOAD", PICDL_FSYNC_FAILS},
                                   {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}};
        }
        RunResult run = RunProgram("picdl115", options);

        ASSERT_FALSE(run.timedOut) << c.what;
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.out, InitLines() + kCountLine + PageStart(1, 1, c.size) + Format(" -> %20s\n", "pic00001.jpg"))
            << c.what;
        EXPECT_EQ(run.err, Dots(c.size, 4096) + "picdl: pic00001.jpg: " + c.reason + "\nCannot write to pic00001.jpg \n")
            << c.what;
        if (c.folder) {
            EXPECT_TRUE(run.files.empty()) << c.what;
            EXPECT_EQ(ReadFile(work / "pic00001.jpg/inside"), "an earlier picture") << c.what;
        } else {
            EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"pic00001.jpg", "an earlier picture"}})) << c.what;
        }
    }
}

// An existing longer file ends up exactly as long as the new picture.
TEST(OutputFile, LongerFileIsReplaced) {
    OneCard one(Pattern(500, 3));
    TempDir work;
    WriteFile(work / "pic00001.jpg", Pattern(5000, 4));
    RunOptions options;
    options.card = one.card.dir();
    options.workDir = work.path();
    RunResult run = RunProgram("picdl115", options);

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"pic00001.jpg", one.card.picture(1)}}));
}

// The longest time, in seconds of machine time, from a byte of the camera to
// the next byte of the PC when the camera sent nothing in between.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

double LongestCameraSilence(const std::string& trace) {
    double lastFromCamera = -1, longest = 0;
    for (const TraceByte& b : TraceBytes(trace, nullptr)) {
        if (!b.toCamera) lastFromCamera = b.time;
        else if (lastFromCamera >= 0) longest = std::max(longest, b.time - lastFromCamera);
    }
    return longest;
}

// The camera stops in the middle of packet 2 and stays deaf for two seconds:
// the read gives up after five seconds without a byte, and the page is
// fetched whole on the next attempt.
class SilentCamera : public ::testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(All, SilentCamera, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(SilentCamera, PageIsFetchedWholeAfterTheTimeOut) {
    const ProgramInfo& p = Info(GetParam());
    OneCard one(Pattern(3000, 5));
    RunOptions options;
    options.card = one.card.dir();
    options.sim = "packet=1000 cut-packet=1:2:300 silence=2000";
    RunResult run = RunProgram(p.name, options);

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, InitLines() + kCountLine + PageStart(1, 1, 3000) + PageOut(1, 1, 3000, "pic00001.jpg"));
    EXPECT_EQ(run.err, Dots(3000, 1000, 2) + "Retry GetAPicture\n" + Dots(3000, 1000) + "\n");
    EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"pic00001.jpg", one.card.picture(1)}}));
    std::string attempt = AttemptWire(p);
    EXPECT_EQ(run.wire(), Join({LinkWire(p), "Q0A A", attempt, PictureWire(p, 1, 0), "F0E A", attempt,
                                PictureWire(p, 1, 3)}));
    // The read time-out, then a second of quiet line before the wake.
    double silence = LongestCameraSilence(run.trace);
    EXPECT_GE(silence, 6.0);
    EXPECT_LT(silence, 7.0);
}

// The camera stalls past the read time-out in the middle of a picture and
// then sends the late packet, and answers every wake byte it heard
// meanwhile. The retry lets the line go quiet first and wakes on a quiet
// line, so the stall costs one retry: both pages come whole.
class StalledCamera : public ::testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(All, StalledCamera, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(StalledCamera, CostsOneRetry) {
    const ProgramInfo& p = Info(GetParam());
    TempDir dir;
    Card card(dir / "card");
    card.add(Pattern(3000, 5), Pattern(64, 9));
    card.add(Pattern(2500, 6), Pattern(64, 8));
    for (const char* stall : {"stall=1:2:6000", "stall=1:2:12000", "stall=1:1:5500"}) {
        RunOptions options;
        options.card = card.dir();
        options.sim = std::string("packet=1000 ") + stall;
        options.args = {"-t", "2"};
        RunResult run = RunProgram(p.name, options);

        ASSERT_FALSE(run.timedOut) << stall;
        EXPECT_EQ(run.status, 0) << stall << run.err;
        EXPECT_EQ(Count(run.err, "Retry GetAPicture\n"), 1u) << stall << run.err;
        EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"pic00001.jpg", card.picture(1)},
                                                                  {"pic00002.jpg", card.picture(2)}}))
            << stall;
    }
}

// A line that babbles for good from the middle of a picture on: garbage
// back to back, or a byte every 200 ms, never quiet for the second a drain
// waits for. Each attempt's wake gives the line up after the read
// time-out, as a camera that does not answer, and the range's ten
// attempts end the run with status 1 and no file.
TEST(BabblingLine, EndsTheRunAfterTenAttempts) {
    for (const char* name : {"picdl115", "picdl19"}) {
        for (const char* babble : {"babble=2000:200", "babble=2000"}) {
            const std::string what = std::string(name) + ", " + babble;
            OneCard one(Pattern(6000, 5));
            RunOptions options;
            options.card = one.card.dir();
            options.sim = std::string("packet=2100 ") + babble;
            options.timeLimitSeconds = 20;  // a few seconds when it passes; a run that never ends fails soon
            RunResult run = RunProgram(name, options);

            ASSERT_FALSE(run.timedOut) << what;
            EXPECT_EQ(run.status, 1) << what;
            EXPECT_TRUE(run.files.empty()) << what;
            EXPECT_EQ(Count(run.err, "Packet Checksum Error \n"), 1u) << what << run.err;
            EXPECT_EQ(Count(run.err, "Camera does not answer \n"), 9u) << what << run.err;
            EXPECT_EQ(Count(run.err, "Retry GetAPicture\n"), 9u) << what << run.err;
            const std::string last = "Cannot get picture \nAbort \n";
            EXPECT_EQ(run.err.substr(run.err.size() - std::min(run.err.size(), last.size())), last) << what;
            // Each attempt costs a drain or two of the read time-out, no more
            // (the first reads its packet to the end at the babble's pace).
            const std::vector<TraceByte> bytes = TraceBytes(run.trace, nullptr);
            ASSERT_FALSE(bytes.empty()) << what;
            double lastSent = 0;
            for (const TraceByte& b : bytes)
                if (b.toCamera) lastSent = b.time;
            EXPECT_LT(lastSent, 200.0) << what;
        }
    }
}

// A camera that a run before this one left at a fast rate (of this program
// or another) does not hear the wake at 19200 bit/s. After each unanswered
// wake byte the next goes out at a fast rate, then at 19200 bit/s again:
// the program's own rate first, then the others from the fastest down. The
// camera found there is told back to 19200 bit/s (S2), and the link is set
// up from its start as on any run. The same run against a camera at 19200
// bit/s has the wire of every run.
TEST(CameraLeftFast, IsFoundAtAnyFastRateAndBroughtBack) {
    const struct {
        const char* program;
        std::vector<uint32_t> search;  // the fast rates the wake tries, in order
    } programs[] = {
        {"picdl115", {115200, 57600, 38400}},
        {"picdl57", {57600, 115200, 38400}},
        {"picdl38", {38400, 115200, 57600}},
        {"picdl19", {115200, 57600, 38400}},
    };
    for (const auto& c : programs) {
        const ProgramInfo& p = Info(c.program);
        OneCard one(Pattern(3000, 4));
        RunOptions options;
        options.card = one.card.dir();
        options.args = {"-t", "1"};
        for (size_t found = 0; found < c.search.size(); ++found) {
            const uint32_t left = c.search[found];
            const std::string what = Format("%s, camera at %u bit/s", c.program, left);
            options.sim = Format("rate=%u", left);
            RunResult run = RunProgram(p.name, options);

            ASSERT_FALSE(run.timedOut) << what;
            EXPECT_EQ(run.status, 0) << what << run.err;
            EXPECT_EQ(run.out, InitLines() + kCountLine + PageOut(1, 1, 3000, "pic00001.jpg")) << what;
            EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"pic00001.jpg", one.card.picture(1)}})) << what;
            // One wake byte at 19200 bit/s and one at a fast rate for each
            // rate tried before the camera's, then the camera's answer.
            std::string wakes;
            std::vector<uint32_t> rates;
            for (size_t i = 0; i <= found; ++i) {
                wakes += "W W ";
                rates.insert(rates.end(), {19200u, c.search[i]});
            }
            EXPECT_EQ(run.wire(), Join({wakes + "S2", LinkWire(p), "Q0A A", AttemptWire(p), PictureWire(p, 1, 2)})) << what;
            ASSERT_GE(run.tokens.size(), rates.size() + 2) << what;
            for (size_t i = 0; i < rates.size(); ++i) EXPECT_EQ(run.tokens[i].rate, rates[i]) << what << ", wake " << i;
            EXPECT_EQ(run.tokens[rates.size()].rate, left) << what << ": S2";
            EXPECT_EQ(run.tokens[rates.size() + 1].rate, 19200u) << what << ": the wake after S2";
        }

        options.sim = "";
        RunResult usual = RunProgram(p.name, options);
        EXPECT_EQ(usual.status, 0) << c.program;
        EXPECT_EQ(usual.wire(), Join({LinkWire(p), "Q0A A", AttemptWire(p), PictureWire(p, 1, 2)})) << c.program;
        EXPECT_EQ(usual.tokens.at(0).rate, 19200u) << c.program;
    }
}

// Ctrl-C in the middle of a picture's packets: status 2, and no file.
class CtrlC : public ::testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Both, CtrlC, ::testing::Values("picdl115", "picdl19"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(CtrlC, DuringATransferEndsWithStatusTwo) {
    OneCard one(Pattern(20000, 6));
    RunOptions options;
    options.card = one.card.dir();
    // Real time, so that the transfer lasts long enough to be interrupted;
    // the trace reaches its file as the packets come in.
    options.clock = "real";
    options.sim = "packet=256";
    options.interruptWhen = [](const std::string& scratchDir) {
        return AcksAfterFetch(ParseTrace(ReadFile(scratchDir + "/trace.txt"), nullptr)) >= 3;
    };
    RunResult run = RunProgram(GetParam(), options);

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.files.empty());
    int acks = AcksAfterFetch(run.tokens);
    EXPECT_GE(acks, 3);
    EXPECT_LT(acks, Packets(20000, 256));
    EXPECT_EQ(run.err, std::string(run.err.size(), '.')) << "only progress dots";
}

}  // namespace
}  // namespace e2e
