// Module hosts and the service under load: a host killed again and again is started anew for
// the next request while the service keeps serving; a stop request ends the service cleanly
// with every host gone and every page closed.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <thread>
#include <vector>

#include "service_fixture.h"
#include "soak_counts.h"
#include "steady_page.h"

namespace lattix::test {
namespace {

using namespace std::chrono_literals;

std::string Describe(const PageTally &t) {
  return "sent " + std::to_string(t.sent) + ", answered " + std::to_string(t.answered) + ", lost " +
         std::to_string(t.lost) + ", late " + std::to_string(t.late) + ", duplicate " +
         std::to_string(t.duplicate) + ", foreign " + std::to_string(t.foreign) + ", unresolved " +
         std::to_string(t.unresolved) + (t.closed ? ", closed" : "");
}

using HostFaults = ServiceTest;

// A request in flight when its host dies gets no reply (the host took it with it); the page
// stays open, and the next request starts a new host and is answered.
TEST_F(HostFaults, KilledHostUnderLoadIsRestartedForTheNextRequest) {
  constexpr int kLoadPages = 8;
  const int kills = SoakCount("LATTIX_SOAK_KILLS", 20);
  ASSERT_TRUE(StartService());
  auto control = Open();
  ASSERT_TRUE(control);
  std::vector<std::unique_ptr<SteadyPage>> load;
  for (int i = 0; i < kLoadPages; ++i) {
    auto client = Open();
    ASSERT_TRUE(client);
    load.push_back(
        std::make_unique<SteadyPage>(std::move(client), "load-" + std::to_string(i), "reply"));
  }

  std::string previous;
  for (int kill = 0; kill < kills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill + 1));
    const std::string host = HostPid(*control);
    ASSERT_FALSE(host.empty());
    EXPECT_NE(host, previous) << "the killed host still answers";
    previous = host;
    std::this_thread::sleep_for(20ms);  // requests of the load pages in flight
    SendSignal(host, "KILL");
    ASSERT_TRUE(WaitUntil([&] { return ProcessDied(host); }, 10000ms));

    Request next;
    next.id = "after-kill-" + std::to_string(kill);
    const auto reply = Ask(*control, next.Text());
    ASSERT_TRUE(reply) << "no reply after the kill";
    EXPECT_NE(reply->find(R"({"token":")" + next.id + R"("})"), std::string::npos) << *reply;
    ASSERT_TRUE(service().IsRunning());
  }
  // Still accepting new pages.
  auto fresh = Open();
  ASSERT_TRUE(fresh);
  Request request;
  request.id = "fresh";
  const auto reply = Ask(*fresh, request.Text());
  ASSERT_TRUE(reply);
  EXPECT_NE(reply->find(R"({"token":"fresh"})"), std::string::npos) << *reply;

  for (auto &page : load) page->Stop();
  for (const auto &page : load) {
    const PageTally tally = page->Tally();
    std::cout << page->tab() << ": " << Describe(tally) << std::endl;
    SCOPED_TRACE(page->tab() + ": " + Describe(tally));
    EXPECT_FALSE(tally.closed);
    EXPECT_EQ(tally.duplicate, 0);
    EXPECT_EQ(tally.foreign, 0);
    EXPECT_EQ(tally.late, 0);
    // Each kill can take at most the requests this page had in flight; the rest are answered.
    EXPECT_LE(tally.lost, kills * 2 * SteadyPage::kWindow);
    EXPECT_EQ(tally.unresolved, 0);
    EXPECT_GT(tally.answered, tally.lost);
  }
  EXPECT_TRUE(service().IsRunning());
}

TEST_F(HostFaults, SigtermUnderLoadStopsCleanly) {
  ASSERT_TRUE(StartService());
  std::vector<std::string> hosts;
  std::vector<std::unique_ptr<SteadyPage>> load;
  for (const std::string path : {"/talvora/mirelle/Call", "/norvane/quorbit/Call"}) {
    auto probe = Open(path);
    ASSERT_TRUE(probe);
    hosts.push_back(HostPid(*probe));
    ASSERT_FALSE(hosts.back().empty());
    // A page whose requests keep the host busy, so the stop finds one in its hands.
    auto slow = Open(path);
    ASSERT_TRUE(slow);
    load.push_back(
        std::make_unique<SteadyPage>(std::move(slow), "slow-" + path.substr(1, 7), "slow"));
    for (int i = 0; i < 4; ++i) {
      auto client = Open(path);
      ASSERT_TRUE(client);
      load.push_back(std::make_unique<SteadyPage>(
          std::move(client), "load-" + path.substr(1, 7) + std::to_string(i), "reply"));
    }
  }
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const auto &page : load) {
          if (page->Tally().answered < 3) return false;
        }
        return true;
      },
      20000ms))
      << [&] {
           std::string tallies;
           for (const auto &page : load)
             tallies += "\n" + page->tab() + ": " + Describe(page->Tally());
           return tallies;
         }();

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(StopService(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);

  for (const std::string &host : hosts) {
    EXPECT_TRUE(WaitUntil([&] { return !ProcessExists(host); }, 5000ms))
        << "module host " << host << " is left";
  }
  for (const auto &page : load) {
    ASSERT_TRUE(page->WaitEnded(10000ms)) << page->tab() << " is left hanging";
    const PageTally tally = page->Tally();
    SCOPED_TRACE(page->tab() + ": " + Describe(tally));
    EXPECT_TRUE(tally.closed);
    EXPECT_EQ(tally.duplicate, 0);
    EXPECT_EQ(tally.foreign, 0);
    EXPECT_EQ(tally.late, 0);
  }
  EXPECT_FALSE(PortAnswers(port()));
  // No pipe is left behind in the runtime dir; the instance lock's file stays, unlocked (deleting
  // it would let a new owner lock a fresh file while another still held the old one).
  std::vector<std::string> left;
  for (const auto &entry : std::filesystem::directory_iterator(dir() / "run")) {
    if (entry.path().filename() != "_Norvane_LattixService_.lock") {
      left.push_back(entry.path().filename());
    }
  }
  EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace
}  // namespace lattix::test
