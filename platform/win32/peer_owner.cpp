#include "platform/peer_owner.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstring>
#include <utility>
#include <vector>

#include "user_sid.h"
#include "wine_peer_owner.h"

namespace lattix::platform {

namespace {

// One end of a TCP connection as the TCP tables show it: address bytes and the port in network
// order.
struct TcpEnd {
  std::vector<unsigned char> address;
  DWORD port = 0;
};

std::optional<TcpEnd> EndOf(const sockaddr_storage &address) {
  if (address.ss_family == AF_INET) {
    const auto &v4 = reinterpret_cast<const sockaddr_in &>(address);
    const auto *bytes = reinterpret_cast<const unsigned char *>(&v4.sin_addr);
    return TcpEnd{{bytes, bytes + sizeof v4.sin_addr}, v4.sin_port};
  }
  if (address.ss_family == AF_INET6) {
    const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(address);
    const auto *bytes = reinterpret_cast<const unsigned char *>(&v6.sin6_addr);
    return TcpEnd{{bytes, bytes + sizeof v6.sin6_addr}, v6.sin6_port};
  }
  return std::nullopt;
}

bool Same(const TcpEnd &end, const void *address, DWORD port) {
  // The table keeps the port in the low 16 bits, in network order, as the socket address does.
  return (port & 0xffff) == end.port && std::memcmp(end.address.data(), address, end.address.size()) == 0;
}

// The table of the family's connections with their owning processes; it may grow between the
// size query and the read, so the read is tried again.
std::vector<unsigned char> ConnectionTable(ULONG family) {
  std::vector<unsigned char> table;
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = static_cast<DWORD>(table.size());
    const DWORD result = GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE, family,
                                             TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    if (result == NO_ERROR) return table;
    if (result != ERROR_INSUFFICIENT_BUFFER) break;
    table.resize(size + 4096);
  }
  return {};
}

// The process that owns the socket whose own end is peer and whose remote end is local.
std::optional<DWORD> OwnerPid(ULONG family, const TcpEnd &peer, const TcpEnd &local) {
  const std::vector<unsigned char> table = ConnectionTable(family);
  if (table.empty()) return std::nullopt;
  if (family == AF_INET) {
    const auto *rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID *>(table.data());
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
      const MIB_TCPROW_OWNER_PID &row = rows->table[i];
      if (row.dwState != MIB_TCP_STATE_TIME_WAIT && Same(peer, &row.dwLocalAddr, row.dwLocalPort) &&
          Same(local, &row.dwRemoteAddr, row.dwRemotePort)) {
        return row.dwOwningPid;
      }
    }
    return std::nullopt;
  }
  const auto *rows = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID *>(table.data());
  for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
    const MIB_TCP6ROW_OWNER_PID &row = rows->table[i];
    if (row.dwState != MIB_TCP_STATE_TIME_WAIT && Same(peer, row.ucLocalAddr, row.dwLocalPort) &&
        Same(local, row.ucRemoteAddr, row.dwRemotePort)) {
      return row.dwOwningPid;
    }
  }
  return std::nullopt;
}

}  // namespace

UserId CurrentUserId() {
  const std::optional<UserSid> user = UserSid::OfCurrentProcess();
  return user ? user->Text() : UserId();
}

// The TCP tables need no channel of their own: both sources are the same query here.
PeerOwnerLookup::PeerOwnerLookup(Source) {}
PeerOwnerLookup::~PeerOwnerLookup() { Release(); }
PeerOwnerLookup::PeerOwnerLookup(PeerOwnerLookup &&other) noexcept
    : channel_(std::exchange(other.channel_, -1)), sequence_(other.sequence_) {}
PeerOwnerLookup &PeerOwnerLookup::operator=(PeerOwnerLookup &&other) noexcept {
  std::swap(channel_, other.channel_);
  std::swap(sequence_, other.sequence_);
  return *this;
}
void PeerOwnerLookup::Release() { channel_ = -1; }

Expected<UserId> PeerOwnerLookup::OwnerOfPeer(std::intptr_t socket) {
  const auto handle = static_cast<SOCKET>(socket);
  sockaddr_storage local_address{};
  sockaddr_storage peer_address{};
  int local_length = sizeof local_address;
  int peer_length = sizeof peer_address;
  if (getsockname(handle, reinterpret_cast<sockaddr *>(&local_address), &local_length) != 0 ||
      getpeername(handle, reinterpret_cast<sockaddr *>(&peer_address), &peer_length) != 0 ||
      local_address.ss_family != peer_address.ss_family) {
    return Error{WSAENOTCONN, "the socket is no connected TCP socket"};
  }
  const std::optional<TcpEnd> local = EndOf(local_address);
  const std::optional<TcpEnd> peer = EndOf(peer_address);
  if (!local || !peer) return Error{WSAEAFNOSUPPORT, "the socket is no TCP socket"};
  const std::optional<DWORD> pid = OwnerPid(local_address.ss_family, *peer, *local);
  const std::optional<UserSid> owner = pid ? UserSid::OfProcess(*pid) : std::nullopt;
  if (owner) return owner->Text();
  // Under Wine a Linux program's connection has no Windows owner.
  const std::optional<UserId> wine_owner = win32::WinePeerOwner(
      peer->address.data(), local->address.data(), peer->address.size(),
      ntohs(static_cast<u_short>(peer->port)), ntohs(static_cast<u_short>(local->port)));
  if (!wine_owner)
    return Error{ERROR_NOT_FOUND, "no local owner of the peer's socket", ErrorKind::kNotFound};
  return *wine_owner;
}

}  // namespace lattix::platform
