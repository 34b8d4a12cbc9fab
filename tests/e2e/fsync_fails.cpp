// Loaded into a program under test (LD_PRELOAD): every commit of a file to
// the disk fails as a failing disk makes it fail, with EIO.
#include <cerrno>

extern "C" int fsync(int) {
    errno = EIO;
    return -1;
}

extern "C" int fdatasync(int) {
    errno = EIO;
    return -1;
}
