// Under Wine, a peer that is no Wine process (a Linux program on the same machine) has no owner
// in Wine's TCP tables. Its owner is then read where Linux keeps it, the kernel's table of TCP
// sockets, and compared with the Unix user this process runs as. Windows itself never needs it.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/peer_owner.h"

namespace lattix::platform::win32 {

bool RunsUnderWine();

// The peer's owner when it is this process's own Unix user (CurrentUserId then), another text
// naming the other Unix user otherwise; nothing when not under Wine or the table does not say.
// Addresses are 4 or 16 bytes in network order, ports in host order.
std::optional<UserId> WinePeerOwner(const std::uint8_t *peer_address, const std::uint8_t *local_address,
                                    std::size_t address_size, std::uint16_t peer_port,
                                    std::uint16_t local_port);

}  // namespace lattix::platform::win32
