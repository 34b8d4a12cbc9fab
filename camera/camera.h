// The camera link: command frames, fixed replies, data transfer, the link
// speed change, pictures and thumbnails.
#ifndef PICDL_CAMERA_CAMERA_H
#define PICDL_CAMERA_CAMERA_H

#include <cstdint>

// ---- Command frames and single bytes ----

extern const uint8_t AckByte;   // 0x06, to the camera
extern const uint8_t WakeByte;  // 0x00, to the camera
extern const uint8_t NAK;       // 0x15, from the camera

constexpr uint16_t ShortFrameLength = 8;   // two-byte payload
constexpr uint16_t LongFrameLength = 12;   // six-byte payload

extern const uint8_t SpeedFrame0[LongFrameLength];
extern const uint8_t SpeedFrame1[LongFrameLength];
extern const uint8_t SpeedFrame2[LongFrameLength];
// SpeedFrame3 to SpeedFrame5 exist only in the programs whose link frame
// reaches them; SpeedFrameTable lists the ones this program holds.
extern const uint8_t* const SpeedFrameTable[];
extern const int16_t SpeedFrameCount;
const uint8_t* SpeedFrame(int16_t speedByte);  // null when not held

extern const uint8_t QueryFrame02[ShortFrameLength];
extern const uint8_t QueryFrame0A[ShortFrameLength];
extern const uint8_t QueryFrame0C[ShortFrameLength];
extern const uint8_t QueryFrame0D[ShortFrameLength];
extern const uint8_t QueryFrame10[ShortFrameLength];
extern const uint8_t QueryFrame27[ShortFrameLength];
extern const uint8_t FetchFrame0E[ShortFrameLength];
extern const uint8_t FetchFrame0F[ShortFrameLength];
extern const uint8_t FetchFrame1B[ShortFrameLength];
extern uint8_t SelectFrame[LongFrameLength];

// Sets SelectFrame for a 0-based page index: the 1-based page number as a
// 32-bit little-endian value in payload bytes 2 to 5, checksum recomputed.
void PrepareSelectFrame(int16_t index);

// Checksum of a command frame or data packet: 16-bit sum of the payload.
uint16_t PayloadSum(const uint8_t* payload, uint32_t length);

// ---- Fixed replies and packet heads ----

// The time-out argument that every timed read of the camera link passes.
constexpr int32_t ReadTimeout = 5;

uint8_t* ReadWithTimeout(uint16_t port, int32_t n);
// Reads an answer of n bytes into buffer, waiting no longer than the read
// time-out, and returns how many came. Says nothing when it comes short.
int32_t ReadAnswer(uint16_t port, uint8_t* buffer, int32_t n);
int32_t ReadPacketHead(uint16_t port);

// Set when an exchange with the camera broke off (a reply or packet that
// did not come in time): what the camera still sends for it, and its
// answers to what it heard meanwhile, may arrive at any time. The next
// wake then starts on a quiet line and clears it.
extern bool LineOutOfStep;
// Seconds without a byte after which the line counts as quiet.
constexpr int32_t QuietTime = 1;
// Seconds within which a drained line must have gone quiet: a line that
// babbles for good is given up, not drained for ever.
constexpr int32_t DrainLimit = ReadTimeout;
// Reads and drops whatever arrives until the line has been quiet for
// QuietTime; returns how many bytes were dropped, or -1 when the line was
// still not quiet after DrainLimit.
int32_t DrainLine(uint16_t port);

// ---- Data transfer to file ----

// How the written file is dated: when it was written, or (a picture) when
// the picture was taken, as its Exif block says; a picture without such a
// date keeps the time it was written.
enum FileDate : uint8_t { DatedWhenWritten, DatedWhenTaken };

int16_t ReceiveToFile(const char* name, uint16_t port, int32_t total, FileDate dating = DatedWhenWritten);

// ---- Link speed change ----

void WakeCamera(uint16_t port);  // the wake loop, as long as it takes
// The wake of a picture, bounded: 0 when the camera is awake at the link's
// rate, -1 when it did not answer.
int16_t WakeForPicture(uint16_t port);
// Writes a 12-byte speed frame and reads its one-byte answer, a pause after each.
void SendSpeedFrame(uint16_t port, const uint8_t* frame);
int16_t SetCamediaSpeed(uint16_t port, uint16_t speedCode);
void InitCamedia(uint16_t port, uint16_t speedCode);

// ---- Page count, pictures, thumbnails ----

constexpr int SizeReplyLength = 10;
// Page indexes are signed 16-bit: pages 1 to 32768 can be addressed.
constexpr int32_t AddressablePages = INT16_MAX + 1;
extern uint8_t PageCountReply[SizeReplyLength];
extern uint8_t PictureSizeReply[SizeReplyLength];
extern uint8_t ThumbSizeReply[SizeReplyLength];

// A size reply carries the 16-bit word 3 at offset 0 and 4 at offset 2, and
// its value (a size or the page count) at offsets 4 to 7, low byte first.
bool IsSizeReply(const uint8_t* reply);
uint32_t SizeReplyValue(const uint8_t* reply);

uint16_t GetNumberOfPages(uint16_t port, uint16_t speedCode);
// The page count could not be had: says so, closes the port and ends the
// run with status 1.
[[noreturn]] void EndNoPageCount(uint16_t port);
int16_t GetAPicture(uint16_t port, int16_t index);
int16_t GetAllThumbnails(uint16_t port, uint16_t speedCode);
void GetAThumbnail(uint16_t port, int16_t index);

#endif
