// The seam's file calls on Windows: a file's data to the disk before its
// rename, a name's DOS attributes, and the rename itself, which replaces
// the earlier file in one step.
#include <windows.h>

#include <io.h>

#include <cerrno>
#include <cstdio>

#include "seam/dos.h"

int dos_commit(std::FILE* file) {
    if (std::fflush(file) != 0) return -1;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE || !FlushFileBuffers(handle)) {
        errno = EIO;
        return -1;
    }
    return 0;
}

int dos_getfileattr(const char* name, uint16_t* attributes) {
    DWORD found = GetFileAttributesA(name);
    if (found == INVALID_FILE_ATTRIBUTES) {
        errno = ENOENT;
        return -1;
    }
    uint16_t result = 0;
    if (found & FILE_ATTRIBUTE_DIRECTORY) result |= DOS_ATTR_DIRECTORY;
    else if (found & FILE_ATTRIBUTE_READONLY) result |= DOS_ATTR_READONLY;
    *attributes = result;
    return 0;
}

// The C library's rename, as the programs are linked (--wrap=rename): the
// C library's own refuses to replace an existing file, which would make the
// system remove the earlier picture first. MoveFileEx replaces it in one
// step and returns once the move is on the disk.
extern "C" int __wrap_rename(const char* from, const char* to) {
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: errno = ENOENT; break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: errno = EACCES; break;
        case ERROR_DISK_FULL: errno = ENOSPC; break;
        default: errno = EIO; break;
    }
    return -1;
}
