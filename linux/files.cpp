// The seam's file calls on Linux: a file's data to the disk before its
// rename, and a name's DOS attributes; the host's dating of an open file.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "linux/host.h"
#include "seam/dos.h"

int dos_commit(std::FILE* file) {
    if (std::fflush(file) != 0) return -1;
    return fsync(fileno(file)) == 0 ? 0 : -1;
}

// Read-only is what stops this process writing the file, as an open for
// writing would find it (root writes anyway). A symbolic link is a name of
// its own: what it points to does not count.
int dos_getfileattr(const char* name, uint16_t* attributes) {
    struct stat status;
    if (lstat(name, &status) != 0) return -1;
    uint16_t found = 0;
    if (S_ISDIR(status.st_mode)) {
        found |= DOS_ATTR_DIRECTORY;
    } else if (!S_ISLNK(status.st_mode) && access(name, W_OK) != 0 && errno == EACCES) {
        found |= DOS_ATTR_READONLY;
    }
    *attributes = found;
    return 0;
}

// mktime reads the moment as local time, as DOS keeps it, with the
// zone's rules for that day.
bool linuxhost::DateFile(std::FILE* file, const std::tm& local) {
    std::tm moment = local;
    const time_t when = std::mktime(&moment);
    if (when == static_cast<time_t>(-1)) {
        errno = EINVAL;
        return false;
    }
    const timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
    return futimens(fileno(file), times) == 0;
}
