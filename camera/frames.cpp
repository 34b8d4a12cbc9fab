// The command frames as complete byte templates, and the single bytes of the
// link. Frames are written to the port exactly as they stand; only
// SelectFrame is rewritten, for the page about to be fetched.
#include "camera/camera.h"

#include "profiles/profile.h"

extern const uint8_t AckByte = 0x06;
extern const uint8_t WakeByte = 0x00;
extern const uint8_t NAK = 0x15;

// ESC 'S', payload length 6, payload 00 11 <speed> 00 00 00, checksum.
extern const uint8_t SpeedFrame0[LongFrameLength] = {0x1B, 0x53, 0x06, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x00, 0x11, 0x00};
extern const uint8_t SpeedFrame1[LongFrameLength] = {0x1B, 0x53, 0x06, 0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x00, 0x12, 0x00};
extern const uint8_t SpeedFrame2[LongFrameLength] = {0x1B, 0x53, 0x06, 0x00, 0x00, 0x11, 0x02, 0x00, 0x00, 0x00, 0x13, 0x00};
#if PROFILE_HELD_SPEED_FRAMES >= 4
extern const uint8_t SpeedFrame3[LongFrameLength] = {0x1B, 0x53, 0x06, 0x00, 0x00, 0x11, 0x03, 0x00, 0x00, 0x00, 0x14, 0x00};
#endif
#if PROFILE_HELD_SPEED_FRAMES >= 5
extern const uint8_t SpeedFrame4[LongFrameLength] = {0x1B, 0x53, 0x06, 0x00, 0x00, 0x11, 0x04, 0x00, 0x00, 0x00, 0x15, 0x00};
#endif
#if PROFILE_HELD_SPEED_FRAMES >= 6
extern const uint8_t SpeedFrame5[LongFrameLength] = {0x1B, 0x53, 0x06, 0x00, 0x00, 0x11, 0x05, 0x00, 0x00, 0x00, 0x16, 0x00};
#endif

// Indexed by speed byte.
extern const uint8_t* const SpeedFrameTable[] = {
    SpeedFrame0,
    SpeedFrame1,
    SpeedFrame2,
#if PROFILE_HELD_SPEED_FRAMES >= 4
    SpeedFrame3,
#endif
#if PROFILE_HELD_SPEED_FRAMES >= 5
    SpeedFrame4,
#endif
#if PROFILE_HELD_SPEED_FRAMES >= 6
    SpeedFrame5,
#endif
};
extern const int16_t SpeedFrameCount = sizeof SpeedFrameTable / sizeof SpeedFrameTable[0];
static_assert(sizeof SpeedFrameTable / sizeof SpeedFrameTable[0] == HeldSpeedFrames);

const uint8_t* SpeedFrame(int16_t speedByte) {
    if (speedByte < 0 || speedByte >= SpeedFrameCount) return nullptr;
    return SpeedFrameTable[speedByte];
}

// ESC 'C', payload length 2, payload 01 <item> (query) or 04 <item> (fetch).
extern const uint8_t QueryFrame02[ShortFrameLength] = {0x1B, 0x43, 0x02, 0x00, 0x01, 0x02, 0x03, 0x00};
extern const uint8_t QueryFrame0A[ShortFrameLength] = {0x1B, 0x43, 0x02, 0x00, 0x01, 0x0A, 0x0B, 0x00};
extern const uint8_t QueryFrame0C[ShortFrameLength] = {0x1B, 0x43, 0x02, 0x00, 0x01, 0x0C, 0x0D, 0x00};
extern const uint8_t QueryFrame0D[ShortFrameLength] = {0x1B, 0x43, 0x02, 0x00, 0x01, 0x0D, 0x0E, 0x00};
extern const uint8_t QueryFrame10[ShortFrameLength] = {0x1B, 0x43, 0x02, 0x00, 0x01, 0x10, 0x11, 0x00};
extern const uint8_t QueryFrame27[ShortFrameLength] = {0x1B, 0x43, 0x02, 0x00, 0x01, 0x27, 0x28, 0x00};
extern const uint8_t FetchFrame0E[ShortFrameLength] = {0x1B, 0x43, 0x02, 0x00, 0x04, 0x0E, 0x12, 0x00};
extern const uint8_t FetchFrame0F[ShortFrameLength] = {0x1B, 0x43, 0x02, 0x00, 0x04, 0x0F, 0x13, 0x00};
extern const uint8_t FetchFrame1B[ShortFrameLength] = {0x1B, 0x43, 0x02, 0x00, 0x04, 0x1B, 0x1F, 0x00};

// ESC 'C', payload length 6, payload 00 04 <page, 32-bit>, checksum. Holds
// page 1 until first prepared.
uint8_t SelectFrame[LongFrameLength] = {0x1B, 0x43, 0x06, 0x00, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00};

constexpr int FrameHeadLength = 4;  // lead-in, kind, payload length
constexpr int SelectPayloadLength = 6;

uint16_t PayloadSum(const uint8_t* payload, uint32_t length) {
    uint16_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum = static_cast<uint16_t>(sum + payload[i]);
    return sum;
}

// The page number fills all four bytes after the command word, and the whole
// 16-bit checksum is written, so that no page number leaves a stale byte or
// a checksum that no longer matches the payload.
void PrepareSelectFrame(int16_t index) {
    uint8_t* payload = SelectFrame + FrameHeadLength;
    uint32_t page = static_cast<uint32_t>(index + 1);
    payload[2] = static_cast<uint8_t>(page);
    payload[3] = static_cast<uint8_t>(page >> 8);
    payload[4] = static_cast<uint8_t>(page >> 16);
    payload[5] = static_cast<uint8_t>(page >> 24);
    uint16_t sum = PayloadSum(payload, SelectPayloadLength);
    payload[SelectPayloadLength] = static_cast<uint8_t>(sum);
    payload[SelectPayloadLength + 1] = static_cast<uint8_t>(sum >> 8);
}
