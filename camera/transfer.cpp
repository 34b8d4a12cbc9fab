// Receiving a run of data packets into memory and writing them to a file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "profiles/profile.h"
#include "camera/console.h"
#include "serial/serial.h"
#include "camera/camera.h"

constexpr int32_t FileChunk = 16384;
constexpr int32_t DotsPerFile = 20;
constexpr int32_t ChecksumLength = 2;

// The buffer of the transfer under way. Held at module level so that a run
// ended from inside a transfer leaves it reachable rather than lost.
static uint8_t* TransferBuffer = nullptr;

static void ReleaseTransferBuffer(void) {
    std::free(TransferBuffer);
    TransferBuffer = nullptr;
}

// A file that could not be written whole is not left behind: it is removed
// and the run ends.
[[noreturn]] static void FailWrite(const char* name, uint16_t port, bool opened) {
    if (opened) std::remove(name);
    PrintErr("Cannot write to %s \n", name);
    ReleaseTransferBuffer();
    SerialClose(port);
    dos_exit(1);
}

// Writes the received picture. No keyboard, delay or idle call is made
// between the open and the close, so neither Ctrl-C nor Ctrl-Z can end the
// program with the file half written.
static void WriteFile(const char* name, uint16_t port, int32_t total) {
    Print(" -> %20s\n", name);
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) FailWrite(name, port, false);

    const uint8_t* position = TransferBuffer;
    for (int32_t remaining = total; remaining > 0; remaining -= FileChunk) {
        const bool last = remaining < FileChunk;
        const size_t length = static_cast<size_t>(last ? remaining : FileChunk);
        if (std::fwrite(position, 1, length, file) != length) {
            std::fclose(file);
            FailWrite(name, port, true);
        }
        position += length;
        Print("%c", last ? '#' : '*');
    }
    Print("\n");
    PrintErr("\n");
    if (std::fclose(file) != 0) FailWrite(name, port, true);
}

// Receives total bytes of data packets, acknowledging each good packet, and
// writes them to the named file. Returns 0 when the file is written, -1 when
// the transfer failed (nothing is written then).
int16_t ReceiveToFile(const char* name, uint16_t port, int32_t total) {
    TransferBuffer = total > 0 ? static_cast<uint8_t*>(std::malloc(static_cast<size_t>(total))) : nullptr;
    if (TransferBuffer == nullptr) {
        PrintErr("Cannot alloc packet buffer for file write\n");
        SerialClose(port);
        dos_abort();
    }

    int32_t remaining = total;
    int32_t position = 0;
    int32_t dots = 0;
    int32_t lastTarget = 0;
    while (remaining > 0) {
        const int32_t length = ReadPacketHead(port);
        if (length < 0) {
            ReleaseTransferBuffer();
            return -1;
        }
        // A packet larger than what is left would run past the buffer. It is
        // refused, and what it announces is read and dropped, so that the page
        // is tried again on a quiet line rather than on the refused payload.
        if (length > remaining) {
            int32_t count = length + ChecksumLength;
            SerialReadTimed(port, nullptr, &count, ReadTimeout);
            ReleaseTransferBuffer();
            return -1;
        }
        Pause(Profile.StepPause);

        int32_t count = length;
        SerialReadTimed(port, TransferBuffer + position, &count, ReadTimeout);
        if (count < length) {
            ReleaseTransferBuffer();
            return -1;
        }
        const uint16_t sum = PayloadSum(TransferBuffer + position, static_cast<uint32_t>(length));
        position += length;
        Pause(Profile.StepPause);

        uint8_t checksum[ChecksumLength] = {0, 0};
        count = ChecksumLength;
        SerialReadTimed(port, checksum, &count, ReadTimeout);
        if (count < ChecksumLength || (checksum[0] | checksum[1] << 8) != sum) {
            PrintErr("Packet Checksum Error \n");
            ReleaseTransferBuffer();
            return -1;
        }
        remaining -= length;
        SerialWriteAll(port, &AckByte, 1);
        Pause(Profile.StepPause);

        // 64-bit product: 20 times a large picture does not fit 32 bits.
        const int32_t target =
            static_cast<int32_t>(int64_t{DotsPerFile} * (total - remaining) / total);
        if (target > lastTarget) {
            for (; dots < target; ++dots) PrintErr(".");
            lastTarget = target;
        }
    }

    WriteFile(name, port, total);
    ReleaseTransferBuffer();
    return 0;
}
