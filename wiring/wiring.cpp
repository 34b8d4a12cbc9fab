#include "wiring/wiring.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#include "pc/device_wire.h"
#include "seam/dos.h"
#include "sim/sim_wire.h"

namespace wiring {

namespace {

std::string Env(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

}  // namespace

std::unique_ptr<pc::Machine> MachineFromEnvironment(const Platform& platform) {
    pc::MachineConfig config;
    config.host = &platform.host;
    config.testMode = false;
    config.hostKeyboard = true;
    std::string clock = Env("PICDL_CLOCK", "real");
    if (clock == "virtual") {
        config.clock = pc::Clock::Mode::Virtual;
    } else if (clock == "real") {
        config.clock = pc::Clock::Mode::Real;
    } else {
        throw std::runtime_error("PICDL_CLOCK=" + clock + ": expected real or virtual");
    }
    // Checked before anything is made, the trace included.
    std::string port = Env("PICDL_PORT", platform.defaultPort);
    if (port.empty()) throw std::runtime_error(std::string("PICDL_PORT is empty: expected sim or ") + platform.deviceKind);
    // Virtual time jumps to the next event, and only the simulated camera
    // makes events: a real device would be flooded with wake bytes.
    if (config.clock == pc::Clock::Mode::Virtual && port != "sim")
        throw std::runtime_error(std::string("PICDL_CLOCK=virtual needs PICDL_PORT=sim, not the ") +
                                 platform.deviceWord + " " + port);
    // With the camera in the process the real clock is kept by pacing
    // virtual time: the exchange is the same, and the process sleeps once
    // per stretch instead of once per character.
    if (config.clock == pc::Clock::Mode::Real && port == "sim") config.clock = pc::Clock::Mode::Paced;
    config.tracePath = Env("PICDL_TRACE", "");
    // "download": every file keeps the time it was written.
    const std::string fileTime = Env("PICDL_FILE_TIME", "taken");
    if (fileTime != "taken" && fileTime != "download")
        throw std::runtime_error("PICDL_FILE_TIME=" + fileTime + ": expected download or taken");
    config.fileDates = fileTime == "taken";
    auto machine = std::make_unique<pc::Machine>(config);

    // The line is made when the program first reaches for its port, so that
    // a run that ends on its command line never opens or changes a device.
    pc::Machine* m = machine.get();
    if (port == "sim") {
        std::string card = Env("PICDL_CARD", "");
        if (card.empty()) card = platform.defaultCard();
        std::string options = Env("PICDL_SIM", "");
        m->connectOnFirstUse([m, card, options](std::string* error) {
            std::unique_ptr<pc::Wire> wire = sim::MakeSimWire(m->clock(), m->trace(), card, options, error);
            if (!wire) *error = "simulated camera (" + card + "): " + *error;
            return wire;
        });
    } else {
        pc::Host* host = &platform.host;
        m->connectOnFirstUse([m, host, port](std::string* error) -> std::unique_ptr<pc::Wire> {
            std::unique_ptr<pc::SerialDevice> device = host->openSerialDevice(port, error);
            if (!device) {
                *error = "picdl: " + *error;  // the reason names the device
                return nullptr;
            }
            return std::make_unique<pc::DeviceWire>(std::move(device), m->clock(), m->trace());
        });
    }
    return machine;
}

int Run(const Platform& platform, int (*program)(int argc, char** argv), int argc, char** argv) {
    std::unique_ptr<pc::Machine> machine;
    try {
        machine = MachineFromEnvironment(platform);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "picdl: %s\n", e.what());
        return 1;
    }
    int status = program(argc, argv);
    dos_exit(status);
}

}  // namespace wiring
