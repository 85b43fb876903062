// One service per user: a second user's service starts beside the first one's, on the next
// port, and each serves only its own user's pages; a page that reaches the other user's service
// is refused at once and finds its own on the next port. Another user can neither keep our
// service from starting (the instance lock is ours alone) nor reach it over IPv6.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "lattix_test/expected_value.h"
#include "lattix_test/forked_as_user.h"
#include "lattix_test/needs_root.h"
#include "lattix_test/other_user.h"
#include "service_fixture.h"

#ifndef LATTIX_PAGE_PROBE
#error LATTIX_PAGE_PROBE names the page probe program
#endif

namespace lattix::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The uid that owns a process, from /proc; empty when it has gone.
std::string OwnerOf(const std::string &pid) {
  std::ifstream status(fs::path("/proc") / pid / "status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("Uid:")) continue;
    std::string real;
    std::istringstream(line.substr(4)) >> real;
    return real;
  }
  return {};
}

class PerUser : public ServiceTest {
 protected:
  void SetUp() override {
    other_ = lattix::testing::OtherUser::Find();
    if (!other_) LATTIX_SKIP_NEEDS_ROOT("to run a second service as another uid");
    ServiceTest::SetUp();
    // The other user's own runtime dir, registry with the test plug-in, and plug-in log.
    fs::create_directory(other_home_ / "run");
    fs::create_directory(other_home_ / "registry");
    RegisterPlugin(other_home_ / "registry");
    std::ofstream(other_home_ / "cert.pem") << Certificate();
    ASSERT_TRUE(other_->Own(other_home_.path()));
  }

  void TearDown() override {
    if (other_service_.IsValid() && other_service_.IsRunning()) {
      SendSignal(std::to_string(other_service_.Id()), "TERM");
      if (!other_service_.WaitFor(20000ms)) {
        ADD_FAILURE() << "the other user's service did not stop";
        other_service_.Terminate();
        other_service_.WaitFor(5000ms);
      }
    }
    if (HasFailure()) std::cout << "--- other user's service ---\n" << ReadText(other_home_ / "service.out");
    ServiceTest::TearDown();
  }

  // Runs a command as the other user with its own folders.
  platform::ChildProcess SpawnAsOther(const std::vector<std::string> &command) {
    std::vector<std::string> argv{"env",
                                  "HOME=" + other_home_.path().string(),
                                  "LATTIX_RUNTIME_DIR=" + (other_home_ / "run").string(),
                                  "LATTIX_REGISTRY_DIR=" + (other_home_ / "registry").string(),
                                  "LATTIX_TEST_PLUGIN_LOG=" + (other_home_ / "plugin.log").string()};
    argv.insert(argv.end(), command.begin(), command.end());
    return testing::ExpectValue(platform::ChildProcess::Spawn(other_->Command(argv)));
  }

  std::optional<std::uint16_t> StartOtherService() {
    const fs::path output = other_home_ / "service.out";
    other_service_ = SpawnAsOther({"sh", "-c", "exec \"$0\" >>\"$1\" 2>&1", LATTIX_SERVICE_FILE, output.string()});
    if (!other_service_.IsValid()) return std::nullopt;
    return WaitListening(other_service_, output);
  }

  // What the page probe, run as the other user, printed.
  std::string ProbeAsOther(const std::string &request) {
    const fs::path output = other_home_ / "probe.out";
    auto probe = SpawnAsOther({"sh", "-c", "exec \"$0\" \"$1\" \"$2\" >\"$3\" 2>&1", LATTIX_PAGE_PROBE,
                               (other_home_ / "cert.pem").string(), request, output.string()});
    EXPECT_TRUE(probe.IsValid());
    if (!probe.WaitFor(60000ms)) {
      ADD_FAILURE() << "the page probe did not end";
      probe.Terminate();
      probe.WaitFor(5000ms);
    }
    return ReadText(output);
  }

