/*
 * Plays the camera's side of a serial link inside the test process and gives link tests a scratch
 * directory to run in. Each byte sent on the wire reaches the scripted camera through a callback,
 * is gathered into a command frame or handled alone, and is logged under a short name before any
 * answer goes out. Answers come from queued overrides first and otherwise from the stored pictures
 * and thumbnails. Data transfers move on one packet per acknowledgement. The fixture connects the
 * wire before opening the port, and tests compare the log and console text afterwards.
 */
#include "tests/support/link_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "camera/camera.h"
#include "serial/serial.h"

namespace linktest {

namespace {

constexpr uint8_t kEsc = 0x1B, kWake = 0x00, kAck = 0x06, kNak = 0x15;

// Adds bytes from up to but not including to, wrapping at 65536: 300 bytes of FF add up to 76500
// and give 10964.
uint16_t Sum(const Bytes& bytes, size_t from, size_t to) {
    uint16_t sum = 0;
    for (size_t i = from; i < to; ++i) sum = static_cast<uint16_t>(sum + bytes[i]);
    return sum;
}

// A command frame of kind and payload, checksummed.
Bytes Frame(uint8_t kind, const Bytes& payload) {
    // The length's high byte is fixed at 0, so a payload may have at most 255 bytes. The checksum
    // covers the payload alone, low byte first: kind 'C' with 01 0A becomes 1B 43 02 00 01 0A 0B
    // 00.
    Bytes frame = {kEsc, kind, static_cast<uint8_t>(payload.size()), 0};
    frame.insert(frame.end(), payload.begin(), payload.end());
    uint16_t sum = Sum(payload, 0, payload.size());
    frame.push_back(static_cast<uint8_t>(sum));
    frame.push_back(static_cast<uint8_t>(sum >> 8));
    return frame;
}

uint32_t Word32(const Bytes& bytes, size_t at) {
    // Low byte first. The top byte is widened to unsigned before the shift, since a value of 80 or
    // more would otherwise reach the sign bit of an int.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

// A given checksum replaces the computed one, which lets a test send a packet whose sum does not
// match.
Bytes Packet(const Bytes& payload, std::optional<uint16_t> checksum) {
    uint16_t sum = checksum ? *checksum : Sum(payload, 0, payload.size());
    Bytes packet = {2, 0, static_cast<uint8_t>(payload.size()), static_cast<uint8_t>(payload.size() >> 8)};
    packet.insert(packet.end(), payload.begin(), payload.end());
    packet.push_back(static_cast<uint8_t>(sum));
    packet.push_back(static_cast<uint8_t>(sum >> 8));
    return packet;
}

Bytes SizeReply(uint32_t value) {
    Bytes payload = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                     static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    Bytes reply = Packet(payload);
    // The checksum leaves out the header, so changing the type byte afterwards keeps it valid. A
    // size of 1000 gives 03 00 04 00 E8 03 00 00 EB 00.
    reply[0] = 3;
    return reply;
}

// The last packet carries the rest: 1000 bytes at size 512 give 512 and 488. Empty data gives no
// packets, and size must be above zero for the loop to advance.
std::vector<Bytes> Packets(const Bytes& data, uint32_t size) {
    std::vector<Bytes> packets;
    for (size_t at = 0; at < data.size(); at += size) {
        size_t end = std::min(data.size(), at + size);
        packets.push_back(Packet(Bytes(data.begin() + at, data.begin() + end)));
    }
    return packets;
}

Bytes Picture(size_t length, uint8_t seed) {
    Bytes data(length);
    for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(seed + i * 7);
    return data;
}

ScriptedCamera::ScriptedCamera(pc::ScriptWire& wire) : wire_(wire) {
    // The callback holds this object's address, so the camera must stay in place while the wire
    // can still send.
    wire_.onSend = [this](const pc::ScriptWire::Byte& b) { byte(b.value); };
}

std::string ScriptedCamera::log() const {
    std::string text;
    for (const std::string& entry : log_) text += (text.empty() ? "" : " ") + entry;
    return text;
}

void ScriptedCamera::startTransfer(std::vector<Bytes> packets) {
    packets_.assign(packets.begin(), packets.end());
    sendNext();
}

void ScriptedCamera::sendNext() {
    // Cleared first, so that the acknowledgement of the last packet ends the transfer and later
    // ones send nothing.
    awaitingAck_ = false;
    if (packets_.empty()) return;
    reply(packets_.front());
    packets_.pop_front();
    awaitingAck_ = true;
}

void ScriptedCamera::reply(const Bytes& bytes) {
    // The answer is filed under the newest log entry, so callers must log a command before
    // replying to it.
    answers_.push_back({log_.empty() ? "" : log_.back(), wire_.reply(bytes)});
}

void ScriptedCamera::byte(uint8_t value) {
    if (onByte) onByte(value);
    // Within a frame, 00, 06 and 1B are plain content, not wake, acknowledgement or a new start.
    if (!frame_.empty()) {
        frame_.push_back(value);
        // The length is known once four bytes are in; header and checksum add six, so a two-byte
        // payload completes at eight.
        if (frame_.size() >= 4 && frame_.size() == 6u + (frame_[2] | frame_[3] << 8)) {
            Bytes done;
            // Emptied before the frame is handled, so the next byte is read as the start of
            // something new.
            done.swap(frame_);
            frame(done);
        }
        return;
    }
    if (value == kEsc) {
        frame_.push_back(value);
    } else if (value == kWake) {
        log_.push_back("wake");
        uint8_t answer = kNak;
        if (!wakeAnswers.empty()) {
            answer = wakeAnswers.front();
            wakeAnswers.pop_front();
        }
        reply({answer});
    } else if (value == kAck) {
        log_.push_back("ack");
        if (awaitingAck_) sendNext();
    } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "?%02x", value);
        log_.push_back(hex);
    }
}

std::string ScriptedCamera::name(const Bytes& frame) const {
    // Whole frames are compared, checksum included, so a damaged command falls through to the "?"
    // form with its bytes in hex.
    for (uint8_t speed = 0; speed <= 5; ++speed)
        if (frame == Frame('S', {0x00, 0x11, speed, 0, 0, 0})) return "S" + std::to_string(speed);
    const struct {
        uint8_t command, item;
        const char* name;
    } shorts[] = {{1, 0x0A, "Q0A"}, {1, 0x0C, "Q0C"}, {1, 0x0D, "Q0D"}, {1, 0x10, "Q10"},
                  {1, 0x27, "Q27"}, {4, 0x0E, "F0E"}, {4, 0x0F, "F0F"}};
    for (const auto& s : shorts)
        if (frame == Frame('C', {s.command, s.item})) return s.name;
    // The size test must come first, as the payload range relies on it. Payload 00 04 03 00 00 00
    // is named "sel3".
    if (frame.size() == 12 && frame == Frame('C', Bytes(frame.begin() + 4, frame.begin() + 10)) &&
        frame[4] == 0x00 && frame[5] == 0x04)
        return "sel" + std::to_string(Word32(frame, 6));
    std::string text = "?";
    for (uint8_t b : frame) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", b);
        text += hex;
    }
    return text;
}

