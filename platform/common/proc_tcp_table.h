// The Linux kernel's table of TCP sockets (/proc/net/tcp, /proc/net/tcp6): who owns the socket
// of one connection. The POSIX build reads it when socket diagnostics cannot answer; the
// Windows build reads it under Wine, whose own tables know only Wine's processes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>

namespace lattix::platform::common {

// An address as the table writes it: each 32-bit word of the address (4 or 16 bytes, network
// order) in the machine's byte order, in hexadecimal; then ":" and the port (host order).
std::string ProcTcpEndText(const std::uint8_t *address, std::size_t size, std::uint16_t port);

// The uid (decimal text) owning the socket whose own end is peer and whose remote end is local,
// both as ProcTcpEndText writes them. Nothing when no such socket is listed, or it is in a
// state that keeps no owner (TIME_WAIT, a half-open request).
std::optional<std::string> ProcTcpOwnerUid(std::istream &table, const std::string &peer,
                                           const std::string &local);

}  // namespace lattix::platform::common
