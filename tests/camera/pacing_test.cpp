// The pauses of the protocol, on the scripted wire's clock: a whole download
// (link set-up, one picture, one thumbnail) with the gap before each byte
// the program writes after an answer, against each program's own pause.
#include <string>
#include <vector>

#include "camera/camera.h"
#include "frontend/frontend.h"
#include "profiles/profile.h"
#include "serial/serial.h"
#include "tests/support/link_fixture.h"

namespace linktest {
namespace {

// Each program's pause, written out here rather than taken from the profile
// under test, so that a wrong value in a profile fails here too.
pc::Nanos PinnedStepPause(const std::string& program) {
    if (program == "picdl115" || program == "picdl57") return 20 * pc::kMilli;
    if (program == "picdl38" || program == "picdl19") return 30 * pc::kMilli;
    ADD_FAILURE() << "no pause written down for " << program;
    return 0;
}
const pc::Nanos kStepPause = PinnedStepPause(PICDL_PROGRAM);
constexpr pc::Nanos kByteWait = 2 * pc::kMilli;
// What a wake byte's gap may hold beyond its pause and the next byte's
// wait: the answer's character time and the polls, never a longer pause.
constexpr pc::Nanos kSlack = 3 * pc::kMilli;

// One answer of the camera and the pauses the program makes, once it has
// the answer, before it writes again. The wake loop pauses between its byte
// and the read of the answer, so its gap is counted from the wake byte.
struct Step {
    std::string to;  // what the answer answers, as the camera's log names it
    int pauses;
    bool fromWakeByte = false;
};

std::string Speed(int16_t speedByte) { return "S" + std::to_string(speedByte); }

// The steps of the download below, in order, from the profile.
std::vector<Step> Expected() {
    const Step wake{"wake", 1, true};
    std::vector<Step> steps = {wake, {"S2", 1}};
    if (Profile.LinkSpeedFrame != NoFrame) steps.insert(steps.end(), {wake, {Speed(Profile.LinkSpeedFrame), 1}});
    steps.push_back({"Q0A", 1});  // page count
    // picdl19's attempt frame: its pause comes before the answer is read.
    if (Profile.RangeAttemptFrame != NoFrame) steps.push_back({Speed(Profile.RangeAttemptFrame), 0});
    steps.insert(steps.end(), {wake,
                               {Speed(Profile.PictureSpeedFrame), 1},
                               {"Q10", 1},  // status
                               {"sel1", 1},
                               {"Q0C", 1},  // size
                               // Packets: each arrives within the pause before its head
                               // is read; the pause after the head, before the payload
                               // and before the checksum follow, and the one before the
                               // next head's read comes ahead of the next packet.
                               {"F0E", 4},
                               {"ack", 4},
                               {Speed(Profile.PictureCloseFrame), 1}});
    if (Profile.ThumbnailRewake) {
        // Around the page count the thumbnail run makes no pause of its own.
        steps.insert(steps.end(), {wake, {"S2", 1}, {"Q10", 1}, {"Q0A", 0}, {"S0", 1}, wake, {"S2", 1}, {"Q10", 1}});
    } else {
        steps.insert(steps.end(), {{"Q10", 1}, {"Q0A", 1}, {"Q10", 2}});
    }
    // The first thumbnail packet follows the fetch frame with no pause before
    // the head's: one pause fewer than a picture's.
    steps.insert(steps.end(), {{"sel1", 1}, {"Q0D", 1}, {"F0F", 3}, {"ack", 4}, {"Q27", 2}, {"S0", 0}});
    return steps;
}

using Pacing = LinkTest;

TEST_F(Pacing, EveryStepKeepsItsPauseAndEveryByteItsWait) {
    camera.countReplies = {SizeReply(1)};
    // Packets short enough to arrive within one pause at any rate.
    camera.packetSize = 2;
    camera.pictures[1] = Picture(4);
    camera.thumbnails[1] = Picture(4, 9);
    InitCamedia(0, 3);
    GetPictureRange(0, 3, 0, EndPageDefault);
    GetAllThumbnails(0, 3);
    sent();

    const std::vector<pc::ScriptWire::Byte>& bytes = wire.sent();
    for (size_t i = 1; i < bytes.size(); ++i)
        EXPECT_GE(bytes[i].at - bytes[i - 1].at, kByteWait) << "byte " << i << " of the program";

    const std::vector<Step> steps = Expected();
    const auto& answers = camera.answers();
    ASSERT_EQ(answers.size(), steps.size());
    pc::Nanos wakeByteAt = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        ASSERT_EQ(answers[i].to, step.to) << "answer " << i;
        // The program's first byte after the answer; the last answer has none.
        size_t next = 0;
        while (next < bytes.size() && bytes[next].at <= answers[i].end) {
            if (bytes[next].value == WakeByte) wakeByteAt = bytes[next].at;
            ++next;
        }
        if (next == bytes.size()) {
            EXPECT_EQ(i + 1, steps.size()) << "nothing written after answer " << i << " to " << step.to;
            continue;
        }
        const pc::Nanos from = step.fromWakeByte ? wakeByteAt : answers[i].end;
        EXPECT_GE(bytes[next].at - from, step.pauses * kStepPause + kByteWait)
            << "answer " << i << " to " << step.to << ": " << step.pauses << " pause(s) and the byte's wait";
        // From a wake byte the camera answers within the pause, so the gap is
        // that pause and no more: a pause too long shows here too.
        if (step.fromWakeByte) {
            EXPECT_LT(bytes[next].at - from, step.pauses * kStepPause + kByteWait + kSlack)
                << "answer " << i << " to " << step.to << ": no more than its pause";
        }
    }
}

}  // namespace
}  // namespace linktest
