#include "sim/sim_wire.h"

#include <algorithm>
#include <deque>
#include <optional>

#include "sim/camera.h"

namespace sim {
namespace {

// Keeps one clock event at the camera's next event time, and one per
// character the camera has sent, at the time its last bit reaches the UART.
// The UART traces the characters themselves; the wire adds the camera's notes.
class SimWire : public pc::Wire {
public:
    SimWire(pc::Clock& clock, pc::Trace* trace, Card card, Options options)
        : clock_(clock), trace_(trace && trace->enabled() ? trace : nullptr), camera_(std::move(card), std::move(options)) {
        camera_.setOutput([this](uint8_t value, uint32_t rate, uint64_t completion) { deliver(value, rate, completion); });
        if (trace_) camera_.setLog([this](uint64_t t, const std::string& text) { trace_->note(t, "camera: " + text); });
    }
    ~SimWire() override {
        if (wakeup_) clock_.cancel(*wakeup_);
        for (pc::Clock::EventId id : pending_) clock_.cancel(id);
    }

    void connect(pc::LineEnd* uart) override { uart_ = uart; }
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

    void reschedule() {
        if (wakeup_) clock_.cancel(*wakeup_);
        wakeup_.reset();
        uint64_t next = camera_.nextEventTime();
        if (next == UINT64_MAX) return;
        wakeup_ = clock_.schedule(std::max<uint64_t>(next, clock_.now()), [this] {
            wakeup_.reset();
            camera_.advance(clock_.now());
            reschedule();
        });
    }

    pc::Clock& clock_;
    pc::Trace* trace_;
    Camera camera_;
    pc::LineEnd* uart_ = nullptr;
    std::optional<pc::Clock::EventId> wakeup_;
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
