// Standard input, output and error made sure open before anything else is.
// A process started with one of them closed would otherwise hand that
// number to the next file it opens (the serial device, the trace), and the
// console's text would go there: down the line to the camera, say.
#ifndef PICDL_LINUX_STANDARD_FDS_H
#define PICDL_LINUX_STANDARD_FDS_H

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace linuxhost {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed: input
// then ends at once, output goes nowhere. Ends the process with status 1
// when even that cannot be had (nothing is opened at all then).
inline void EnsureStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is fd itself: the ones below it are open.
        int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd) _exit(1);
    }
}

}  // namespace linuxhost

#endif
