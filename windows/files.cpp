// The seam's file calls on Windows: a file's data to the disk before its
// rename, a name's DOS attributes, and the rename itself, which replaces
// the earlier file in one step. With them, the C library's calls whose
// Windows forms fall short, as the programs are linked (--wrap): the
// exclusive create of fopen's "x", which the C runtime ignores, and the
// writes to a file so created, whose failures the C runtime misreports (a
// short write to a full drive comes back as "Invalid argument"). And the host's
// dating of an open file.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "seam/dos.h"
#include "windows/host.h"

extern "C" {
std::FILE* __real_fopen(const char* name, const char* mode);
size_t __real_fwrite(const void* bytes, size_t size, size_t count, std::FILE* file);
int __real_fclose(std::FILE* file);
}

namespace {

// The errno for a Win32 error of a file call.
int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT: return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_FILE_TOO_LARGE: return EFBIG;
        case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
        default: return EIO;
    }
}

// The binary files fopen's "x" created, while they are open: their writes
// go to the disk through the host (__wrap_fwrite). Streams beyond these few
// are written by the C runtime.
constexpr int kCreatedFiles = 8;
std::FILE* gCreated[kCreatedFiles];

std::FILE** SlotOf(std::FILE* file) {
    for (std::FILE*& slot : gCreated)
        if (slot == file) return &slot;
    return nullptr;
}

}  // namespace

int dos_commit(std::FILE* file) {
    if (std::fflush(file) != 0) return -1;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    if (!FlushFileBuffers(handle)) {
        errno = ErrnoOf(GetLastError());
        return -1;
    }
    return 0;
}

bool windowshost::DateFile(std::FILE* file, const std::tm& local) {
    SYSTEMTIME moment{};
    moment.wYear = static_cast<WORD>(local.tm_year + 1900);
    moment.wMonth = static_cast<WORD>(local.tm_mon + 1);
    moment.wDay = static_cast<WORD>(local.tm_mday);
    moment.wHour = static_cast<WORD>(local.tm_hour);
    moment.wMinute = static_cast<WORD>(local.tm_min);
    moment.wSecond = static_cast<WORD>(local.tm_sec);
    SYSTEMTIME universal;
    FILETIME written;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &moment, &universal) || !SystemTimeToFileTime(&universal, &written)) {
        errno = EINVAL;
        return false;
    }
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    if (!SetFileTime(handle, nullptr, nullptr, &written)) {
        errno = ErrnoOf(GetLastError());
        return false;
    }
    return true;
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

// fopen with "x" in its mode ("wx", "wbx", "wxb"): created only where
// nothing is under the name, a file, a folder or a link, with the same
// answer as elsewhere (EEXIST) when something is. A mode with "x" that
// cannot be honoured ("ax", "w+x") is refused (EINVAL); every mode without
// it is the C library's.
extern "C" std::FILE* __wrap_fopen(const char* name, const char* mode) {
    if (std::strchr(mode, 'x') == nullptr) return __real_fopen(name, mode);
    const bool binary = std::strcmp(mode, "wbx") == 0 || std::strcmp(mode, "wxb") == 0;
    if (!binary && std::strcmp(mode, "wx") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    HANDLE handle = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = ErrnoOf(GetLastError());
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | (binary ? _O_BINARY : _O_TEXT));
    if (fd == -1) {
        CloseHandle(handle);
        DeleteFileA(name);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, binary ? "wb" : "w");
    if (file == nullptr) {
        _close(fd);
        DeleteFileA(name);
        errno = EMFILE;
        return nullptr;
    }
    if (std::FILE** slot = binary ? SlotOf(nullptr) : nullptr) *slot = file;
    return file;
}

// fwrite to a file fopen's "x" created: what the stream holds, then the
// bytes, straight to the file, a short write continued where it stopped; a
// failure sets errno from the Win32 error that ended it.
extern "C" size_t __wrap_fwrite(const void* bytes, size_t size, size_t count, std::FILE* file) {
    if (file == nullptr || SlotOf(file) == nullptr || size == 0 || count == 0)
        return __real_fwrite(bytes, size, count, file);
    if (std::fflush(file) != 0) return 0;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    const char* at = static_cast<const char*>(bytes);
    size_t left = size * count;
    while (left > 0) {
        DWORD piece = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD done = 0;
        if (!WriteFile(handle, at, piece, &done, nullptr)) {
            errno = ErrnoOf(GetLastError());
            break;
        }
        if (done == 0) {
            errno = ENOSPC;  // the drive takes nothing more
            break;
        }
        at += done;
        left -= done;
    }
    return (size * count - left) / size;
}

extern "C" int __wrap_fclose(std::FILE* file) {
    if (std::FILE** slot = file ? SlotOf(file) : nullptr) *slot = nullptr;
    return __real_fclose(file);
}

// The C library's rename, as the programs are linked (--wrap=rename): the
// C library's own refuses to replace an existing file, which would make the
// system remove the earlier picture first. MoveFileEx replaces it in one
// step and returns once the move is on the disk.
extern "C" int __wrap_rename(const char* from, const char* to) {
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    errno = ErrnoOf(GetLastError());
    return -1;
}
