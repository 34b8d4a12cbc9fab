// In-process tests of the camera link: a stand-in PC in virtual time whose
// third port is wired to a scripted camera, a fresh temporary directory as
// the current one, and the port open at the start of every test.
#ifndef PICDL_TESTS_CAMERA_LINK_FIXTURE_H
#define PICDL_TESTS_CAMERA_LINK_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "tests/support/script_wire.h"

namespace linktest {

using Bytes = std::vector<uint8_t>;

// A data packet of the given payload, type 2, with its checksum (or the one
// given).
Bytes Packet(const Bytes& payload, std::optional<uint16_t> checksum = std::nullopt);
// A well-formed 10-byte size reply carrying value.
Bytes SizeReply(uint32_t value);
// The payload split into packets of at most size bytes.
std::vector<Bytes> Packets(const Bytes& data, uint32_t size);
// length bytes counting up from seed.
Bytes Picture(size_t length, uint8_t seed = 1);

// The far end: parses what the program sends into frames and single bytes,
// names each, and answers with the bytes the test chose.
class ScriptedCamera {
public:
    explicit ScriptedCamera(pc::ScriptWire& wire);

    // Names of everything the program sent, blank-separated: "wake", "ack",
    // "S0".."S5" (speed frames), "Q0A", "Q0C", "Q0D", "Q10", "Q27", "F0E",
    // "F0F", "sel<page>"; anything else as "?" and its hex bytes.
    std::string log() const;
    void clearLog() { log_.clear(); }

    // Every answer, with the name of what the program sent last before it
    // (as in the log) and the time its last byte reaches the UART.
    struct Answer {
        std::string to;
        pc::Nanos end;
    };
    const std::vector<Answer>& answers() const { return answers_; }

    // Starts sending packets now, each next one after an acknowledgement.
    void startTransfer(std::vector<Bytes> packets);
    bool transferActive() const { return !packets_.empty(); }

    // Answers. Wake bytes get these first, then NAK.
    std::deque<uint8_t> wakeAnswers;
    uint8_t frameAnswer = 0x06;  // to speed and select frames
    Bytes status = Bytes(10, 0x11);  // to queries 10 and 27
    // Replies to query 0A taken in turn; the last is kept for the rest.
    std::deque<Bytes> countReplies = {SizeReply(0)};
    // Per page (1-based): the picture and thumbnail data.
    std::map<uint32_t, Bytes> pictures, thumbnails;
    uint32_t packetSize = 300;
    // Overrides of a page's size reply, and of its packets, for one fetch
    // each: taken in turn, per page.
    std::map<uint32_t, std::deque<Bytes>> sizeReplies;
    std::map<uint32_t, std::deque<std::vector<Bytes>>> transfers;
    // Called at each byte the program sends, before it is parsed.
    std::function<void(uint8_t)> onByte;

private:
    void byte(uint8_t value);
    void frame(const Bytes& frame);
    std::string name(const Bytes& frame) const;
    void fetch(bool thumbnail);
    void sendNext();
    void reply(const Bytes& bytes);

    pc::ScriptWire& wire_;
    std::vector<std::string> log_;
    std::vector<Answer> answers_;
    Bytes frame_;
    uint32_t selected_ = 1;
    std::deque<Bytes> packets_;
    bool awaitingAck_ = false;
};

// What dos_exit or dos_abort ended, if anything.
std::optional<pc::ProgramEnd> Ends(const std::function<void()>& run);

std::optional<Bytes> ReadFile(const std::string& name);
void WriteFile(const std::string& name, const Bytes& bytes);

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string out();  // standard output so far
    std::string err();  // standard error so far
    void clearConsole();
    bool portOpen() const;
    // What the program sent, once the byte last written has left the UART.
    std::string sent();
    // The program's bit rate on the line now.
    uint32_t lineRate() const { return wire.settings().bitRate; }

    pc::Machine machine;
    pc::ScriptWire wire{machine.clock()};
    ScriptedCamera camera{wire};

private:
    std::string previousDir_;
    std::string dir_;
};

}  // namespace linktest

#endif
