// DATECHK.COM, for the tests only: writes the file named on its command
// line as the system writes a picture (an exclusive create under a
// temporary name, the bytes, a commit, the date on the open file, the close,
// the rename), dated 2001-02-03 04:05:07, which FAT holds as 04:05:06, and
// prints "ok" or "FAILED" with errno. It takes no extended memory, so a DOS
// without an XMS driver runs it.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "seam/dos.h"

int dos_main(int argc, char** argv) {
    if (argc < 2) return 2;
    static const char kBytes[] = "dated on its open handle\n";
    constexpr dos_ftime kWhen = {2001, 2, 3, 4, 5, 7};
    std::FILE* file = std::fopen("DATECHK.TMP", "wbx");
    bool good = file != nullptr && std::fwrite(kBytes, 1, sizeof kBytes - 1, file) == sizeof kBytes - 1;
    good = file != nullptr && dos_commit(file) == 0 && good;
    good = file != nullptr && dos_setftime(file, &kWhen) == 0 && good;
    good = file != nullptr && std::fclose(file) == 0 && good;
    good = good && std::rename("DATECHK.TMP", argv[1]) == 0;
    char line[80];
    const int length = std::snprintf(line, sizeof line, "%s %s (errno %d)\n", good ? "ok" : "FAILED", argv[1], errno);
    dos_write(DOS_STDOUT, line, static_cast<size_t>(length));
    return good ? 0 : 1;
}
