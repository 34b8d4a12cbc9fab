// The camera's side of the serial protocol, as a state machine driven by
// time in integer nanoseconds. It knows nothing of the PC: characters come in
// through receive() with the rate they were sent at, and go out through the
// output callback at the time their last bit has left, each paced at 10 bit
// times of the camera's own rate.
//
// It is strict: every frame's length and checksum is checked, and whatever it
// does not accept (a bad frame, a command before it was woken, a page out of
// range, a missing acknowledgement, a character sent at the wrong rate) goes
// into its record.
#ifndef PICDL_SIM_CAMERA_H
#define PICDL_SIM_CAMERA_H

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/card.h"
#include "sim/options.h"

namespace sim {

// What the camera sends and expects, written from its own side.
namespace wire {
constexpr uint8_t kWake = 0x00;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kKindSpeed = 'S';
constexpr uint8_t kKindCommand = 'C';
constexpr uint8_t kSpeedSelector = 0x11;  // payload byte 1 of a speed frame
constexpr uint8_t kCommandQuery = 0x01;
constexpr uint8_t kCommandFetch = 0x04;
constexpr uint8_t kCommandSelect = 0x00;  // six-byte payload: 00 04 page32
constexpr uint8_t kSelectItem = 0x04;
constexpr uint8_t kItemPageCount = 0x0A;
constexpr uint8_t kItemPictureSize = 0x0C;
constexpr uint8_t kItemThumbSize = 0x0D;
constexpr uint8_t kItemStatus10 = 0x10;
constexpr uint8_t kItemStatus27 = 0x27;
constexpr uint8_t kItemPicture = 0x0E;
constexpr uint8_t kItemThumbnail = 0x0F;
constexpr uint8_t kPacketMore = 2;
constexpr uint8_t kPacketLast = 3;
constexpr uint8_t kAnswer = kAck;  // one-byte answer to speed and select frames
constexpr uint32_t kPowerOnRate = 19200;
constexpr uint32_t kStatus10 = 1;  // value of the reply to query 10
constexpr uint32_t kStatus27 = 0;  // value of the reply to query 27
}  // namespace wire

// How long the camera takes before it starts an answer.
constexpr uint64_t kWakeLatency = 1'000'000;      // NAK to a wake byte
constexpr uint64_t kAnswerLatency = 2'000'000;    // one-byte answers and 10-byte replies
constexpr uint64_t kPacketLatency = 5'000'000;    // first packet after a fetch frame
constexpr uint64_t kNextPacketLatency = 1'000'000;  // next packet after an acknowledgement

class Camera {
public:
    using Output = std::function<void(uint8_t value, uint32_t rate, uint64_t completionTime)>;
    using Log = std::function<void(uint64_t t, const std::string& text)>;

    Camera(Card card, Options options);

    void setOutput(Output output) { output_ = std::move(output); }
    void setLog(Log log) { log_ = std::move(log); }

    // A character from the PC whose last bit arrived at t, sent at senderRate.
    void receive(uint8_t value, uint32_t senderRate, uint64_t t);
    uint64_t nextEventTime() const;  // UINT64_MAX when nothing is due
    // Runs what is due by t: finishes characters in flight, starts answers,
    // ends a transfer whose acknowledgement did not come.
    void advance(uint64_t t);

    // The rate the PC's end of the line runs at (0: not known). Characters
    // the camera sends at another rate are recorded as garbled.
    void setPeerRate(uint32_t rate) { peerRate_ = rate; }

    bool sending() const { return inFlight_.has_value(); }  // a character is on the line
    uint32_t rate() const { return rate_; }
    bool awake() const { return awake_; }
    uint32_t pageCount() const;
    uint32_t selectedPage() const { return selected_; }
    const std::vector<std::string>& record() const { return record_; }

private:
    struct Out {
        uint8_t value;
        uint64_t notBefore;
        uint32_t rateAfter = 0;  // rate to change to once this byte has left; 0 keeps it
        bool sleepAfter = false;
        bool endsPacket = false;
        bool endsCut = false;    // the camera falls silent after it
    };
    struct InFlight {
        Out out;
        uint32_t rate;
        uint64_t completion;
    };
    struct Transfer {
        bool active = false;
        bool thumbnail = false;
        uint32_t page = 0;
        uint32_t size = 0;       // of the picture or thumbnail sent
        uint32_t packets = 0;
        uint32_t next = 0;       // 1-based number of the packet to send next
        bool awaitingAck = false;
        uint64_t ackDeadline = UINT64_MAX;
    };

    void note(uint64_t t, const std::string& text);
    void refuse(uint64_t t, const std::string& text);
    void frameByte(uint8_t value, uint64_t t);
    void frameDone(uint64_t t);
    void command(const std::vector<uint8_t>& payload, uint64_t t);
    void speed(uint8_t code, uint64_t t);
    void sendReply(Reply reply, uint32_t value, uint64_t t);
    void startTransfer(bool thumbnail, uint64_t t);
    void sendPacket(uint64_t t);
    void endTransfer();
    void fallSilent(uint64_t t);
    void babble(uint64_t t);
    void queue(Out out);
    void startNext(uint64_t t);
    uint32_t cutBytes(Reply reply, uint32_t full);
    const Page* page(uint32_t number) const;
    std::string transferName() const;

    const Card card_;
    Options options_;
    Output output_;
    Log log_;
    std::vector<std::string> record_;

    uint32_t rate_ = wire::kPowerOnRate;
    uint32_t peerRate_ = 0;
    bool awake_ = false;
    uint32_t selected_ = 0;
    uint64_t deafUntil_ = 0;
    uint32_t junkSent_ = 0;
    uint32_t countReplies_ = 0;
    bool replyAwaitingAck_ = false;
    std::vector<uint8_t> frame_;  // the frame being received, lead-in included
    size_t frameLength_ = 0;      // whole length once the length field is in
    std::deque<Out> txQueue_;
    std::optional<InFlight> inFlight_;  // the character on the line
    uint64_t lineFree_ = 0;
    Transfer transfer_;
    std::vector<uint8_t> sending_;  // the payload of the packet being made
    std::vector<bool> checksumFired_;
    std::vector<bool> cutFired_;
    std::vector<bool> cutPacketFired_;
    std::vector<bool> packetTypeFired_;
    std::vector<bool> packetLengthFired_;
    std::vector<bool> stallFired_;
    std::vector<bool> lateFired_;
    bool restartPending_ = false;  // the silence under way ends in a restart
    uint64_t bytesSent_ = 0;
    bool babbling_ = false;
};

}  // namespace sim

#endif