  std::optional<lattix::testing::OtherUser> other_;
  lattix::testing::ScopedTempFolder other_home_{"lattix-other-user"};
  platform::ChildProcess other_service_;
};

TEST_F(PerUser, EachUserHasOwnServiceAndOnlyOwnPages) {
  ASSERT_TRUE(StartService());
  EXPECT_EQ(port(), 34581);
  const auto other_port = StartOtherService();
  ASSERT_TRUE(other_port) << "the other user's service did not start beside ours";
  EXPECT_EQ(*other_port, 34582);

  // The other user's page tries 34581 first: our service refuses it before TLS, and the page
  // is served on 34582 by its own user's service, with that user's module host and plug-in.
  Request request;
  request.fname = "pid";
  request.tabid = "other-tab";
  const std::string probe = ProbeAsOther(request.Text());
  EXPECT_NE(probe.find("port 34582\n"), std::string::npos) << probe;
  const std::string other_host = PidOfReply(probe);
  ASSERT_FALSE(other_host.empty()) << probe;
  EXPECT_EQ(OwnerOf(other_host), other_->id());
  EXPECT_NE(Output().find("Connection of user " + other_->id() + " refused\n"), std::string::npos) << Output();
  EXPECT_NE(ReadText(other_home_ / "plugin.log").find("call pid other-tab\n"), std::string::npos);
  for (const std::string &line : PluginLog()) EXPECT_EQ(line.find("other-tab"), std::string::npos) << line;

  // Our own page still reaches our service, and our module host.
  auto page = Open();
  ASSERT_TRUE(page);
  const std::string own_host = HostPid(*page);
  ASSERT_FALSE(own_host.empty());
  EXPECT_EQ(OwnerOf(own_host), std::to_string(geteuid()));
  EXPECT_TRUE(PluginLogHas("call pid t1"));
}

TEST_F(PerUser, SecondStartOfTheSameUserStillExits) {
  ASSERT_TRUE(StartOtherService());
  // The other user's lock does not stand in for ours, and ours still keeps a second copy out.
  ASSERT_TRUE(StartService());
  auto second = StartCopy({}, "second.out");
  ASSERT_TRUE(second.WaitFor(10000ms)) << "a second start of our service did not exit";
  EXPECT_EQ(second.ExitCode(), 0);
  EXPECT_EQ(OutputOf("second.out"), "");
}

// The old lock was an abstract socket name that anyone could bind first: the service then left
// at once, without a word. The lock is now a file in our 0700 runtime dir: the other user, who
// holds the old name and tries to make the lock file before us, keeps nothing from us.
TEST_F(PerUser, AnotherUserCannotTakeOurInstanceLockFirst) {
  const std::string old_name = "_Norvane_LattixService_." + std::to_string(geteuid());
  const std::string lock_file = (dir() / "run" / "_Norvane_LattixService_.lock").string();
  int ready[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  // What the squatter did: 'b' bound the old name, 'c' created the lock file (else '-').
  auto squatter = lattix::testing::ForkedAsUser::Start(other_->uid(), [&] {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, old_name.data(), old_name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + old_name.size());
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0;
    const bool created = open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666) >= 0;
    const char answer[2] = {bound ? 'b' : '-', created ? 'c' : '-'};
    (void)!write(ready[1], answer, sizeof answer);
    for (;;) pause();
    return 0;
  });
  close(ready[1]);
  ASSERT_TRUE(squatter.IsValid());
  char answer[2] = {};
  ASSERT_EQ(read(ready[0], answer, sizeof answer), 2);
  close(ready[0]);
  EXPECT_EQ(answer[0], 'b') << "the other user could not even bind the old lock name";
  EXPECT_EQ(answer[1], '-') << "the other user created our lock file";
  EXPECT_FALSE(fs::exists(fs::symlink_status(lock_file)));

  // Our service starts, holds its own lock, and serves our page with our module host.
  ASSERT_TRUE(StartService()) << "our service did not start while another user holds the old lock name";
  EXPECT_EQ(port(), 34581);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock_file)));
  auto page = Open();
  ASSERT_TRUE(page);
  const std::string host = HostPid(*page);
  ASSERT_FALSE(host.empty());
  EXPECT_EQ(OwnerOf(host), std::to_string(geteuid()));
  EXPECT_TRUE(PluginLogHas("call pid t1"));
  // And a second start of ours still finds it held.
  auto second = StartCopy({}, "second.out");
  ASSERT_TRUE(second.WaitFor(10000ms)) << "a second start of our service did not exit";
  EXPECT_EQ(second.ExitCode(), 0);
}

