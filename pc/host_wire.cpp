/*
 * Refuses every path, returning null with the reason in *error.
 */
#include "host_wire.h"

namespace pc {

std::unique_ptr<Wire> MakeHostWire(const std::string& path, Clock&, std::string* error) {
    *error = "cannot open " + path + ": not supported yet";
    return nullptr;
}

}  // namespace pc
