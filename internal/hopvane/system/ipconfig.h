// The workstation's own IPv4 addresses, listed by interface.
#pragma once

#include <string>

namespace hopvane {

// One "Interface: <name>\nIP Address: <address>\n" block per non-loopback
// IPv4 address (IPv4-mapped IPv6 included), interfaces in the kernel's order
// whether up or down, each interface's addresses in the kernel's order.
// "Error: <cause>" when the interfaces cannot be listed.
std::string IPConfig();

}  // namespace hopvane
