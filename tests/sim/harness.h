// Drives a sim::Camera directly, as the PC's end of the line would: each byte
// takes its 10 bit times on the line, and time only moves when the test says.
#ifndef PICDL_TESTS_SIM_HARNESS_H
#define PICDL_TESTS_SIM_HARNESS_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/camera.h"

namespace simtest {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kMs = 1'000'000;

// The program's frames, written out byte for byte.
inline const Bytes kSpeed0 = {0x1B, 0x53, 0x06, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x00, 0x11, 0x00};
inline const Bytes kSpeed2 = {0x1B, 0x53, 0x06, 0x00, 0x00, 0x11, 0x02, 0x00, 0x00, 0x00, 0x13, 0x00};
inline const Bytes kSpeed5 = {0x1B, 0x53, 0x06, 0x00, 0x00, 0x11, 0x05, 0x00, 0x00, 0x00, 0x16, 0x00};
inline const Bytes kQuery0A = {0x1B, 0x43, 0x02, 0x00, 0x01, 0x0A, 0x0B, 0x00};
inline const Bytes kQuery0C = {0x1B, 0x43, 0x02, 0x00, 0x01, 0x0C, 0x0D, 0x00};
inline const Bytes kQuery0D = {0x1B, 0x43, 0x02, 0x00, 0x01, 0x0D, 0x0E, 0x00};
inline const Bytes kQuery10 = {0x1B, 0x43, 0x02, 0x00, 0x01, 0x10, 0x11, 0x00};
inline const Bytes kQuery27 = {0x1B, 0x43, 0x02, 0x00, 0x01, 0x27, 0x28, 0x00};
inline const Bytes kFetch0E = {0x1B, 0x43, 0x02, 0x00, 0x04, 0x0E, 0x12, 0x00};
inline const Bytes kFetch0F = {0x1B, 0x43, 0x02, 0x00, 0x04, 0x0F, 0x13, 0x00};
constexpr uint8_t kWake = 0x00, kAck = 0x06, kNak = 0x15;

// The select frame for a 1-based page: 00 04 then the page as 32 bits,
// checksum the 16-bit sum of the six payload bytes.
inline Bytes Select(uint32_t page) {
    Bytes f = {0x1B, 0x43, 0x06, 0x00, 0x00, 0x04, uint8_t(page), uint8_t(page >> 8), uint8_t(page >> 16),
               uint8_t(page >> 24)};
    uint16_t sum = 0;
    for (int i = 4; i < 10; ++i) sum = uint16_t(sum + f[i]);
    f.push_back(uint8_t(sum));
    f.push_back(uint8_t(sum >> 8));
    return f;
}

struct Char {
    uint8_t value;
    uint32_t rate;
    uint64_t time;
};

// A card of pages whose pictures and thumbnails are counting patterns of the
// given sizes.
inline sim::Card PatternCard(std::vector<std::pair<uint32_t, uint32_t>> sizes) {
    sim::Card card;
    int n = 0;
    for (auto [picture, thumb] : sizes) {
        sim::Page p;
        p.name = "p" + std::to_string(++n) + ".jpg";
        for (uint32_t i = 0; i < picture; ++i) p.picture.push_back(uint8_t(i * 7 + n));
        for (uint32_t i = 0; i < thumb; ++i) p.thumbnail.push_back(uint8_t(i * 3 + n));
        p.hasThumbnail = true;
        card.pages.push_back(std::move(p));
    }
    return card;
}

class Line {
public:
    explicit Line(sim::Card card, const std::string& options = "") : camera_(std::move(card), Parse(options)) {
        camera_.setOutput([this](uint8_t v, uint32_t rate, uint64_t t) { got_.push_back({v, rate, t}); });
    }

    static sim::Options Parse(const std::string& text) {
        std::string error;
        auto o = sim::ParseOptions(text, &error);
        if (!o) throw std::runtime_error(error);
        return *o;
    }

    // Sends bytes back to back at rate, each arriving 10 bit times after the last.
    void send(const Bytes& bytes, uint32_t rate = 0) {
        if (rate == 0) rate = rate_;
        for (uint8_t b : bytes) {
            now_ += (10'000'000'000ull + rate / 2) / rate;
            camera_.receive(b, rate, now_);
        }
    }
    void send(uint8_t b, uint32_t rate = 0) { send(Bytes{b}, rate); }
    void wait(uint64_t ns) {
        now_ += ns;
        camera_.advance(now_);
    }
    // Waits ns, then on until the camera has nothing more on the line, and
    // takes what arrived.
    Bytes take(uint64_t ns = 200 * kMs) {
        wait(ns);
        while (camera_.sending()) wait(camera_.nextEventTime() - now_);
        Bytes out;
        for (auto& c : got_) out.push_back(c.value);
        got_.clear();
        return out;
    }
    // The usual exchange: send, then take the answer.
    Bytes ask(const Bytes& frame, uint64_t ns = 200 * kMs) {
        send(frame);
        return take(ns);
    }
    void wake() {
        send(kWake);
        take();
    }
    // The PC's UART follows the camera to a new rate, as the program does.
    void follow(uint32_t rate) {
        rate_ = rate;
        camera_.setPeerRate(rate);
    }

    sim::Camera& camera() { return camera_; }
    std::vector<Char>& got() { return got_; }
    uint64_t now() const { return now_; }
    uint32_t rate() const { return rate_; }

private:
    sim::Camera camera_;
    std::vector<Char> got_;
    uint64_t now_ = 0;
    uint32_t rate_ = 19200;
};

// The 10-byte reply the camera owes for a value: 03 00 04 00 value32 sum16.
inline Bytes ReplyOf(uint32_t value, uint16_t type = 3, uint16_t length = 4) {
    Bytes r = {uint8_t(type), uint8_t(type >> 8), uint8_t(length), uint8_t(length >> 8),
               uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    uint16_t sum = uint16_t(r[4] + r[5] + r[6] + r[7]);
    r.push_back(uint8_t(sum));
    r.push_back(uint8_t(sum >> 8));
    return r;
}

}  // namespace simtest

#endif
