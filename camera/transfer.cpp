// Receiving a run of data packets into memory and writing them to a file.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "profiles/profile.h"
#include "camera/console.h"
#include "serial/serial.h"
#include "camera/camera.h"
#include "camera/exif.h"

constexpr int32_t FileChunk = 16384;
constexpr int32_t DotsPerFile = 20;
constexpr int32_t ChecksumLength = 2;
constexpr int TemporaryNames = 100;  // .t00 to .t99
constexpr int32_t EmptyPacketLimit = 10;  // empty packets in a row that a transfer takes
// The landing buffer's bytes: what the program's own memory can spare (on
// DOS one 64 KB segment holds the code, the receive ring and the stack).
constexpr int32_t LandingSize = 4096;

// The picture is held in the machine's block (seam/dos.h), which may be far
// larger than the program's own memory and is reached by copies only. Each
// payload comes in through the landing buffer in pieces of at most its size
// and is put into the block piece by piece; the file is written from it
// the same way, and the date read from its first piece. A run ended from
// inside a transfer leaves the block to the machine, which frees it at the
// end; a new transfer frees what an earlier in-process run left (tests,
// fuzzing).
static uint8_t Landing[LandingSize];

static void ReleaseTransferBuffer(void) { dos_blockfree(); }

// The transfer buffer cannot be had: the program ends abnormally.
[[noreturn]] static void EndNoBuffer(uint16_t port) {
    PrintErr("Cannot alloc packet buffer for file write\n");
    ReleaseTransferBuffer();
    SerialClose(port);
    dos_abort();
}

// Takes the block for total bytes, or ends the run, with the cause first
// where the machine can say how much it could give.
static void TakeTransferBuffer(int32_t total, uint16_t port) {
    if (total <= 0) EndNoBuffer(port);
    uint32_t largest = 0;
    if (dos_blockalloc(static_cast<uint32_t>(total), &largest) == 0) return;
    if (largest != DOS_BLOCK_UNKNOWN)
        PrintErr("picdl: a picture of %ld bytes; %lu KB of memory free\n", static_cast<long>(total),
                 static_cast<unsigned long>(largest / 1024));
    EndNoBuffer(port);
}

// Why the file could not be written, in the form of the host's messages,
// then the program's own line. Deliberately stricter than writing on
// regardless: a picture that cannot be written whole ends the run with
// status 1 and leaves whatever was under its name before, rather than a
// short file and a run that reports success.
[[noreturn]] static void EndWrite(const char* name, uint16_t port) {
    PrintErr("Cannot write to %s \n", name);
    ReleaseTransferBuffer();
    SerialClose(port);
    dos_exit(1);
}

[[noreturn]] static void FailWrite(const char* name, uint16_t port, int error) {
    PrintErr("picdl: %s: %s\n", name, std::strerror(error));
    EndWrite(name, port);
}

// errno after a failed call, never 0.
static int Failure(void) { return errno != 0 ? errno : EIO; }

// Creates the temporary file beside name, under an 8.3 name of its own
// (pic00001.t00, else .t01 and on): exclusively, so that nothing already
// under such a name, a link included, is opened or followed. Null with
// errno set when none can be created.
static std::FILE* CreateTemporary(const char* name, char* temporary, size_t size) {
    size_t base = 0;
    for (; base < 8 && name[base] != '\0' && name[base] != '.'; ++base) temporary[base] = name[base];
    for (int i = 0; i < TemporaryNames; ++i) {
        std::snprintf(temporary + base, size - base, ".t%02d", i);
        errno = 0;
        std::FILE* file = std::fopen(temporary, "wbx");
        if (file != nullptr || errno != EEXIST) return file;
    }
    return nullptr;
}

// Dates the open file, after its last write, when the picture was taken,
// so that it appears under its name already dated and the date goes with
// it through the rename. A picture without a date DOS can hold, or a date
// that cannot be set, leaves the time of writing, and nothing is said.
// The date is looked for in the picture's first piece: the Exif segment
// comes first, and its two directories and their dates at its start.
static void DateAsTaken(std::FILE* file, int32_t total) {
    dos_ftime when{};
    const uint32_t head = static_cast<uint32_t>(total < LandingSize ? total : LandingSize);
    if (dos_blockget(0, Landing, head) == 0 && ReadPictureDate(Landing, head, &when) == 0) dos_setftime(file, &when);
    errno = 0;
}

