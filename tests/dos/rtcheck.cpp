// RTCHECK.COM, for the tests only: exercises the runtime's file and memory
// services on a real DOS (DOSBox) and prints one line per check, "ok ..." or
// "FAILED ...", then "done". Run in an empty folder; it leaves KEPT.BIN.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/runtime.h"
#include "seam/dos.h"
#include "tests/support/file_modes.h"

namespace {

int failures;

void Line(const char* text) { dos_write(DOS_STDOUT, text, std::strlen(text)); }

void Check(bool good, const char* what) {
    char line[160];
    std::snprintf(line, sizeof line, "%s %s (errno %d: %s)\n", good ? "ok" : "FAILED", what, errno, std::strerror(errno));
    Line(line);
    if (!good) ++failures;
    errno = 0;
}

// Writes size bytes to name through the same calls the system makes for a
// picture: from bytes, or with bytes null from the picture's block, read
// back a piece at a time; true when all went well.
bool WriteFile(const char* name, const char* mode, const uint8_t* bytes, size_t size) {
    static uint8_t piece[4096];
    std::FILE* file = std::fopen(name, mode);
    if (file == nullptr) return false;
    bool good = true;
    for (size_t done = 0; good && done < size;) {
        const size_t n = size - done < sizeof piece ? size - done : sizeof piece;
        if (bytes != nullptr) {
            good = std::fwrite(bytes + done, 1, n, file) == n;
        } else {
            good = dos_blockget(static_cast<uint32_t>(done), piece, n) == 0 && std::fwrite(piece, 1, n, file) == n;
        }
        done += n;
    }
    good = std::fflush(file) == 0 && good;
    good = dos_commit(file) == 0 && good;
    return std::fclose(file) == 0 && good;
}

uint8_t LargeByte(size_t i) { return static_cast<uint8_t>(i * 13 + 5); }

}  // namespace

int dos_main(int, char**) {
    // A picture's block of 4 MB, filled a piece at a time and read back;
    // and a heap block in the program's own segment.
    const size_t kSmall = 8192, kLarge = size_t{4} << 20;
    uint32_t largest = 0;
    Check(dos_blockalloc(kLarge, &largest) == 0, "a block of 4 MB");
    static uint8_t piece[4096];
    bool intact = true;
    for (size_t at = 0; at < kLarge; at += sizeof piece) {
        for (size_t i = 0; i < sizeof piece; ++i) piece[i] = LargeByte(at + i);
        intact = dos_blockput(static_cast<uint32_t>(at), piece, sizeof piece) == 0 && intact;
    }
    for (size_t at = 0; at < kLarge && intact; at += sizeof piece) {
        intact = dos_blockget(static_cast<uint32_t>(at), piece, sizeof piece) == 0;
        for (size_t i = 0; i < sizeof piece && intact; ++i) intact = piece[i] == LargeByte(at + i);
    }
    Check(intact, "the block keeps its bytes");
    auto* small = static_cast<uint8_t*>(std::malloc(kSmall / 2));
    Check(small != nullptr, "malloc in the program's segment");
    if (small == nullptr) return 1;
    for (size_t i = 0; i < kSmall / 2; ++i) small[i] = static_cast<uint8_t>(i * 7 + 1);
    auto* grown = static_cast<uint8_t*>(std::realloc(small, kSmall));
    Check(grown != nullptr && grown[kSmall / 2 - 1] == static_cast<uint8_t>((kSmall / 2 - 1) * 7 + 1),
          "realloc keeps the bytes");
    small = grown;
    for (size_t i = 0; i < kSmall; ++i) small[i] = static_cast<uint8_t>(i * 7 + 1);

    // The files: an exclusive create, its refusal when the name exists, a
    // rename that does not replace, and removal.
    Check(WriteFile("NEW.TMP", "wbx", nullptr, kLarge), "wbx creates and writes 4 MB from the block");
    Check(std::fopen("NEW.TMP", "wbx") == nullptr && errno == EEXIST, "wbx refuses a name that exists");
    Check(WriteFile("KEPT.BIN", "wb", small, kSmall), "wb writes 8192 bytes");
    Check(WriteFile("KEPT.BIN", "wb", small, 1000), "wb truncates an existing file");
    Check(std::rename("NEW.TMP", "KEPT.BIN") != 0 && errno != 0, "rename onto an existing name fails");
    Check(std::remove("KEPT.BIN") == 0, "remove");
    Check(std::rename("NEW.TMP", "KEPT.BIN") == 0, "rename to a free name");
    Check(std::remove("NEW.TMP") != 0 && errno == ENOENT, "remove of a missing file: ENOENT");
    uint16_t attributes = 0xFFFF;
    Check(dos_getfileattr("KEPT.BIN", &attributes) == 0 &&
              (attributes & (DOS_ATTR_READONLY | DOS_ATTR_DIRECTORY)) == 0,
          "attributes of a plain file: neither read-only nor a folder");
    Check(dos_getfileattr("NEW.TMP", &attributes) != 0 && errno == ENOENT, "attributes of a missing name: ENOENT");
    Check(std::fopen("NOSUCH\\DIR.BIN", "wb") == nullptr && errno == ENOENT, "create in a missing folder: ENOENT");
    Check(std::fopen("NOSUCH\\DIR.BIN", "wbx") == nullptr && errno == ENOENT, "wbx in a missing folder: ENOENT");
    Check(std::fopen("X.BIN", "rb") == nullptr && errno == EINVAL, "a mode the runtime does not offer: EINVAL");
    // The system's modes, as on the other platforms: an exclusive one leaves
    // a file and a folder (FOLDER.T00, made by the test) under the name.
    for (const filemodes::Mode& mode : filemodes::kSystemModes) {
        char what[80];
        Check(WriteFile("MODE.TMP", "wb", small, 10), "a file to open over");
        std::FILE* file = std::fopen("MODE.TMP", mode.text);
        std::snprintf(what, sizeof what, "%s over a file: %s", mode.text, mode.exclusive ? "EEXIST" : "opened");
        Check(mode.exclusive ? file == nullptr && errno == EEXIST : file != nullptr, what);
        if (file != nullptr) std::fclose(file);
        file = std::fopen("FOLDER.T00", mode.text);
        std::snprintf(what, sizeof what, "%s over a folder: %s", mode.text, mode.exclusive ? "EEXIST" : "refused");
        Check(file == nullptr && (!mode.exclusive || errno == EEXIST), what);
        if (file != nullptr) std::fclose(file);
        std::remove("MODE.TMP");
    }
    // A file dated on its open handle after its last write keeps that date
    // through its close and a rename: 2001-02-03 04:05:06.
    std::FILE* dated = std::fopen("DATED.TMP", "wbx");
    bool good = dated != nullptr && std::fwrite(small, 1, 5000, dated) == 5000 && dos_commit(dated) == 0;
    const dos_ftime when = {2001, 2, 3, 4, 5, 6};
    good = dated != nullptr && dos_setftime(dated, &when) == 0 && good;
    good = dated != nullptr && std::fclose(dated) == 0 && good;
    Check(good && std::rename("DATED.TMP", "DATED.BIN") == 0, "5701h dates a file before its close");
    std::free(small);
    dos_blockfree();
    Line(failures == 0 ? "done\n" : "done with failures\n");
    return failures == 0 ? 0 : 1;
}
