// The run loop alone, on a fake host whose clock moves only by its sleeps,
// with fake input sources: late wakes, input that ends a wait, a stream's
// batching, a source that fails and an ending that comes while it waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/host.h"
#include "pc/run_loop.h"
#include "tests/pc/portable_host_base.h"

namespace pc {
namespace {

// Each sleep ends late by what the test asks, early at the line's input when
// it waits for the line, or interrupted by a signal the test raises in it.
class FakeHost : public PortableHostBase, public HostTime {
public:
    struct Sleep {
        Nanos wait;
        WaitHandle lineHandle;
    };
    int64_t steadyNanos() const override { return now_; }
    Wake sleep(Nanos wait, WaitHandle lineHandle, WaitHandle) override {
        sleeps.push_back(Sleep{wait, lineHandle});
        if (signalInSleep) {
            signalInSleep();
            now_ += static_cast<int64_t>(wait / 2);
            return Wake::Interrupted;
        }
        if (lineHandle && inputAt < now_ + static_cast<int64_t>(wait)) {
            now_ = std::max(now_, inputAt);
            return Wake::Input;
        }
        now_ += static_cast<int64_t>(wait + late);
        return Wake::Deadline;
    }
    Nanos since(int64_t start) const { return static_cast<Nanos>(now_ - start); }


    std::vector<Sleep> sleeps;
    Nanos late = 0;
    int64_t inputAt = INT64_MAX;
    std::function<void()> signalInSleep;

private:
    int64_t now_ = 7 * static_cast<int64_t>(kSecond);
};

// Input that is there from the host's inputAt on; polling takes it in as an
// event on the machine's clock, as a device line does.
class FakeSource : public InputSource {
public:
    FakeSource(Clock& clock, FakeHost& host) : clock_(clock), host_(host) {}
    void poll(Nanos waitingSince) override {
        polls.push_back(waitingSince);
        if (failed_.empty() && failAtPoll && --failAtPoll == 0) failed_ = "line: gone";
        if (host_.steadyNanos() < host_.inputAt) return;
        host_.inputAt = INT64_MAX;
        clock_.schedule(clock_.now(), [this] { ++arrived; });
    }
    WaitHandle waitHandle() const override { return failed_.empty() ? WaitHandle(3) : WaitHandle(); }
    const char* failure() const override { return failed_.empty() ? nullptr : failed_.c_str(); }
    Nanos batchAfterInput() const override { return batch; }

    std::vector<Nanos> polls;
    int arrived = 0;
    Nanos batch = 0;
    int failAtPoll = 0;  // fails at this poll, counted from 1; 0: never

private:
    Clock& clock_;
    FakeHost& host_;
    std::string failed_;
};

struct Rig {
    FakeHost host;
    Clock clock{Clock::Mode::Real, &host};
    FakeSource source{clock, host};
    int delivered = 0;
    bool signalled = false;
    RunLoop loop{clock, host,
                 RunLoop::Board{[this] { ++delivered; }, [this] { return signalled; },
                                [this] { return signalled || source.failure() != nullptr; }}};
    Rig() { loop.setLine(&source); }
};

// A host that wakes late runs what fell due meanwhile once, late, delivering
// interrupts after it, and then sleeps only what is left of the wait.
TEST(RunLoopTest, ALateWakeRunsWhatFellDueAndSleepsOnlyTheRest) {
    Rig rig;
    const int64_t start = rig.host.steadyNanos();
    Nanos ranAt = 0;
    rig.clock.schedule(10 * kMilli, [&] { ranAt = rig.clock.now(); });
    rig.host.late = 4 * kMilli;
    rig.loop.waitUntil(20 * kMilli, false, kNever);
    EXPECT_EQ(ranAt, 14 * kMilli);
    EXPECT_GE(rig.delivered, 1);
    ASSERT_EQ(rig.host.sleeps.size(), 2u);
    EXPECT_EQ(rig.host.sleeps[0].wait, 10 * kMilli);
    EXPECT_EQ(rig.host.sleeps[1].wait, 6 * kMilli);
    // A delay does not wake for the line.
    EXPECT_FALSE(rig.host.sleeps[0].lineHandle);
    EXPECT_EQ(rig.host.since(start), 24 * kMilli);
    // Every poll of a delay is outside a wait for input.
    for (Nanos since : rig.source.polls) EXPECT_EQ(since, kNever);
}

// Input ends a wait for it as soon as the host wakes for it, and the source
// hears when the program began waiting. The next wait for input then looks
// again at once, or first sleeps the source's batch without waking for the
// line, as the source says.
TEST(RunLoopTest, InputEndsAWaitAndTheNextLooksAsTheSourceSays) {
    for (Nanos batch : {Nanos{0}, 700 * kMicro}) {
        SCOPED_TRACE(batch);
        Rig rig;
        rig.source.batch = batch;
        rig.host.inputAt = rig.host.steadyNanos() + static_cast<int64_t>(3 * kMilli);
        rig.loop.waitUntil(50 * kMilli, true, 1 * kMilli);
        EXPECT_EQ(rig.source.arrived, 1);
        EXPECT_EQ(rig.clock.now(), 3 * kMilli);
        EXPECT_EQ(rig.source.polls.back(), 1 * kMilli);

        const size_t before = rig.host.sleeps.size();
        rig.loop.waitUntil(50 * kMilli, true, 1 * kMilli);
        ASSERT_GT(rig.host.sleeps.size(), before);
        const FakeHost::Sleep first = rig.host.sleeps[before];
        if (batch == 0) {
            EXPECT_TRUE(first.lineHandle);
        } else {
            EXPECT_FALSE(first.lineHandle);
            EXPECT_EQ(first.wait, batch);
        }
    }
}

// A source found failed ends the wait at once, a delay as well as a wait
// for input, however long it meant to last; a wait for input that a failure
// wakes (a hang-up is input to the host's sleep) ends there too.
TEST(RunLoopTest, ASourceThatFailsEndsTheWait) {
    for (bool forInput : {false, true}) {
        SCOPED_TRACE(forInput);
        Rig rig;
        const int64_t start = rig.host.steadyNanos();
        rig.source.failAtPoll = forInput ? 2 : 1;
        rig.host.inputAt = start + static_cast<int64_t>(5 * kMilli);  // the hang-up
        rig.loop.waitUntil(60 * kSecond, forInput, forInput ? 0 : kNever);
        ASSERT_NE(rig.loop.lineFailure(), nullptr);
        EXPECT_EQ(std::string(rig.loop.lineFailure()), "line: gone");
        EXPECT_FALSE(rig.loop.lineOutside());
        EXPECT_LE(rig.host.since(start), 5 * kMilli);
        EXPECT_EQ(rig.source.polls.size(), forInput ? 2u : 1u);
    }
}

// A signal that comes while the loop sleeps ends the wait: the caller takes
// the Ctrl-C or the ending.
TEST(RunLoopTest, AnEndingWhileItWaitsEndsTheWait) {
    for (bool forInput : {false, true}) {
        SCOPED_TRACE(forInput);
        Rig rig;
        const int64_t start = rig.host.steadyNanos();
        rig.host.signalInSleep = [&] { rig.signalled = true; };
        rig.loop.waitUntil(60 * kSecond, forInput, forInput ? 0 : kNever);
        EXPECT_EQ(rig.host.sleeps.size(), 1u);
        EXPECT_LE(rig.host.since(start), 30 * kSecond);
    }
}

}  // namespace
}  // namespace pc
