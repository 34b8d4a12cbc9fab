#include "wiring/wiring.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#include "pc/device_wire.h"
#include "seam/dos.h"
#include "seam/file_time.h"
#include "sim/sim_wire.h"

namespace wiring {

std::optional<Settings> ParseEnvironment(const Lookup& lookup, const Platform& platform, std::string* error) {
    auto value = [&lookup](const char* name, const char* fallback) {
        const char* set = lookup(name);
        return std::string(set != nullptr && *set != '\0' ? set : fallback);
    };
    auto fail = [error](const std::string& why) -> std::optional<Settings> {
        *error = why;
        return std::nullopt;
    };
    Settings settings;
    const std::string clock = value("PICDL_CLOCK", "real");
    if (clock == "virtual") {
        settings.clock = pc::Clock::Mode::Virtual;
    } else if (clock != "real") {
        return fail("PICDL_CLOCK=" + clock + ": expected real or virtual");
    }
    settings.port = value("PICDL_PORT", platform.defaultPort);
    // Virtual time jumps to the next event, and only the simulated camera
    // makes events: a real device would be flooded with wake bytes.
    if (settings.clock == pc::Clock::Mode::Virtual && settings.port != "sim")
        return fail(std::string("PICDL_CLOCK=virtual needs PICDL_PORT=sim, not the ") + platform.deviceWord + " " +
                    settings.port);
    // With the camera in the process the real clock is kept by pacing
    // virtual time: the exchange is the same, and the process sleeps once
    // per stretch instead of once per character.
    if (settings.clock == pc::Clock::Mode::Real && settings.port == "sim") settings.clock = pc::Clock::Mode::Paced;
    settings.tracePath = value("PICDL_TRACE", "");
    const std::string fileTime = value(PICDL_FILE_TIME_VARIABLE, kFileTimeWords[0].word);
    const FileTimeWord* word = FindFileTimeWord(fileTime.c_str());
    if (word == nullptr) return fail(PICDL_FILE_TIME_VARIABLE "=" + fileTime + ": " PICDL_FILE_TIME_EXPECTED);
    settings.fileDates = word->fileDates;
    if (settings.port == "sim") {
        settings.card = value("PICDL_CARD", platform.defaultCard.c_str());
        settings.simOptions = value("PICDL_SIM", "");
    }
    return settings;
}

std::unique_ptr<pc::Machine> MachineFromEnvironment(const Platform& platform) {
    std::string error;
    // Checked before anything is made, the trace included.
    const std::optional<Settings> settings = ParseEnvironment(std::getenv, platform, &error);
    if (!settings) throw std::runtime_error(error);
    pc::MachineConfig config;
    config.host = &platform.host;
    config.testMode = false;
    config.hostKeyboard = true;
    config.clock = settings->clock;
    config.tracePath = settings->tracePath;
    config.fileDates = settings->fileDates;
    auto machine = std::make_unique<pc::Machine>(config);

    // The line is made when the program first reaches for its port, so that
    // a run that ends on its command line never opens or changes a device.
    pc::Machine* m = machine.get();
    if (settings->port == "sim") {
        m->connectOnFirstUse([m, card = settings->card, options = settings->simOptions](std::string* error) {
            std::unique_ptr<pc::Wire> wire = sim::MakeSimWire(m->clock(), m->trace(), card, options, error);
            if (!wire) *error = "picdl: simulated camera (" + card + "): " + *error;
            return wire;
        });
    } else {
        pc::Host* host = &platform.host;
        m->connectOnFirstUse([m, host, port = settings->port](std::string* error) -> std::unique_ptr<pc::Wire> {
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
