/*
 * Opens the host device at path and gives the wire sole ownership of it; a failed open returns
 * null.
 */
#include "linux/host_wire.h"

#include "linux/host_device.h"

namespace pc {

std::unique_ptr<Wire> MakeHostWire(const std::string& path, Clock& clock, std::string* error, Trace* trace) {
    std::unique_ptr<HostDevice> device = HostDevice::Open(path, error);
    if (!device) return nullptr;
    return std::make_unique<HostDeviceWire>(std::move(device), clock, trace);
}

}  // namespace pc
