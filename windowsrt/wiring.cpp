#include "windowsrt/wiring.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "sim/sim_wire.h"
#include "windows/device_wire.h"
#include "windows/host.h"

namespace windowsrt {

namespace {

std::string Env(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

// The card folder beside the .exe, as the ZIP and the install lay it out;
// for a program in the build tree, the source tree's sample card.
std::string DefaultCard() {
    char path[MAX_PATH * 4];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::error_code error;
    std::filesystem::path beside = std::filesystem::path(std::string(path, length)).parent_path() / "card";
    if (length > 0 && length < sizeof path && std::filesystem::is_directory(beside, error)) return beside.string();
    if (std::filesystem::is_directory(PICDL_SOURCE_CARD_DIR, error)) return PICDL_SOURCE_CARD_DIR;
    return beside.string();
}

}  // namespace

std::unique_ptr<pc::Machine> MachineFromEnvironment() {
    pc::MachineConfig config;
    config.host = &windowshost::WindowsHost();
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
    std::string port = Env("PICDL_PORT", "COM3");
    if (port.empty()) throw std::runtime_error("PICDL_PORT is empty: expected sim or a COM port");
    // Virtual time jumps to the next event, and only the simulated camera
    // makes events: a real port would be flooded with wake bytes.
    if (config.clock == pc::Clock::Mode::Virtual && port != "sim")
        throw std::runtime_error("PICDL_CLOCK=virtual needs PICDL_PORT=sim, not the port " + port);
    // With the camera in the process the real clock is kept by pacing
    // virtual time: the exchange is the same, and the process sleeps once
    // per stretch instead of once per character.
    if (config.clock == pc::Clock::Mode::Real && port == "sim") config.clock = pc::Clock::Mode::Paced;
    config.tracePath = Env("PICDL_TRACE", "");
    auto machine = std::make_unique<pc::Machine>(config);

    pc::Machine* m = machine.get();
    if (port == "sim") {
        std::string card = Env("PICDL_CARD", "");
        if (card.empty()) card = DefaultCard();
        std::string options = Env("PICDL_SIM", "");
        m->connectOnFirstUse([m, card, options](std::string* error) {
            std::unique_ptr<pc::Wire> wire = sim::MakeSimWire(m->clock(), m->trace(), card, options, error);
            if (!wire) *error = "simulated camera (" + card + "): " + *error;
            return wire;
        });
    } else {
        m->connectOnFirstUse([m, port](std::string* error) {
            std::unique_ptr<pc::Wire> wire = windowshost::MakeComWire(port, m->clock(), error, m->trace());
            if (!wire) *error = "picdl: " + *error;  // the reason names the port
            return wire;
        });
    }
    return machine;
}

}  // namespace windowsrt
