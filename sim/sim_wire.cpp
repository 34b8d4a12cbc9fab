#include "sim/sim_wire.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

#include "sim/camera.h"

namespace sim {
namespace {

// Keeps a clock event at the camera's next event time: in virtual time that
// is the one event per character the camera sends, run at the time its last
// bit reaches the UART. A character that completes in the past (a real-time
// machine that woke late) gets an event of its own. The UART traces the
// characters themselves; the wire adds the camera's notes.
class SimWire : public pc::Wire {
public:
    SimWire(pc::Clock& clock, pc::Trace* trace, Card card, Options options)
        : clock_(clock), trace_(trace && trace->enabled() ? trace : nullptr), camera_(std::move(card), std::move(options)) {
        camera_.setOutput([this](uint8_t value, uint32_t rate, uint64_t completion) { deliver(value, rate, completion); });
        if (trace_) camera_.setLog([this](uint64_t t, const std::string& text) { trace_->note(t, "camera: " + text); });
    }
    ~SimWire() override {
        for (const Wakeup& w : wakeups_) clock_.cancel(w.id);
        for (pc::Clock::EventId id : pending_) clock_.cancel(id);
    }

    void connect(pc::WireEnd* uart) override { uart_ = uart; }
    void lineSettings(const pc::LineSettings& settings) override {
        camera_.setPeerRate(settings.bitRate);
    }
    void modemControl(bool, bool) override {}

    void send(uint8_t value, uint32_t senderRate) override {
        camera_.receive(value, senderRate, clock_.now());
        reschedule();
    }

    Camera& camera() { return camera_; }

private:
    void deliver(uint8_t value, uint32_t rate, uint64_t completion) {
        // A character completing now, with none before it still on its way,
        // reaches the UART at once (virtual time always runs the camera at
        // the completion time).
        if (completion == clock_.now() && pending_.empty()) {
            if (uart_) uart_->lineReceive(value, rate);
            return;
        }
        // Otherwise at the completion time even when that has passed (a
        // real-time machine that woke late): the clock then runs the overdue
        // characters one time at a time, in order. They complete in order,
        // so the oldest pending one is always the next delivered.
        pending_.push_back(clock_.schedule(completion, [this, value, rate] {
            pending_.pop_front();
            if (uart_) uart_->lineReceive(value, rate);
        }));
    }

    // A wake-up already on the clock at or before the camera's next event
    // time stays: it looks again when it runs. So a character received costs
    // no cancelling, and a wake-up left behind by an earlier next time only
    // finds nothing due.
    void reschedule() {
        uint64_t next = camera_.nextEventTime();
        if (next == UINT64_MAX) return;
        next = std::max<uint64_t>(next, clock_.now());
        for (const Wakeup& w : wakeups_)
            if (w.at <= next) return;
        pc::Clock::EventId id = clock_.schedule(next, [this, next] {
            std::erase_if(wakeups_, [next](const Wakeup& w) { return w.at == next; });
            camera_.advance(clock_.now());
            reschedule();
        });
        wakeups_.push_back(Wakeup{next, id});
    }

    pc::Clock& clock_;
    pc::Trace* trace_;
    Camera camera_;
    pc::WireEnd* uart_ = nullptr;
    struct Wakeup {
        uint64_t at;
        pc::Clock::EventId id;
    };
    std::vector<Wakeup> wakeups_;  // on the clock, not yet run; at most a few
    std::deque<pc::Clock::EventId> pending_;  // deliveries not yet made, oldest first
};

}  // namespace

std::unique_ptr<pc::Wire> MakeSimWire(pc::Clock& clock, pc::Trace* trace, const std::string& cardDir,
                                      const std::string& options, std::string* error) {
    auto parsed = ParseOptions(options, error);
    if (!parsed) return nullptr;
    auto card = LoadCard(cardDir.empty() ? DefaultCardDir() : cardDir, error);
    if (!card) return nullptr;
    return std::make_unique<SimWire>(clock, trace, std::move(*card), std::move(*parsed));
}

Camera& CameraOf(pc::Wire& wire) { return static_cast<SimWire&>(wire).camera(); }

}  // namespace sim
