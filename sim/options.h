// The camera's settings: packet payload size, time-outs and the faults it
// can be told to commit, parsed from one option string such as
//     packet=512 checksum=3:2 cut=size:4 silence=forever
// (the syntax is in README.md).
#ifndef PICDL_SIM_OPTIONS_H
#define PICDL_SIM_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// Which transfer a packet fault names: a picture or a thumbnail of a page.
struct PacketRef {
    bool thumbnail = false;
    uint32_t page = 0;    // 1-based
    uint32_t packet = 0;  // 1-based
};

// The 10-byte replies a fault can name.
enum class Reply { Count, Size, ThumbSize, Status10, Status27 };

struct CutFault {
    Reply reply = Reply::Count;
    uint32_t bytes = 0;  // bytes of the reply that are sent
};

struct PacketCutFault {
    PacketRef at;
    uint32_t bytes = 0;  // bytes of the packet (head included) that are sent
};

// A packet whose head lies: its type byte, or the payload length it
// announces (the camera then sends that many payload bytes).
struct PacketHeadFault {
    PacketRef at;
    uint32_t value = 0;
};

struct ChecksumFault {
    PacketRef at;
    bool always = false;  // false: only the first time the packet is sent
};

// A packet that goes out late, as from a camera that stalls.
struct StallFault {
    PacketRef at;
    uint64_t ms = 0;
};

// A reply that starts late, as from a camera slow to answer.
struct LateFault {
    Reply reply = Reply::Count;
    uint64_t ms = 0;
};

struct WordFault {
    Reply reply = Reply::Size;
    uint16_t value = 0;
};

// A line that babbles for good: once the camera has sent after bytes, it
// sends garbage without end, a byte every gapMs milliseconds (0: back to
// back), and hears nothing more.
struct BabbleFault {
    uint64_t after = 0;
    uint64_t gapMs = 0;
};

struct Options {
    static constexpr uint32_t kDefaultPacket = 2048;
    static constexpr uint64_t kDefaultAckTimeoutMs = 3000;
    static constexpr uint64_t kForever = UINT64_MAX;

    uint32_t packet = kDefaultPacket;  // payload bytes a data packet carries, 0 to 65535
    uint64_t ackTimeoutMs = kDefaultAckTimeoutMs;
    std::optional<uint32_t> pages;  // page count reported instead of the card's
    std::vector<ChecksumFault> checksum;
    std::vector<CutFault> cut;             // each fires once
    std::vector<PacketCutFault> cutPacket;  // each fires once
    std::vector<PacketHeadFault> packetType;    // each fires once
    std::vector<PacketHeadFault> packetLength;  // each fires once
    uint64_t silenceMs = 0;  // deaf time after a cut reply or packet; kForever for good
    uint32_t shortCount = 0;       // page-count replies cut short, from the first
    uint32_t shortCountBytes = 9;  // how many bytes those replies keep
    std::vector<WordFault> typeWord;    // type word (bytes 0-1) of a reply
    std::vector<WordFault> lengthWord;  // length word (bytes 2-3) of a reply
    std::vector<uint8_t> junk;  // answers to the first wake bytes, before NAK
    uint64_t delayMs = 0;       // extra wait before the first packet of a transfer
    std::vector<StallFault> stall;  // each fires once
    uint32_t startRate = 0;     // rate at the start instead of the power-on rate (as a run left it)
    uint64_t offMs = 0;         // deaf from the start for this long, as a camera switched on late
    bool restart = false;       // a silence ends with the camera as at power-on (switched off and on)
    std::vector<LateFault> late;  // each fires once
    std::optional<BabbleFault> babble;
};

// Parses an option string (words separated by blanks). On an error returns
// nothing and puts a one-line reason in *error.
std::optional<Options> ParseOptions(const std::string& text, std::string* error);

const char* ReplyName(Reply reply);

}  // namespace sim

#endif