// Writes the received picture into a temporary file, commits it to the
// disk and only then puts it under its name, so that the name holds either
// the earlier file or the whole new one. Nothing is printed and no
// keyboard, delay or idle call is made while the temporary file exists, so
// no ending of the run comes between its creation and its rename or
// removal; the marks of the chunks follow once the file is in place.
static void WriteFile(const char* name, uint16_t port, int32_t total, FileDate dating) {
    Print(" -> %20s\n", name);
    // A read-only file under the name is left as it is, as an open for
    // writing would find it; a folder is never removed to make room.
    uint16_t attributes = 0;
    if (dos_getfileattr(name, &attributes) != 0) attributes = 0;
    if (attributes & DOS_ATTR_READONLY) FailWrite(name, port, EACCES);
    const bool folder = (attributes & DOS_ATTR_DIRECTORY) != 0;
    char temporary[24];
    std::FILE* file = CreateTemporary(name, temporary, sizeof temporary);
    if (file == nullptr && errno == EEXIST) {
        // Runs cut off at the wrong moment (a power cut) can leave them; they
        // hold nothing the program still needs.
        char stem[sizeof temporary];
        std::memcpy(stem, temporary, sizeof stem);
        stem[std::strlen(stem) - 2] = '\0';  // "pic00001.t"
        PrintErr("picdl: temporary files %s00 to %s99 all exist: delete them to free the names\n", stem, stem);
        EndWrite(name, port);
    }
    if (file == nullptr) FailWrite(name, port, Failure());

    int error = 0;
    int32_t written = 0;
    while (error == 0 && written < total) {
        const int32_t remaining = total - written;
        const size_t length = static_cast<size_t>(remaining < LandingSize ? remaining : LandingSize);
        errno = 0;
        if (dos_blockget(static_cast<uint32_t>(written), Landing, length) != 0) {
            error = EIO;
        } else if (std::fwrite(Landing, 1, length, file) != length) {
            error = Failure();
        } else {
            written += static_cast<int32_t>(length);
        }
    }
    errno = 0;
    if (error == 0 && std::fflush(file) != 0) error = Failure();
    if (error == 0 && dos_commit(file) != 0) error = Failure();
    if (error == 0 && dating == DatedWhenTaken) DateAsTaken(file, total);
    if (std::fclose(file) != 0 && error == 0) error = Failure();

    bool keepTemporary = false;
    if (error == 0 && std::rename(temporary, name) != 0) {
        error = Failure();
        // Where a rename does not replace an existing file (DOS: access
        // denied), the earlier file is removed first. Between the two only
        // the new one exists, whole, under the temporary name, and it is kept
        // if the second rename fails. Any other failure leaves the earlier
        // file alone.
        if (!folder && (error == EACCES || error == EEXIST) && std::remove(name) == 0) {
            error = std::rename(temporary, name) == 0 ? 0 : Failure();
            keepTemporary = error != 0;
        }
    }

    if (error != 0) {
        if (!keepTemporary) std::remove(temporary);
        FailWrite(name, port, error);
    }
    // The marks say the picture is in place under its name: a write that
    // fails shows the name line and the failure alone.
    for (int32_t chunk = 0; chunk < total; chunk += FileChunk) Print("%c", total - chunk < FileChunk ? '#' : '*');
    Print("\n");
    PrintErr("\n");
}

// Reads a payload of length bytes into the block at position, piece by
// piece through the landing buffer, with its 16-bit sum in *sum. Each
// piece's read starts straight after the last byte of the one before, so
// the read's limit on silence runs from byte to byte over the whole payload
// as one read's would. False when the payload came short. A block that
// refuses a piece cannot hold the picture: the run ends as for a buffer
// that cannot be had.
static bool ReceivePayload(uint16_t port, int32_t position, int32_t length, uint16_t* sum) {
    uint16_t running = 0;
    for (int32_t done = 0; done < length;) {
        const int32_t piece = length - done < LandingSize ? length - done : LandingSize;
        int32_t count = piece;
        SerialReadTimed(port, Landing, &count, ReadTimeout);
        if (count < piece) return false;
        running = static_cast<uint16_t>(running + PayloadSum(Landing, static_cast<uint32_t>(piece)));
        if (dos_blockput(static_cast<uint32_t>(position + done), Landing, static_cast<size_t>(piece)) != 0) {
            PrintErr("picdl: the memory holding the picture refused a copy\n");
            EndNoBuffer(port);
        }
        done += piece;
    }
    *sum = running;
    return true;
}

// Receives total bytes of data packets, acknowledging each good packet, and
// writes them to the named file. Returns 0 when the file is written, -1 when
// the transfer failed (nothing is written then).
int16_t ReceiveToFile(const char* name, uint16_t port, int32_t total, FileDate dating) {
    TakeTransferBuffer(total, port);

    int32_t remaining = total;
    int32_t dots = 0;
    int32_t lastTarget = 0;
    int32_t emptyInRow = 0;
    while (remaining > 0) {
        const int32_t length = ReadPacketHead(port);
        if (length < 0) {
            ReleaseTransferBuffer();
            return -1;
        }
        // An empty packet is taken and acknowledged, but it brings the end,
        // which comes by the byte count alone, no nearer: a camera that sent
        // only those would keep the run receiving for ever. One more than
        // EmptyPacketLimit in a row fails the attempt, unanswered.
        emptyInRow = length == 0 ? emptyInRow + 1 : 0;
        if (emptyInRow > EmptyPacketLimit) {
            PrintErr("Empty Packet Error \n");
            ReleaseTransferBuffer();
            return -1;
        }
        // A packet larger than what is left would run past the buffer. It is
        // refused, and what it announces is read and dropped, so that the page
        // is tried again on a quiet line rather than on the refused payload.
        if (length > remaining) {
            for (int32_t left = length + ChecksumLength; left > 0;) {
                const int32_t piece = left < LandingSize ? left : LandingSize;
                int32_t count = piece;
                SerialReadTimed(port, Landing, &count, ReadTimeout);
                left = count < piece ? 0 : left - piece;
            }
            ReleaseTransferBuffer();
            return -1;
        }
        Pause(Profile.StepPause);

        uint16_t sum = 0;
        if (!ReceivePayload(port, total - remaining, length, &sum)) {
            ReleaseTransferBuffer();
            return -1;
        }
        Pause(Profile.StepPause);

        uint8_t checksum[ChecksumLength] = {0, 0};
        int32_t count = ChecksumLength;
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

    WriteFile(name, port, total, dating);
    ReleaseTransferBuffer();
    return 0;
}
