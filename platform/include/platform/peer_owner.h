// Who is on the other end of a loopback TCP connection: the local user whose program owns the
// peer's socket. The service serves only its own user's pages, so one user's pages never reach
// another user's modules.
//
// POSIX: the kernel's socket diagnostics (one netlink query for the peer's address and port
// pair), with /proc/net/tcp and /proc/net/tcp6 when that query cannot be made.
// Windows: GetExtendedTcpTable gives the process that owns the peer's end of the pair, and that
// process's token its user.
#pragma once

#include <cstdint>
#include <string>

#include "platform/expected.h"

namespace lattix::platform {

// A local user as the system names it: the uid in decimal on POSIX, the SID text on Windows.
using UserId = std::string;

UserId CurrentUserId();

class PeerOwnerLookup {
 public:
  enum class Source {
    kBest,      // the fast way, the slow one when that cannot answer
    kTcpTable,  // only the slow way (POSIX: /proc/net/tcp), for tests of that way
  };

  // Opens the channel to the kernel once, so that a lookup needs no descriptor of its own.
  explicit PeerOwnerLookup(Source source = Source::kBest);
  ~PeerOwnerLookup();
  PeerOwnerLookup(PeerOwnerLookup &&other) noexcept;
  PeerOwnerLookup &operator=(PeerOwnerLookup &&other) noexcept;
  PeerOwnerLookup(const PeerOwnerLookup &) = delete;
  PeerOwnerLookup &operator=(const PeerOwnerLookup &) = delete;

  // The owner of the peer's end of an accepted TCP connection on this machine (socket: the
  // accepted socket's native handle). Fails with kNotFound when the system knows no owner (the
  // peer has gone, or the connection is not local), with kFailed when the socket is no TCP
  // connection.
  Expected<UserId> OwnerOfPeer(std::intptr_t socket);

 private:
  void Release();
  std::intptr_t channel_ = -1;
  std::uint32_t sequence_ = 0;
};

}  // namespace lattix::platform
