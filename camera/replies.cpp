// Fixed replies of known length and the heads of data packets.
#include <cstdint>

#include "profiles/profile.h"
#include "camera/console.h"
#include "serial/serial.h"
#include "serial/ticks.h"
#include "camera/camera.h"

constexpr int32_t PacketHeadLength = 4;

// Reads an n-byte reply into the port's buffer. A reply that comes short is
// shown with a hex dump of what did come, and gives null.
uint8_t* ReadWithTimeout(uint16_t port, int32_t n) {
    int32_t count = n;
    uint8_t* reply = SerialReadTimed(port, nullptr, &count, ReadTimeout);
    Pause(Profile.StepPause);
    if (count >= n) return reply;

    PrintErr("\nReading Time Out Error %ld/%ld :", static_cast<long>(count), static_cast<long>(n));
    for (int32_t i = 0; reply != nullptr && i < count; ++i) Print("%02x ", reply[i]);
    PrintErr("\n");
    return nullptr;
}

int32_t ReadAnswer(uint16_t port, uint8_t* buffer, int32_t n) {
    int32_t count = n;
    SerialReadTimed(port, buffer, &count, ReadTimeout);
    return count;
}

// Reads a packet head and returns the payload length it announces (0 to
// 65535), or -1 when the head came short. A type other than 2 or 3 means
// the two ends are out of step: the run ends.
int32_t ReadPacketHead(uint16_t port) {
    int32_t count = PacketHeadLength;
    Pause(Profile.StepPause);
    uint8_t* head = SerialReadTimed(port, nullptr, &count, ReadTimeout);
    if (head == nullptr || count < PacketHeadLength) return -1;

    const uint8_t type = head[0];
    const int32_t length = head[2] + 256 * head[3];
    Pause(Profile.StepPause);
    if (type != 2 && type != 3) {
        PrintErr("Packet Head read error \n");
        SerialClose(port);
        dos_exit(1);
    }
    return length;
}

bool LineOutOfStep = false;

// A byte at a time, so that the time limit holds however slowly the bytes
// come.
int32_t DrainLine(uint16_t port) {
    constexpr uint32_t LimitTicks = (DrainLimit * kTicksPerDay + SecondsPerDay - 1) / SecondsPerDay;
    const uint32_t start = BiosTicks();
    int32_t total = 0;
    for (;;) {
        uint8_t dropped = 0;
        int32_t count = 1;
        SerialReadTimed(port, &dropped, &count, QuietTime);
        if (count < 1) return total;
        ++total;
        if (TicksSince(start) >= LimitTicks) return -1;
    }
}
