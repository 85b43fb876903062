// POSIX form: sockets of the POSIX API (Windows: win32/test/peer_owner_win32_test.cpp).
#ifndef _WIN32
#include "platform/peer_owner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "lattix_test/expected_value.h"
#include "lattix_test/needs_root.h"
#include "lattix_test/other_user.h"
#include "platform/process.h"

namespace lattix::platform {
namespace {

using namespace std::chrono_literals;
using Source = PeerOwnerLookup::Source;

// A descriptor that closes itself.
class Fd {
 public:
  // Takes ownership of fd; -1 stands for holding nothing, and the destructor then closes nothing.
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  // The source is left at -1, so exactly one object closes the descriptor.
  Fd(Fd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  // The old descriptor moves into other and is closed when other is destroyed. For a temporary
  // that is the end of the statement, so assigning Fd() closes at once.
  Fd &operator=(Fd &&other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// A listener on an ephemeral port of a loopback address; nothing where the address is missing.
struct Listener {
  Fd fd;
  sockaddr_storage address{};
  socklen_t length = 0;
  std::uint16_t port = 0;

  // The address starts zeroed, so its port is 0 and the kernel picks a free one. Any early return
  // closes the socket through the listener's Fd.
  static std::optional<Listener> Open(int family) {
    Listener listener;
    listener.fd = Fd(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.fd.get() < 0) return std::nullopt;
    if (family == AF_INET) {
      auto &v4 = reinterpret_cast<sockaddr_in &>(listener.address);
      v4.sin_family = AF_INET;
      v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      listener.length = sizeof v4;
    } else {
      auto &v6 = reinterpret_cast<sockaddr_in6 &>(listener.address);
      v6.sin6_family = AF_INET6;
      v6.sin6_addr = in6addr_loopback;
      listener.length = sizeof v6;
    }
    auto *address = reinterpret_cast<sockaddr *>(&listener.address);
    // getsockname must follow bind: it overwrites the zero port in address with the chosen one,
    // which Connect and the port field below both use. The backlog lets a client's connect finish
    // before anyone calls Accept, so one thread can do both in turn.
    if (bind(listener.fd.get(), address, listener.length) != 0 || listen(listener.fd.get(), 4) != 0 ||
        getsockname(listener.fd.get(), address, &listener.length) != 0) {
      return std::nullopt;
    }
    listener.port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in &>(listener.address).sin_port
                                            : reinterpret_cast<sockaddr_in6 &>(listener.address).sin6_port);
    return listener;
  }

  // Blocks until the kernel has completed the handshake, which needs no Accept. A failed connect
  // gives an empty Fd, so callers check get() for a negative value.
  Fd Connect() const {
    Fd client(socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connect(client.get(), reinterpret_cast<const sockaddr *>(&address), length) != 0) return Fd();
    return client;
  }

  // The next connection, within limit.
  Fd Accept(std::chrono::milliseconds limit) const {
    pollfd ready{fd.get(), POLLIN, 0};
    // A timeout returns 0 and an error -1; both give an empty Fd, so a client that never arrives
    // fails the test instead of hanging it in accept4.
    if (poll(&ready, 1, static_cast<int>(limit.count())) != 1) return Fd();
    return Fd(accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
  }
};

// The parameter is the source the lookup uses, so each case below runs against both.
class PeerOwner : public ::testing::TestWithParam<Source> {};

TEST_P(PeerOwner, OwnConnectionIsOwnUser) {
  auto listener = Listener::Open(AF_INET);
  ASSERT_TRUE(listener);
  const Fd client = listener->Connect();
  ASSERT_GE(client.get(), 0) << std::strerror(errno);
  const Fd accepted = listener->Accept(5s);
  ASSERT_GE(accepted.get(), 0);
  PeerOwnerLookup lookup(GetParam());
  // On POSIX a user id is the effective uid as decimal text, so uid 1000 is "1000".
  EXPECT_EQ(CurrentUserId(), std::to_string(geteuid()));
  // The lookup is given our accepted end and must name the owner of the client's end. Both belong
  // to this process here, and value_or turns a failed lookup into a plain mismatch with "".
  EXPECT_EQ(lookup.OwnerOfPeer(accepted.get()).value_or(""), CurrentUserId());
  // Asked again on the same channel, the answer is the same.
  EXPECT_EQ(lookup.OwnerOfPeer(accepted.get()).value_or(""), CurrentUserId());
}

TEST_P(PeerOwner, OwnConnectionOverIpv6) {
  auto listener = Listener::Open(AF_INET6);
  if (!listener) GTEST_SKIP() << "no IPv6 loopback address here";
  const Fd client = listener->Connect();
  ASSERT_GE(client.get(), 0) << std::strerror(errno);
  const Fd accepted = listener->Accept(5s);
  ASSERT_GE(accepted.get(), 0);
  EXPECT_EQ(PeerOwnerLookup(GetParam()).OwnerOfPeer(accepted.get()).value_or(""), CurrentUserId());
}

TEST_P(PeerOwner, ConnectionOfAnotherUserIsThatUser) {
  const auto other = testing::OtherUser::Find();
  // Only a process of a different uid can show that the answer comes from the client's end and not
  // from our own socket.
  if (!other) LATTIX_SKIP_NEEDS_ROOT("to run a program as another uid");
  auto listener = Listener::Open(AF_INET);
  ASSERT_TRUE(listener);
  // bash's /dev/tcp: a client that holds its connection until the test closes it (10 s at most).
  Expected<ChildProcess> client = ChildProcess::Spawn(other->Command(
      {"bash", "-c",
       "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(listener->port) + " && read -t 10 -u 3"}));
  ASSERT_TRUE(client) << client.error().what;
  {
    // The accepted socket lives only in this block. Closing it gives bash's read an end of file,
    // so the child exits without sitting out its 10 s timeout; the lookup must therefore happen
    // inside the block, while the client still holds its end.
    const Fd accepted = listener->Accept(10s);
    ASSERT_GE(accepted.get(), 0) << "the other user's client did not connect";
    EXPECT_EQ(PeerOwnerLookup(GetParam()).OwnerOfPeer(accepted.get()).value_or(""), other->id());
  }
  // A child that has not ended by itself is stopped and waited for again, so it does not outlive
  // the test.
  if (!client->WaitFor(10s)) {
    client->Terminate();
    client->WaitFor(5s);
  }
}

// The service's page check leans on this: a connection of another user that comes over ::1
// (its own table, /proc/net/tcp6, on the slow way) is that user's, never ours.
TEST_P(PeerOwner, ConnectionOfAnotherUserOverIpv6IsThatUser) {
  const auto other = testing::OtherUser::Find();
  if (!other) LATTIX_SKIP_NEEDS_ROOT("to run a program as another uid");
  auto listener = Listener::Open(AF_INET6);
  if (!listener) GTEST_SKIP() << "no IPv6 loopback address here";
  Expected<ChildProcess> client = ChildProcess::Spawn(other->Command(
      {"bash", "-c",
       "exec 3<>/dev/tcp/::1/" + std::to_string(listener->port) + " && read -t 10 -u 3"}));
  ASSERT_TRUE(client) << client.error().what;
  {
    const Fd accepted = listener->Accept(10s);
    ASSERT_GE(accepted.get(), 0) << "the other user's client did not connect over ::1";
    PeerOwnerLookup lookup(GetParam());
    const Expected<UserId> owner = lookup.OwnerOfPeer(accepted.get());
    // Asserted before the value is read, so a failed lookup reports its own reason.
    ASSERT_TRUE(owner) << owner.error().what;
    EXPECT_EQ(*owner, other->id());
    EXPECT_NE(*owner, CurrentUserId());
  }
  if (!client->WaitFor(10s)) {
    client->Terminate();
    client->WaitFor(5s);
  }
}

// Three kinds of descriptor without a TCP peer: a connected Unix socket, a TCP socket that was
// never connected, and an invalid number. Each must yield a failure, never a user.
TEST_P(PeerOwner, NoOwnerWithoutALoopbackTcpPeer) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const Fd first(pair[0]);
  const Fd second(pair[1]);
  const Fd unconnected(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  PeerOwnerLookup lookup(GetParam());
  EXPECT_FALSE(lookup.OwnerOfPeer(first.get()));
  EXPECT_EQ(testing::FailureKind(lookup.OwnerOfPeer(unconnected.get())), ErrorKind::kFailed);
  EXPECT_EQ(testing::FailureKind(lookup.OwnerOfPeer(-1)), ErrorKind::kFailed);
}

TEST_P(PeerOwner, PeerThatHasGoneHasNoOwner) {
  auto listener = Listener::Open(AF_INET);
  ASSERT_TRUE(listener);
  Fd client = listener->Connect();
  ASSERT_GE(client.get(), 0);
  const Fd accepted = listener->Accept(5s);
  ASSERT_GE(accepted.get(), 0);
  // Both sides close (ours keeps its descriptor): the client's end lingers in TIME_WAIT, where
  // the kernel keeps no owner, and nothing else is left to own the connection.
  client = Fd();
  char byte;
  // Reading 0 bytes proves the client's close has arrived before our side shuts down. The client
  // thus closed first, which is what puts its end, not ours, in TIME_WAIT.
  ASSERT_EQ(read(accepted.get(), &byte, 1), 0);
  // Shutting down instead of closing keeps the descriptor valid for the lookup below.
  ASSERT_EQ(shutdown(accepted.get(), SHUT_WR), 0);
  PeerOwnerLookup lookup(GetParam());
  Expected<UserId> owner = CurrentUserId();
  // The last packets are handled by the kernel in its own time, so the lookup is repeated up to
  // 100 times, 10 ms apart, about one second in all. The loop stops at the first failure, the
  // expected result; owner starts with a value only so that the loop is entered.
  for (int i = 0; i < 100 && owner; ++i) {
    owner = lookup.OwnerOfPeer(accepted.get());
    if (owner) usleep(10'000);
  }
  EXPECT_FALSE(owner) << *owner;
}

// The generator names each run after its source, so a failure shows which way of looking up went
// wrong.
INSTANTIATE_TEST_SUITE_P(EachSource, PeerOwner, ::testing::Values(Source::kBest, Source::kTcpTable),
                         [](const auto &info) {
                           return std::string(info.param == Source::kBest ? "SocketDiagnostics" : "TcpTable");
                         });

}  // namespace
}  // namespace lattix::platform
#endif  // _WIN32
