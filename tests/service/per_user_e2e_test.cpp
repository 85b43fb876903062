// One service per user: a second user's service starts beside the first one's, on the next
// port, and each serves only its own user's pages; a page that reaches the other user's service
// is refused at once and finds its own on the next port.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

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
    if (!other_) GTEST_SKIP() << "needs root, to run a second service as another uid";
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
    return platform::ChildProcess::Spawn(other_->Command(argv));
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

}  // namespace
}  // namespace lattix::test
