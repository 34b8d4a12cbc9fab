// The seam's file calls on Linux: a file's data to the disk before its
// rename, and a name's DOS attributes.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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