// The service listens on 127.0.0.1 only, and its page check knows the owner of an IPv6 socket
// too: another user's program reaches it over ::1 not at all, and over the IPv4-mapped address
// (an IPv6 socket on the IPv4 listener) is refused before TLS, by its user id.
TEST_F(PerUser, AnotherUsersConnectionOverIpv6IsRefused) {
  if (const int probe = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0); probe < 0) {
    GTEST_SKIP() << "no IPv6 on this machine";
  } else {
    close(probe);
  }
  ASSERT_TRUE(StartService());
  const std::uint16_t service_port = port();
  // 0: connected and closed on before anything came back; 1: connected and served; 2: could not
  // connect. The tens say what ::1 did, the ones what the IPv4-mapped address did.
  const auto try_port = [service_port](const in6_addr &address) {
    const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 peer{};
    peer.sin6_family = AF_INET6;
    peer.sin6_addr = address;
    peer.sin6_port = htons(service_port);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) != 0) return 2;
    // A TLS client hello's first bytes: a served connection would wait for the rest, or answer.
    const char hello[] = {0x16, 0x03, 0x01, 0x00, 0x05, 0x01};
    (void)!send(fd, hello, sizeof hello, MSG_NOSIGNAL);
    timeval limit{3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte;
    const ssize_t got = recv(fd, &byte, 1, 0);
    return got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 1;
  };
  auto other = lattix::testing::ForkedAsUser::Start(other_->uid(), [&] {
    in6_addr mapped{};
    mapped.s6_addr[10] = 0xff;
    mapped.s6_addr[11] = 0xff;
    mapped.s6_addr[12] = 127;
    mapped.s6_addr[15] = 1;
    return 10 * try_port(in6addr_loopback) + try_port(mapped);
  });
  ASSERT_TRUE(other.IsValid());
  const std::optional<int> result = other.Wait(20000ms);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result / 10, 2) << "something answered on [::1]:" << service_port;
  EXPECT_EQ(*result % 10, 0) << "the IPv4-mapped connection was not closed on";
  EXPECT_NE(Output().find("Connection of user " + other_->id() + " refused\n"), std::string::npos) << Output();

  // Our own page is served as before.
  auto page = Open();
  ASSERT_TRUE(page);
  EXPECT_FALSE(HostPid(*page).empty());
}

// A runtime dir that another user made first is refused: our service takes no lock there and
// makes no pipe there; it says why, and ends (exit 0: a restart would find the same folder).
TEST_F(PerUser, ARuntimeDirThatAnotherUserMadeIsRefused) {
  const fs::path planted = dir() / "planted";
  fs::create_directory(planted);
  fs::permissions(planted, fs::perms::all);
  ASSERT_TRUE(other_->Own(planted));
  OverrideEnvironment("LATTIX_RUNTIME_DIR", planted.string());
  auto refused = StartCopy({}, "refused.out");
  ASSERT_TRUE(refused.WaitFor(10000ms)) << "the service did not end";
  EXPECT_EQ(refused.ExitCode(), 0);
  const std::string output = OutputOf("refused.out");
  EXPECT_NE(output.find("The instance lock cannot be taken: " + planted.string() +
                        " is not a directory of this user\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("Listening on"), std::string::npos) << output;
  EXPECT_TRUE(fs::is_empty(planted));
}

}  // namespace
}  // namespace lattix::test
