// One run of a program against the in-process simulated camera under
// virtual time, in this process: the machine is built in test mode so that
// the program's end comes back here, and the state of the port can be looked
// at afterwards. Built once per program, with that program's profile.
//
//     matrix_run_<program> CARD SIMOPTIONS LIMIT FILELIMIT [ARG...]
//
// LIMIT is the virtual time, in seconds, by which the run must have ended;
// at that time Ctrl-C is raised, so a run that does not end still comes back.
// FILELIMIT is the largest file size the run may write (-1: none). Runs in
// the current directory. Prints one line on standard output:
//     status S closed C time NANOS limit L
// followed by the program's standard error.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "seam/pc_hardware.h"
#include "serial/serial.h"
#include "sim/sim_wire.h"

namespace {

constexpr uint8_t kCom3Vector = IrqVector(kCom3Irq);
constexpr uint8_t kCom3MaskBit = 0x10;
constexpr uint8_t kIerAll = 0x0F;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s CARD SIMOPTIONS LIMIT FILELIMIT [ARG...]\n", argv[0]);
        return 64;
    }
    const std::string card = argv[1], options = argv[2];
    const pc::Nanos limit = std::strtoull(argv[3], nullptr, 10) * pc::kSecond;
    const long long fileLimit = std::strtoll(argv[4], nullptr, 10);
    if (fileLimit >= 0) {
        // A write past the limit fails with EFBIG, as on a full disk.
        signal(SIGXFSZ, SIG_IGN);
        rlimit rl;
        getrlimit(RLIMIT_FSIZE, &rl);
        rl.rlim_cur = static_cast<rlim_t>(fileLimit);
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return 65;
    }

    pc::MachineConfig config;
    config.clock = pc::Clock::Mode::Virtual;
    config.testMode = true;
    pc::Machine machine(config);
    std::string error;
    auto wire = sim::MakeSimWire(machine.clock(), nullptr, card, options, &error);
    if (!wire) {
        std::fprintf(stderr, "camera: %s\n", error.c_str());
        return 66;
    }
    machine.connect(std::move(wire));
    const DosIsr vectorBefore = machine.cpu().vector(kCom3Vector);
    machine.clock().schedule(limit, [&machine] { machine.raiseSigint(); });

    std::vector<char*> args{const_cast<char*>("picdl")};
    for (int i = 5; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);

    int status = -1;
    try {
        dos_exit(dos_main(static_cast<int>(args.size()) - 1, args.data()));
    } catch (const pc::ProgramEnd& end) {
        status = end.status;
    }

    // The report itself may be written again.
    rlimit rl;
    getrlimit(RLIMIT_FSIZE, &rl);
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_FSIZE, &rl);

    // Closed: ring released, interrupt masked and disabled at the UART, OUT2
    // off, and the vector that was there before the run is back.
    const bool closed = SerialDriver.ring == nullptr && (machine.pic().mask() & kCom3MaskBit) != 0 &&
                        (machine.uart().ier() & kIerAll) == 0 && (machine.uart().mcr() & kMcrOut2) == 0 &&
                        machine.cpu().vector(kCom3Vector) == vectorBefore;
    std::printf("status %d closed %d time %llu limit %d\n", status, closed ? 1 : 0,
                static_cast<unsigned long long>(machine.clock().now()), machine.clock().now() >= limit ? 1 : 0);
    std::fwrite(machine.console().err().data(), 1, machine.console().err().size(), stdout);
    return 0;
}
