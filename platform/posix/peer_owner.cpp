#include "platform/peer_owner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

#include "proc_tcp_table.h"

namespace lattix::platform {

namespace {

// The kernel answers a single-socket query while it handles the request, so the reply is
// normally there at once; this only bounds a kernel that does not answer.
constexpr int kReplyWaitMs = 100;

// Sockets in these states keep no owner (the kernel reports uid 0 for them): TIME_WAIT and
// the request sockets of a half-open connection.
constexpr unsigned kTcpTimeWait = 6;
constexpr unsigned kTcpNewSynRecv = 12;

bool KeepsOwner(unsigned state) { return state != kTcpTimeWait && state != kTcpNewSynRecv; }

// The peer's socket as it sees itself: its own address and port first, ours second.
struct TcpPair {
  int family = 0;
  std::array<std::uint8_t, 16> peer_address{};
  std::uint16_t peer_port = 0;  // network order
  std::array<std::uint8_t, 16> local_address{};
  std::uint16_t local_port = 0;  // network order
};

bool SetEnd(const sockaddr_storage &address, int family, std::array<std::uint8_t, 16> *bytes,
            std::uint16_t *port) {
  if (address.ss_family != family) return false;
  if (family == AF_INET) {
    const auto &v4 = reinterpret_cast<const sockaddr_in &>(address);
    std::memcpy(bytes->data(), &v4.sin_addr, sizeof v4.sin_addr);
    *port = v4.sin_port;
    return true;
  }
  const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(address);
  std::memcpy(bytes->data(), &v6.sin6_addr, sizeof v6.sin6_addr);
  *port = v6.sin6_port;
  return true;
}

std::optional<TcpPair> PairOf(int fd) {
  sockaddr_storage local{};
  sockaddr_storage peer{};
  socklen_t local_length = sizeof local;
  socklen_t peer_length = sizeof peer;
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &local_length) != 0) return std::nullopt;
  if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peer_length) != 0) return std::nullopt;
  TcpPair pair;
  pair.family = local.ss_family;
  if (pair.family != AF_INET && pair.family != AF_INET6) return std::nullopt;
  if (!SetEnd(peer, pair.family, &pair.peer_address, &pair.peer_port)) return std::nullopt;
  if (!SetEnd(local, pair.family, &pair.local_address, &pair.local_port)) return std::nullopt;
  return pair;
}

// What the socket diagnostics said about the peer's socket.
struct DiagAnswer {
  bool answered = false;  // false: the query could not be made or got no answer
  std::optional<UserId> owner;
};

DiagAnswer AskKernel(int channel, std::uint32_t sequence, const TcpPair &pair) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;  // one socket, found by its exact pair
  message.header.nlmsg_seq = sequence;
  inet_diag_req_v2 &request = message.request;
  request.sdiag_family = static_cast<std::uint8_t>(pair.family);
  request.sdiag_protocol = IPPROTO_TCP;
  request.idiag_states = ~0U;
  request.id.idiag_sport = pair.peer_port;
  request.id.idiag_dport = pair.local_port;
  const std::size_t address_size = pair.family == AF_INET ? 4 : 16;
  std::memcpy(request.id.idiag_src, pair.peer_address.data(), address_size);
  std::memcpy(request.id.idiag_dst, pair.local_address.data(), address_size);
  request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(channel, &message, sizeof message, 0, reinterpret_cast<const sockaddr *>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof message)) {
    return {};
  }
  alignas(nlmsghdr) std::array<char, 8192> buffer;
  for (;;) {
    pollfd ready{channel, POLLIN, 0};
    if (poll(&ready, 1, kReplyWaitMs) != 1) return {};
    const ssize_t size = recv(channel, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (size <= 0) return {};
    auto remaining = static_cast<unsigned>(size);
    for (auto *header = reinterpret_cast<const nlmsghdr *>(buffer.data()); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
      if (header->nlmsg_seq != sequence) continue;  // the late answer of an earlier query
      if (header->nlmsg_type == NLMSG_ERROR) return {};
      if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
          header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        return {};
      }
      const auto *found = static_cast<const inet_diag_msg *>(NLMSG_DATA(header));
      DiagAnswer answer{true, std::nullopt};
      if (KeepsOwner(found->idiag_state)) answer.owner = std::to_string(found->idiag_uid);
      return answer;
    }
  }
}

std::optional<UserId> AskProcTable(const TcpPair &pair) {
  std::ifstream table(pair.family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6");
  const std::size_t size = pair.family == AF_INET ? 4 : 16;
  return common::ProcTcpOwnerUid(
      table, common::ProcTcpEndText(pair.peer_address.data(), size, ntohs(pair.peer_port)),
      common::ProcTcpEndText(pair.local_address.data(), size, ntohs(pair.local_port)));
}

}  // namespace

UserId CurrentUserId() { return std::to_string(geteuid()); }

PeerOwnerLookup::PeerOwnerLookup(Source source)
    : channel_(source == Source::kBest
                   ? socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_SOCK_DIAG)
                   : -1) {}

PeerOwnerLookup::~PeerOwnerLookup() { Release(); }

PeerOwnerLookup::PeerOwnerLookup(PeerOwnerLookup &&other) noexcept
    : channel_(std::exchange(other.channel_, -1)), sequence_(other.sequence_) {}

PeerOwnerLookup &PeerOwnerLookup::operator=(PeerOwnerLookup &&other) noexcept {
  if (this != &other) {
    Release();
    channel_ = std::exchange(other.channel_, -1);
    sequence_ = other.sequence_;
  }
  return *this;
}

void PeerOwnerLookup::Release() {
  if (channel_ >= 0) close(static_cast<int>(std::exchange(channel_, -1)));
}

Expected<UserId> PeerOwnerLookup::OwnerOfPeer(std::intptr_t socket) {
  const auto pair = PairOf(static_cast<int>(socket));
  if (!pair) return Error{ENOTCONN, "the socket is no connected TCP socket"};
  DiagAnswer answer;
  if (channel_ >= 0) answer = AskKernel(static_cast<int>(channel_), ++sequence_, *pair);
  // No socket diagnostics (no channel, or a kernel without TCP diagnostics answers "not found"
  // for every query): the kernel's table of TCP sockets says the same, more slowly.
  const std::optional<UserId> owner = answer.answered ? answer.owner : AskProcTable(*pair);
  if (!owner) return Error{ENOENT, "no local owner of the peer's socket", ErrorKind::kNotFound};
  return *owner;
}

}  // namespace lattix::platform
