/*
 * Opens a serial device and moves its ownership into the wire it returns.
 */
#include "linux/device_wire.h"

#include "linux/serial_device.h"

namespace linuxhost {

std::unique_ptr<pc::Wire> MakeHostWire(const std::string& path, pc::Clock& clock, std::string* error, pc::Trace* trace) {
    std::unique_ptr<HostDevice> device = HostDevice::Open(path, error);
    // Open was handed error, so no reason is added here.
    if (!device) return nullptr;
    return std::make_unique<HostDeviceWire>(std::move(device), clock, trace);
}

}  // namespace linuxhost
