/*
 * Plays the camera's end of the serial line: incoming bytes are sorted into acknowledgements, wake
 * bytes and frames, and what they call for is queued and leaves one character at a time. Time
 * moves only through the times callers pass in, and receive() runs advance() first, so that
 * whatever fell due earlier takes effect before the new byte is judged. A change that depends on a
 * byte having left, such as a new rate, sleep, silence or the wait for an ACK, travels with that
 * byte in the queue and is applied by advance(). Faults asked for in the options are built into
 * the replies and packets as these are made.
 */
#include "sim/camera.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace sim {
namespace {

// Also the ceiling of SaturatingAdd, so a deadline pushed out too far stays in the future.
constexpr uint64_t kNever = UINT64_MAX;
// One millisecond in nanoseconds: options give times in milliseconds, the clock here runs in
// nanoseconds.
constexpr uint64_t kMs = 1'000'000;
constexpr size_t kHeadBytes = 4;       // lead-in, kind, payload length
constexpr size_t kLongestPayload = 16;  // longer announced payloads are refused at once

// 10 bit times (start, 8 data, stop) at rate, rounded to the nanosecond.
uint64_t CharacterTime(uint32_t rate) { return (10'000'000'000ull + rate / 2) / rate; }

// Compares b with the room left above a, so the test itself cannot overflow. A sum too large stops
// at kNever instead of wrapping round to an early time.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return b > kNever - a ? kNever : a + b; }

// Keeps the low 16 bits of the sum: 300 bytes of FF add up to 76500 and give 2AD4.
uint16_t Sum16(const uint8_t* bytes, size_t n) {
    uint16_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum = static_cast<uint16_t>(sum + bytes[i]);
    return sum;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char b[4];
    for (uint8_t v : bytes) {
        // A space, two digits and the terminating zero fill b exactly; only the first byte goes
        // without the space.
        std::snprintf(b, sizeof b, out.empty() ? "%02x" : " %02x", v);
        out += b;
    }
    return out;
}

// Text is cut at 159 characters. A std::string has to be passed as its c_str(), since the
// arguments go straight to snprintf.
std::string Format(const char* format, auto... args) {
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// Rate the camera runs at after a speed frame carrying code; 0 if unknown.
uint32_t RateOfCode(uint8_t code) {
    switch (code) {
        case 0: return 19200;  // back to the power-on rate, asleep
        case 2: return 19200;
        case 3: return 38400;
        case 4: return 57600;
        case 5: return 115200;
        // Code 1 ends up here too. speed() reads the 0 as a refusal.
        default: return 0;
    }
}

}  // namespace

// The flag lists are sized from options_, not from the parameter, which has been moved from by
// then. This relies on options_ being declared ahead of them in the class.
Camera::Camera(Card card, Options options)
    : card_(std::move(card)),
      options_(std::move(options)),
      checksumFired_(options_.checksum.size()),
      cutFired_(options_.cut.size()),
      cutPacketFired_(options_.cutPacket.size()),
      packetTypeFired_(options_.packetType.size()),
      packetLengthFired_(options_.packetLength.size()),
      stallFired_(options_.stall.size()),
      lateFired_(options_.late.size()) {
    if (options_.startRate != 0) rate_ = options_.startRate;
    deafUntil_ = options_.offMs * kMs;
    // Has to follow the line that sets deafUntil_, because babble() raises it to kNever.
    if (options_.babble && options_.babble->after == 0) babble(0);
}

uint32_t Camera::pageCount() const {
    return options_.pages ? *options_.pages : static_cast<uint32_t>(card_.pages.size());
}

// With a page count given in the options, the card's pages repeat.
const Page* Camera::page(uint32_t number) const {
    // Pages count from 1, and 0 stands for no selection. The test for an empty card also keeps the
    // modulo below from dividing by zero.
    if (number == 0 || number > pageCount() || card_.pages.empty()) return nullptr;
    // With 3 pages on the card and a count of 5, page 4 gives index 3 % 3 = 0, the first page
    // again.
    return &card_.pages[(number - 1) % card_.pages.size()];
}

void Camera::note(uint64_t t, const std::string& text) {
    if (log_) log_(t, text);
}

// record_ gets the bare text without its time; only the log line carries the time and the prefix.
void Camera::refuse(uint64_t t, const std::string& text) {
    record_.push_back(text);
    note(t, "refused: " + text);
}

std::string Camera::transferName() const {
    return Format("%s %" PRIu32, transfer_.thumbnail ? "thumb" : "pic", transfer_.page);
}

void Camera::receive(uint8_t value, uint32_t senderRate, uint64_t t) {
    // A rate change or an ACK deadline due at or before t must be settled before this byte is
    // compared with rate_ or matched to a packet.
    advance(t);
    // The end of the silence is exclusive: with offMs at 500 and no other silence, a byte at
    // 499,999,999 ns is dropped and one at 500,000,000 ns is heard.
    if (t < deafUntil_) {
        note(t, Format("silent: ignored %02x", value));
        return;
    }
    // The restart is carried out by the first byte heard after the silence. Until then rate(),
    // awake() and selectedPage() still report the state from before it.
    if (restartPending_) {
        restartPending_ = false;
        rate_ = wire::kPowerOnRate;
        awake_ = false;
        selected_ = 0;
        replyAwaitingAck_ = false;
        frame_.clear();
        endTransfer();
        note(t, "switched off and on: asleep at 19200 bit/s");
    }
    // A byte at the wrong rate is lost together with any frame it falls into, and no NAK is sent.
    // A packet waiting for its ACK goes on waiting until its deadline.
    if (senderRate != rate_) {
        refuse(t, Format("garbled character: sent at %" PRIu32 " bit/s, camera at %" PRIu32 " bit/s",
                         senderRate, rate_));
        if (!frame_.empty()) {
            refuse(t, "frame broken by a garbled character: " + Hex(frame_));
            frame_.clear();
        }
        return;
    }
    // Comes before the tests for ACK and wake, since 06 and 00 are ordinary data inside a frame.
    if (!frame_.empty()) {
        frameByte(value, t);
        return;
    }
    if (value == wire::kAck && awake_) {
        if (transfer_.awaitingAck) {
            transfer_.awaitingAck = false;
            transfer_.ackDeadline = kNever;
            // Here next is still the number of the packet just acknowledged: of 3 packets, the ACK
            // to packet 3 ends the transfer. A packets value of 0 marks a transfer without a last
            // packet.
            if (transfer_.packets != 0 && transfer_.next == transfer_.packets) {
                note(t, transferName() + " sent");
                endTransfer();
            } else {
                ++transfer_.next;
                sendPacket(t + kNextPacketLatency);
            }
        } else if (replyAwaitingAck_) {
            replyAwaitingAck_ = false;
        } else {
            refuse(t, "ACK with nothing to acknowledge");
        }
        return;
    }
    // Any byte other than an ACK gives up the transfer but is still handled below, so an ESC here
    // also opens a new frame.
    if (transfer_.awaitingAck) {
        refuse(t, Format("packet %" PRIu32 " of %s not acknowledged", transfer_.next, transferName().c_str()));
        endTransfer();
    }
    // An ACK to a reply is optional: if another byte comes instead, the wait lapses without an
    // entry in the record.
    replyAwaitingAck_ = false;
    if (value == wire::kEsc) {
        frame_.assign(1, value);
        frameLength_ = 0;
    } else if (value == wire::kWake) {
        uint8_t answer = wire::kNak;
        // Junk bytes take the place of the first NAKs, one for each wake byte. With two of them,
        // neither being a NAK, a sleeping camera wakes at the third wake byte, because only a NAK
        // answer sets awake_.
        if (junkSent_ < options_.junk.size()) answer = options_.junk[junkSent_++];
        if (!awake_ && answer == wire::kNak) note(t, "woken");
        if (answer == wire::kNak) awake_ = true;
        queue({answer, t + kWakeLatency});
    } else if (!awake_) {
        refuse(t, Format("byte %02x before wake", value));
    } else {
        refuse(t, Format("unexpected byte %02x", value));
    }
}

// Collects a frame whose ESC is already in frame_. The kind is checked at byte 2 and the length at
// byte 4, after which frameLength_ tells when the frame is complete.
void Camera::frameByte(uint8_t value, uint64_t t) {
    frame_.push_back(value);
    if (frame_.size() == 2 && value != wire::kKindSpeed && value != wire::kKindCommand) {
        refuse(t, "frame of unknown kind: " + Hex(frame_));
        frame_.clear();
    } else if (frame_.size() == kHeadBytes) {
        size_t length = frame_[2] | frame_[3] << 8;
        // Dropped without a NAK; the rest of the frame's bytes then reach receive() as bytes
        // outside a frame.
        if (length > kLongestPayload) {
            refuse(t, "frame with a payload length of " + std::to_string(length) + ": " + Hex(frame_));
            frame_.clear();
            return;
        }
        // The 2 is the checksum. A head of 1B 43 02 00 announces 2 payload bytes, so the frame is
        // 4 + 2 + 2 = 8 bytes long.
        frameLength_ = kHeadBytes + length + 2;
    } else if (frame_.size() > kHeadBytes && frame_.size() == frameLength_) {
        frameDone(t);
        frame_.clear();
    }
}

void Camera::frameDone(uint64_t t) {
    const size_t n = frameLength_ - kHeadBytes - 2;
    const uint8_t* payload = frame_.data() + kHeadBytes;
    // Only the payload is summed, and the sum is carried low byte first: payload 01 0A is followed
    // by 0B 00.
    uint16_t sum = Sum16(payload, n);
    uint16_t carried = frame_[kHeadBytes + n] | frame_[kHeadBytes + n + 1] << 8;
    // The test of n stands ahead of the payload reads, so a shorter payload is never read at
    // positions 0 to 5.
    const bool speed0 = frame_[1] == wire::kKindSpeed && n == 6 && sum == carried && payload[0] == 0 &&
                        payload[1] == wire::kSpeedSelector && payload[2] == 0 && !payload[3] && !payload[4] &&
                        !payload[5];
    // Asleep, the camera still takes speed 0, which only puts it where it
    // already is; every other frame wants it woken first.
    if (!awake_ && !speed0) {
        // Asleep, the camera stays quiet; the refusals further down answer with a NAK.
        refuse(t, "frame before wake: " + Hex(frame_));
        return;
    }
    if (sum != carried) {
        refuse(t, Format("frame checksum %04x, payload sums to %04x: ", carried, sum) + Hex(frame_));
        queue({wire::kNak, t + kAnswerLatency});
        return;
    }
    std::vector<uint8_t> p(payload, payload + n);
    const bool speedFrame = frame_[1] == wire::kKindSpeed;
    // Byte 2 is the speed code: payload 00 11 05 00 00 00 asks for code 5, 115200 bit/s.
    if (speedFrame && n == 6 && p[0] == 0 && p[1] == wire::kSpeedSelector && !p[3] && !p[4] && !p[5]) {
        speed(p[2], t);
    } else if (!speedFrame && (n == 2 || n == 6)) {
        command(p, t);
    } else {
        refuse(t, "malformed frame: " + Hex(frame_));
        queue({wire::kNak, t + kAnswerLatency});
    }
}

void Camera::speed(uint8_t code, uint64_t t) {
    uint32_t rate = RateOfCode(code);
    if (rate == 0) {
        refuse(t, Format("speed code %u not supported", code));
        queue({wire::kNak, t + kAnswerLatency});
        return;
    }
    note(t, Format("speed %u: %" PRIu32 " bit/s after the answer%s", code, rate, code == 0 ? ", then asleep" : ""));
    Out answer{wire::kAnswer, t + kAnswerLatency};
    // The answer itself still leaves at the old rate. advance() switches the rate, and for code 0
    // puts the camera to sleep, once this byte has left.
    answer.rateAfter = rate;
    answer.sleepAfter = code == 0;
    queue(answer);
}

// Expects 2 or 6 payload bytes, as frameDone() ensures; p[0] and p[1] are read without a further
// check.
void Camera::command(const std::vector<uint8_t>& p, uint64_t t) {
    auto refuseWithNak = [&](const std::string& why) {
        refuse(t, why);
        queue({wire::kNak, t + kAnswerLatency});
    };
    if (p.size() == 6) {
        if (p[0] != wire::kCommandSelect || p[1] != wire::kSelectItem) return refuseWithNak("unknown command: " + Hex(p));
        // Low byte first: 00 04 02 01 00 00 selects page 258. The cast keeps the top byte from
        // being shifted into the sign bit of an int.
        uint32_t number = p[2] | p[3] << 8 | p[4] << 16 | static_cast<uint32_t>(p[5]) << 24;
        if (!page(number)) {
            // A failed select also drops the earlier selection, so a fetch after it is refused.
            selected_ = 0;
            return refuseWithNak(Format("select page %" PRIu32 " out of range 1 to %" PRIu32, number, pageCount()));
        }
        selected_ = number;
        note(t, Format("select page %" PRIu32, number));
        queue({wire::kAnswer, t + kAnswerLatency});
        return;
    }
    const uint8_t item = p[1];
    if (p[0] == wire::kCommandQuery) {
        // Null when no page is selected; only the two size queries need one.
        const Page* selected = page(selected_);
        switch (item) {
            case wire::kItemPageCount: return sendReply(Reply::Count, pageCount(), t);
            case wire::kItemStatus10: return sendReply(Reply::Status10, wire::kStatus10, t);
            case wire::kItemStatus27: return sendReply(Reply::Status27, wire::kStatus27, t);
            case wire::kItemPictureSize:
            case wire::kItemThumbSize:
                if (!selected) return refuseWithNak(Format("size query %02x with no page selected", item));
                if (item == wire::kItemPictureSize) return sendReply(Reply::Size, selected->size(false), t);
                return sendReply(Reply::ThumbSize, selected->size(true), t);
            default: return refuseWithNak(Format("unknown query %02x", item));
        }
    }
    if (p[0] == wire::kCommandFetch && (item == wire::kItemPicture || item == wire::kItemThumbnail)) {
        // startTransfer() uses the page without checking it again, so this test must stay ahead of
        // it.
        if (!page(selected_)) return refuseWithNak(Format("fetch %02x with no page selected", item));
        return startTransfer(item == wire::kItemThumbnail, t);
    }
    refuseWithNak("unknown command: " + Hex(p));
}

// Returns how many bytes of the reply to send, with full meaning no cut. With shortCount at 2, the
// first two count replies are shortened and leave any cut entry for them unused; from the third
// on, the cut entries apply, one per reply.
uint32_t Camera::cutBytes(Reply reply, uint32_t full) {
    if (reply == Reply::Count && countReplies_++ < options_.shortCount) return options_.shortCountBytes;
    for (size_t i = 0; i < options_.cut.size(); ++i) {
        if (options_.cut[i].reply == reply && !cutFired_[i]) {
            cutFired_[i] = true;
            return options_.cut[i].bytes;
        }
    }
    return full;
}

// Builds a 10-byte reply of type, length, value and checksum, low bytes first: a value of 300
// gives 03 00 04 00 2C 01 00 00 2D 00.
void Camera::sendReply(Reply reply, uint32_t value, uint64_t t) {
    // Overrides from the options apply to every reply of their kind, and the last match wins. The
    // checksum covers only the value, so it still fits after an override.
    uint16_t type = wire::kPacketLast, length = 4;
    for (const auto& f : options_.typeWord)
        if (f.reply == reply) type = f.value;
    for (const auto& f : options_.lengthWord)
        if (f.reply == reply) length = f.value;
    std::vector<uint8_t> bytes = {
        static_cast<uint8_t>(type),         static_cast<uint8_t>(type >> 8),
        static_cast<uint8_t>(length),       static_cast<uint8_t>(length >> 8),
        static_cast<uint8_t>(value),        static_cast<uint8_t>(value >> 8),
        static_cast<uint8_t>(value >> 16),  static_cast<uint8_t>(value >> 24),
    };
    uint16_t sum = Sum16(bytes.data() + 4, 4);
    bytes.push_back(static_cast<uint8_t>(sum));
    bytes.push_back(static_cast<uint8_t>(sum >> 8));

    // There is no break, so entries naming the same reply fire together and their delays add up:
    // 100 and 200 ms make it 300 ms late.
    for (size_t i = 0; i < options_.late.size(); ++i) {
        if (options_.late[i].reply == reply && !lateFired_[i]) {
            lateFired_[i] = true;
            note(t, Format("reply %s is %" PRIu64 " ms late", ReplyName(reply), options_.late[i].ms));
            t = SaturatingAdd(t, options_.late[i].ms * kMs);
        }
    }
    uint32_t keep = cutBytes(reply, static_cast<uint32_t>(bytes.size()));
    note(t, Format("reply %s = %" PRIu32, ReplyName(reply), value) +
                (keep < bytes.size() ? Format(", cut to %" PRIu32 " bytes", keep) : ""));
    replyAwaitingAck_ = true;
    // With no byte left to carry endsCut, the silence has to begin here. Otherwise it begins when
    // the last byte kept has left the line.
    if (keep == 0) {
        fallSilent(t);
        return;
    }
    for (uint32_t i = 0; i < keep && i < bytes.size(); ++i) {
        Out out{bytes[i], t + kAnswerLatency};
        out.endsCut = keep < bytes.size() && i + 1 == keep;
        queue(out);
    }
}

void Camera::startTransfer(bool thumbnail, uint64_t t) {
    const Page* p = page(selected_);
    // A file that went away since the card was read is refused at its fetch.
    std::string error;
    // Asks for 0 bytes, so a page on file is only opened here; its data is read packet by packet
    // in sendPacket().
    if (!card_.read(*p, thumbnail, 0, 0, &sending_, &error)) {
        refuse(t, error);
        queue({wire::kNak, t + kAnswerLatency});
        return;
    }
    transfer_ = Transfer{};
    transfer_.active = true;
    transfer_.thumbnail = thumbnail;
    // Kept apart from selected_, so a later select does not change which page the remaining
    // packets come from.
    transfer_.page = selected_;
    transfer_.size = p->size(thumbnail);
    // This goes into the record, but the transfer still runs.
    if (thumbnail && !p->hasThumbnail) refuse(t, Format("page %" PRIu32 " has no thumbnail", selected_));
    // The packet count is rounded up: 1000 bytes in packets of 512 give (1000 + 511) / 512 = 2. An
    // empty picture still gets one packet.
    const uint32_t size = transfer_.size;
    // A payload size of 0 makes every packet empty: the transfer never fills.
    transfer_.packets = options_.packet == 0 ? 0 : std::max<uint32_t>(1, (size + options_.packet - 1) / options_.packet);
    transfer_.next = 1;
    note(t, "fetch " + transferName());
    // The extra delay applies to the first packet only; later ones follow their ACK after
    // kNextPacketLatency.
    sendPacket(t + kPacketLatency + options_.delayMs * kMs);
}

// Makes packet transfer_.next and queues it to start no earlier than at. The same number stays in
// next until the ACK arrives.
void Camera::sendPacket(uint64_t at) {
    const uint32_t k = transfer_.next;
    const uint32_t size = transfer_.size;
    const uint64_t offset = static_cast<uint64_t>(k - 1) * options_.packet;
    // For 1000 bytes in packets of 512, packet 2 starts at offset 512 and carries 488. The
    // comparison with size keeps the unsigned subtraction from wrapping.
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(options_.packet, offset < size ? size - offset : 0));
    uint8_t type = k == transfer_.packets ? wire::kPacketLast : wire::kPacketMore;

    auto names = [&](const PacketRef& r) {
        return r.thumbnail == transfer_.thumbnail && r.page == transfer_.page && r.packet == k;
    };
    // A lying head fires once; the payload follows the announced length,
    // taken from the data on and padded with zeros past its end.
    auto headFault = [&](const std::vector<PacketHeadFault>& faults, std::vector<bool>& fired) {
        // Returns at the first entry not yet used, so two entries for one packet take effect on
        // two successive sendings of it.
        for (size_t i = 0; i < faults.size(); ++i) {
            if (names(faults[i].at) && !fired[i]) {
                fired[i] = true;
                return std::optional<uint32_t>(faults[i].value);
            }
        }
        return std::optional<uint32_t>();
    };
    for (size_t i = 0; i < options_.stall.size(); ++i) {
        if (names(options_.stall[i].at) && !stallFired_[i]) {
            stallFired_[i] = true;
            note(at, Format("packet %" PRIu32 " of %s stalls for %" PRIu64 " ms", k, transferName().c_str(),
                            options_.stall[i].ms));
            at = SaturatingAdd(at, options_.stall[i].ms * kMs);
        }
    }
    if (auto t = headFault(options_.packetType, packetTypeFired_)) type = static_cast<uint8_t>(*t);
    // Set before the read, so the checksum fits the announced length. With 488 bytes left and 600
    // announced, 112 zeros follow the data. The offset of the next packet does not move.
    if (auto length = headFault(options_.packetLength, packetLengthFired_)) n = *length;

    std::string error;
    if (!card_.read(*page(transfer_.page), transfer_.thumbnail, offset, n, &sending_, &error)) {
        // The camera falls silent; the program's read times out.
        refuse(at, error);
        endTransfer();
        return;
    }
    std::vector<uint8_t> bytes = {type, 0x00, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
    bytes.insert(bytes.end(), sending_.begin(), sending_.end());
    bytes.resize(4 + static_cast<size_t>(n));  // past the data's end, zeros
    uint16_t sum = Sum16(bytes.data() + 4, n);
    for (size_t i = 0; i < options_.checksum.size(); ++i) {
        if (names(options_.checksum[i].at) && (options_.checksum[i].always || !checksumFired_[i])) {
            checksumFired_[i] = true;
            // Adding 1 makes the sum wrong for any payload, even where FFFF wraps to 0000.
            sum = static_cast<uint16_t>(sum + 1);
        }
    }
    bytes.push_back(static_cast<uint8_t>(sum));
    bytes.push_back(static_cast<uint8_t>(sum >> 8));

    size_t keep = bytes.size();
    for (size_t i = 0; i < options_.cutPacket.size(); ++i) {
        if (names(options_.cutPacket[i].at) && !cutPacketFired_[i]) {
            cutPacketFired_[i] = true;
            // If several entries name this packet, the shortest cut wins and all of them are used
            // up.
            keep = std::min<size_t>(keep, options_.cutPacket[i].bytes);
        }
    }
    if (keep < bytes.size()) {
        // The camera gives the transfer up after the cut: no acknowledgement is awaited.
        note(at, Format("packet %" PRIu32 " of %s cut to %zu bytes", k, transferName().c_str(), keep));
        // Has to come after the note, which takes its name from transfer_, and the silence for a
        // cut to nothing starts at once.
        endTransfer();
        if (keep == 0) fallSilent(at);
        for (size_t i = 0; i < keep; ++i) {
            Out out{bytes[i], at};
            out.endsCut = i + 1 == keep;
            queue(out);
        }
        return;
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        Out out{bytes[i], at};
        // The wait for the ACK starts when this last byte has left the line, not when the packet
        // is queued.
        out.endsPacket = i + 1 == bytes.size();
        queue(out);
    }
}

// Leaves bytes already in txQueue_ alone; they still go out.
void Camera::endTransfer() { transfer_ = Transfer{}; }

void Camera::fallSilent(uint64_t t) {
    deafUntil_ = SaturatingAdd(t, options_.silenceMs * kMs);
    // Only marks the restart; receive() performs it when the silence is over.
    restartPending_ = options_.restart;
}

// Garbage for good: what was queued goes, and the camera hears no more. The
// bytes run 80 to FF, so that none reads as a NAK or a packet type.
void Camera::babble(uint64_t t) {
    // The first call clears the line for the babble. After that advance() calls again for each
    // byte sent, and each call adds one more.
    if (!babbling_) {
        babbling_ = true;
        txQueue_.clear();
        endTransfer();
        deafUntil_ = kNever;
        note(t, "babbling for good");
    }
    const uint64_t gap = options_.babble->gapMs * kMs;
    // The value follows the count of bytes sent: after 130 bytes it is 80 | 02 = 82. Only a babble
    // that starts before any other byte goes without the gap.
    queue({static_cast<uint8_t>(0x80 | (bytesSent_ & 0x7F)), bytesSent_ == 0 ? t : SaturatingAdd(t, gap)});
}

void Camera::queue(Out out) {
    txQueue_.push_back(out);
    // Passing 0 is enough, as startNext() also waits for lineFree_ and the byte's own notBefore.
    startNext(0);
}

// Bytes leave strictly in queue order, and the rate is fixed as a byte starts. At 19200 bit/s a
// character takes 520,833 ns, so on a free line the NAK to a wake byte is complete 1,520,833 ns
// after that byte.
void Camera::startNext(uint64_t now) {
    if (inFlight_ || txQueue_.empty()) return;
    Out out = txQueue_.front();
    txQueue_.pop_front();
    uint64_t start = std::max({now, lineFree_, out.notBefore});
    inFlight_ = InFlight{out, rate_, start + CharacterTime(rate_)};
}

// Waiting characters need no time of their own: between calls, a queue that is not empty always
// has a character in flight ahead of it.
uint64_t Camera::nextEventTime() const {
    uint64_t next = inFlight_ ? inFlight_->completion : kNever;
    if (transfer_.awaitingAck) next = std::min(next, transfer_.ackDeadline);
    return next;
}

void Camera::advance(uint64_t t) {
    for (;;) {
        // Handles one event per pass, earliest first; if a character and a deadline fall together,
        // the character goes first.
        if (inFlight_ && inFlight_->completion <= t &&
            !(transfer_.awaitingAck && transfer_.ackDeadline < inFlight_->completion)) {
            InFlight done = *inFlight_;
            // Cleared before anything below can queue a byte, since startNext() does nothing while
            // a character is in flight.
            inFlight_.reset();
            lineFree_ = done.completion;
            // A peer rate of 0 turns the check off. A garbled character is recorded but still
            // handed to output_ with the rate it was sent at.
            if (peerRate_ != 0 && peerRate_ != done.rate)
                refuse(done.completion, Format("sent %02x at %" PRIu32 " bit/s, PC at %" PRIu32 " bit/s: garbled",
                                               done.out.value, done.rate, peerRate_));
            if (output_) output_(done.out.value, done.rate, done.completion);
            if (done.out.rateAfter) rate_ = done.out.rateAfter;
            if (done.out.sleepAfter) {
                awake_ = false;
                note(done.completion, "asleep");
            }
            // A packet's last byte can leave after endTransfer(), which does not empty the queue,
            // so the transfer must still be active to start a wait.
            if (done.out.endsPacket && transfer_.active) {
                note(done.completion, Format("sent packet %" PRIu32 "/%" PRIu32 " of %s", transfer_.next,
                                             transfer_.packets, transferName().c_str()));
                transfer_.awaitingAck = true;
                transfer_.ackDeadline = SaturatingAdd(done.completion, options_.ackTimeoutMs * kMs);
            }
            if (done.out.endsCut) fallSilent(done.completion);
            ++bytesSent_;
            // The count is at least 1 here, which is why the constructor handles a babble after 0
            // bytes.
            if (options_.babble && (babbling_ || bytesSent_ == options_.babble->after)) babble(done.completion);
            // Comes after the rate change above, so the next character already leaves at the new
            // rate.
            startNext(done.completion);
        } else if (transfer_.awaitingAck && transfer_.ackDeadline <= t) {
            // Stamped with the deadline rather than t. An ACK arriving exactly at the deadline is
            // too late, since receive() runs advance() first.
            refuse(transfer_.ackDeadline, Format("packet %" PRIu32 " of %s not acknowledged in %" PRIu64 " ms",
                                                 transfer_.next, transferName().c_str(), options_.ackTimeoutMs));
            endTransfer();
        } else {
            return;
        }
    }
}

}  // namespace sim