void ScriptedCamera::frame(const Bytes& frame) {
    // A new command ends whatever transfer was left unacknowledged.
    packets_.clear();
    awaitingAck_ = false;
    // A name starting with "?" matches no branch below, so such a frame is logged but gets no
    // answer.
    const std::string n = name(frame);
    log_.push_back(n);
    if (n[0] == 'S') {
        reply({frameAnswer});
    } else if (n.rfind("sel", 0) == 0) {
        selected_ = Word32(frame, 6);
        reply({frameAnswer});
    } else if (n == "Q0A") {
        reply(countReplies.front());
        // The last count stays queued and answers every later query; the queue must therefore
        // start with at least one entry.
        if (countReplies.size() > 1) countReplies.pop_front();
    } else if (n == "Q0C" || n == "Q0D") {
        // Picture and thumbnail size queries draw on the same queue for the selected page, one
        // entry each.
        std::deque<Bytes>& overrides = sizeReplies[selected_];
        if (!overrides.empty()) {
            reply(overrides.front());
            overrides.pop_front();
        } else {
            reply(SizeReply(static_cast<uint32_t>((n == "Q0C" ? pictures : thumbnails)[selected_].size())));
        }
    } else if (n == "Q10" || n == "Q27") {
        reply(status);
    } else if (n == "F0E" || n == "F0F") {
        fetch(n == "F0F");
    }
}

void ScriptedCamera::fetch(bool thumbnail) {
    std::deque<std::vector<Bytes>>& overrides = transfers[selected_];
    if (!overrides.empty()) {
        std::vector<Bytes> packets = overrides.front();
        overrides.pop_front();
        startTransfer(packets);
        return;
    }
    startTransfer(Packets((thumbnail ? thumbnails : pictures)[selected_], packetSize));
}

std::optional<pc::ProgramEnd> Ends(const std::function<void()>& run) {
    try {
        run();
    } catch (const pc::ProgramEnd& end) {
        // Other exceptions pass through to the test; a normal return gives nullopt.
        return end;
    }
    return std::nullopt;
}

std::optional<Bytes> ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    // A file that cannot be opened gives nullopt, while an empty one gives empty bytes.
    if (!in) return std::nullopt;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& name, const Bytes& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void LinkTest::SetUp() {
    machine.connect(wire);
    previousDir_ = std::filesystem::current_path();
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/picdl-link-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ASSERT_EQ(SerialOpen(1), 0);
    LineOutOfStep = false;  // as at the start of a run: no exchange broke off yet
}

void LinkTest::TearDown() {
    SerialClose(0);
    // Leaves the scratch directory before it is deleted, so the next test starts from a directory
    // that exists.
    ASSERT_EQ(chdir(previousDir_.c_str()), 0);
    std::filesystem::remove_all(dir_);
}

std::string LinkTest::out() {
    machine.console().flush();
    return machine.console().out();
}

std::string LinkTest::err() { return machine.console().err(); }

void LinkTest::clearConsole() {
    machine.console().flush();
    machine.console().clearCaptured();
}

std::string LinkTest::sent() {
    machine.delay(2);
    return camera.log();
}

bool LinkTest::portOpen() const { return SerialDriver.ring != nullptr; }

}  // namespace linktest
