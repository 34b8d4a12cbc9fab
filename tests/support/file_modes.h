// The fopen modes the system opens files with, and what each must do on
// every platform's file layer (the C library on Linux, the DOS runtime, the
// Windows host's): an exclusive mode creates only where nothing at all is
// under the name, and fails with EEXIST where a file, a folder or a link
// is. Each platform's tests go through this table, and a test on Linux
// checks that it lists every mode the system's sources use, so that a mode
// silently weaker on one platform fails there.
#ifndef PICDL_TESTS_SUPPORT_FILE_MODES_H
#define PICDL_TESTS_SUPPORT_FILE_MODES_H

namespace filemodes {

struct Mode {
    const char* text;
    bool exclusive;
};

constexpr Mode kSystemModes[] = {
    {"wbx", true},  // the temporary file a picture is written into
};

}  // namespace filemodes

#endif
