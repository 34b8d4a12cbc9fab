// Files over DOS handles: create, write, commit, date, close, delete,
// rename, and a name's attributes.
// Binary and unbuffered: fwrite hands the bytes to DOS at once. errno is set
// from the DOS error code on every failure.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos/runtime.h"
#include "seam/dos.h"

extern "C" int errno = 0;

bool dosrt::fileDates = true;

struct FILE {
    bool open;
    uint16_t handle;
};

namespace dosrt {

namespace {

constexpr int kFiles = 4;
FILE files[kFiles];

// DOS error codes (AX after a call with the carry set).
constexpr uint16_t kErrFileNotFound = 0x02;
constexpr uint16_t kErrPathNotFound = 0x03;
constexpr uint16_t kErrTooManyOpen = 0x04;
constexpr uint16_t kErrAccessDenied = 0x05;
constexpr uint16_t kErrBadHandle = 0x06;
constexpr uint16_t kErrNoMemory = 0x08;
constexpr uint16_t kErrBadDrive = 0x0F;
constexpr uint16_t kErrNotSameDevice = 0x11;
constexpr uint16_t kErrWriteProtected = 0x13;
constexpr uint16_t kErrFileExists = 0x50;

constexpr uint16_t kNormalAttributes = 0;
constexpr uint8_t kGetAttributes = 0x00;  // AL of function 43h
constexpr uint8_t kSetFileDate = 0x01;    // AL of function 57h
constexpr uint16_t kFirstFatYear = 1980;  // the years a FAT folder entry holds
constexpr uint16_t kLastFatYear = 2107;
constexpr size_t kNameRoom = 128;

int ErrnoOf(uint16_t dosError) {
    switch (dosError) {
    case kErrFileNotFound:
    case kErrPathNotFound:
    case kErrBadDrive:
        return ENOENT;
    case kErrTooManyOpen:
        return EMFILE;
    case kErrAccessDenied:
    case kErrWriteProtected:
        return EACCES;
    case kErrBadHandle:
        return EBADF;
    case kErrNoMemory:
        return ENOMEM;
    case kErrNotSameDevice:
        return EXDEV;
    case kErrFileExists:
        return EEXIST;
    default:
        return EIO;
    }
}

// DOS reads a name from the program's segment (DS:DX): a name from the heap
// is copied there first.
bool CopyName(const char* name, char (&room)[kNameRoom]) {
    size_t length = std::strlen(name);
    if (length >= kNameRoom) {
        errno = ENOENT;
        return false;
    }
    std::memcpy(room, name, length + 1);
    return true;
}

uint16_t Near(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// A DOS call that fails sets errno; returns the call's carry. A Ctrl-C that
// DOS notices during a file call stays pending until the next keyboard
// check, delay or idle call, as in the Linux build: the system writes a file
// with none of those between its open and its close.
bool Call(Regs& r) {
    bool failed = Int21(r);
    if (failed) errno = ErrnoOf(r.ax);
    return failed;
}

}  // namespace

}  // namespace dosrt

using namespace dosrt;

FILE* fopen(const char* name, const char* mode) {
    uint8_t function;
    if (std::strcmp(mode, "wb") == 0 || std::strcmp(mode, "w") == 0) {
        function = kDosCreate;
    } else if (std::strcmp(mode, "wbx") == 0 || std::strcmp(mode, "wxb") == 0 || std::strcmp(mode, "wx") == 0) {
        function = kDosCreateNew;
    } else {
        errno = EINVAL;
        return nullptr;
    }
    FILE* file = nullptr;
    for (FILE& f : files)
        if (!f.open) file = &f;
    if (file == nullptr) {
        errno = EMFILE;
        return nullptr;
    }
    char near[kNameRoom];
    if (!CopyName(name, near)) return nullptr;
    Regs r;
    r.ax = Ah(function);
    r.cx = kNormalAttributes;
    r.dx = Near(near);
    if (Call(r)) {
        // A new file over a folder is refused with another error (DOSBox:
        // path not found), but the name is taken all the same.
        const int error = errno;
        uint16_t attributes = 0;
        const bool taken = function == kDosCreateNew && error != EEXIST && dos_getfileattr(name, &attributes) == 0;
        errno = taken ? EEXIST : error;
        return nullptr;
    }
    file->open = true;
    file->handle = r.ax;
    return file;
}

size_t fwrite(const void* bytes, size_t size, size_t count, FILE* file) {
    if (file == nullptr || !file->open) {
        errno = EBADF;
        return 0;
    }
    if (size == 0 || count == 0) return 0;
    const size_t total = size * count;
    uint16_t error = 0;
    int32_t written = WriteHandle(file->handle, bytes, total, &error);
    if (written < 0) {
        errno = ErrnoOf(error);
        return 0;
    }
    if (static_cast<size_t>(written) < total) errno = ENOSPC;  // DOS writes short when the disk is full
    return static_cast<size_t>(written) / size;
}

int fflush(FILE* file) {
    if (file != nullptr && !file->open) {
        errno = EBADF;
        return EOF;
    }
    return 0;  // nothing is held back
}

int fclose(FILE* file) {
    if (file == nullptr || !file->open) {
        errno = EBADF;
        return EOF;
    }
    file->open = false;
    Regs r;
    r.ax = Ah(kDosClose);
    r.bx = file->handle;
    return Call(r) ? EOF : 0;
}

int remove(const char* name) {
    char near[kNameRoom];
    if (!CopyName(name, near)) return -1;
    Regs r;
    r.ax = Ah(kDosDelete);
    r.dx = Near(near);
    return Call(r) ? -1 : 0;
}

// DOS does not replace an existing name: renaming onto one fails (EACCES
// or EEXIST), and the caller removes it first.
int rename(const char* from, const char* to) {
    char nearFrom[kNameRoom], nearTo[kNameRoom];
    if (!CopyName(from, nearFrom) || !CopyName(to, nearTo)) return -1;
    Regs r;
    r.ax = Ah(kDosRename);
    r.dx = Near(nearFrom);
    r.di = Near(nearTo);  // ES:DI, ES the program's segment
    return Call(r) ? -1 : 0;
}

// Function 4300h: the attributes as DOS keeps them (read-only 01h,
// hidden 02h, system 04h, folder 10h, archive 20h).
int dos_getfileattr(const char* name, uint16_t* attributes) {
    char near[kNameRoom];
    if (!CopyName(name, near)) return -1;
    Regs r;
    r.ax = Ah(kDosFileAttributes, kGetAttributes);
    r.dx = Near(near);
    if (Call(r)) return -1;
    *attributes = r.cx;
    return 0;
}

int dos_commit(std::FILE* file) {
    if (fflush(file) != 0) return -1;
    Regs r;
    r.ax = Ah(kDosCommit);
    r.bx = file->handle;
    return Call(r) ? -1 : 0;
}

// Function 5701h: DOS keeps the date for the folder entry it writes at the
// close, in place of the time of the last write. FAT's packing: DX bits
// 15-9 the year less 1980, 8-5 the month, 4-0 the day; CX bits 15-11 the
// hour, 10-5 the minute, 4-0 the second halved, an odd one rounded down.
int dos_setftime(std::FILE* file, const dos_ftime* when) {
    if (file == nullptr || !file->open) {
        errno = EBADF;
        return -1;
    }
    if (!fileDates) return 0;
    if (when->year < kFirstFatYear || when->year > kLastFatYear || when->month < 1 || when->month > 12 ||
        when->day < 1 || when->day > 31 || when->hour > 23 || when->minute > 59 || when->second > 59) {
        errno = EINVAL;
        return -1;
    }
    Regs r;
    r.ax = Ah(kDosFileDate, kSetFileDate);
    r.bx = file->handle;
    r.cx = static_cast<uint16_t>(when->hour << 11 | when->minute << 5 | when->second / 2);
    r.dx = static_cast<uint16_t>((when->year - kFirstFatYear) << 9 | when->month << 5 | when->day);
    return Call(r) ? -1 : 0;
}

char* strerror(int error) {
    switch (error) {
    case 0: return const_cast<char*>("Success");
    case EPERM: return const_cast<char*>("Operation not permitted");
    case ENOENT: return const_cast<char*>("No such file or directory");
    case EIO: return const_cast<char*>("Input/output error");
    case EBADF: return const_cast<char*>("Bad file descriptor");
    case ENOMEM: return const_cast<char*>("Cannot allocate memory");
    case EACCES: return const_cast<char*>("Permission denied");
    case EEXIST: return const_cast<char*>("File exists");
    case EXDEV: return const_cast<char*>("Invalid cross-device link");
    case EINVAL: return const_cast<char*>("Invalid argument");
    case EMFILE: return const_cast<char*>("Too many open files");
    case ENOSPC: return const_cast<char*>("No space left on device");
    case ENOSYS: return const_cast<char*>("Function not implemented");
    default: return const_cast<char*>("Unknown error");
    }
}
