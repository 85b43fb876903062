/*
 * Drives StopAndDeleteService with a scripted service manager and checks the exact order of calls,
 * the pauses asked for and the result. Queries are answered from a queue, and the clock moves only
 * when a pause is requested, so waits of many seconds take no real time. Each test sets the script
 * first, runs the function once per service and then reads the recorded calls, pauses or clock.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "service_ops.h"

namespace lattix::local_uninstall {
namespace {

using platform::ServiceState;
using platform::ServiceStatus;
using std::chrono::milliseconds;

// A service manager that answers from a script and keeps time by the pauses it is asked for.
struct ScriptedService {
  bool exists = true;
  bool removable = true;
  // Answers to successive queries; the last one repeats. Empty: the query fails.
  std::deque<ServiceStatus> queries;
  std::optional<ServiceStatus> stop_answer;

  std::vector<std::string> calls;
  milliseconds clock{0};
  std::vector<milliseconds> pauses;

  // The functions capture this, so the script must stay alive and in place while the manager is in
  // use.
  ServiceManager Manager() {
    return {
        [this](const std::string &name) {
          calls.push_back("exists " + name);
          return exists;
        },
        [this](const std::string &) -> std::optional<ServiceStatus> {
          calls.push_back("query");
          if (queries.empty()) return std::nullopt;
          ServiceStatus status = queries.front();
          // The last status stays in the queue, which lets a service remain pending for as long as
          // the code keeps asking.
          if (queries.size() > 1) queries.pop_front();
          return status;
        },
        [this](const std::string &) {
          calls.push_back("stop");
          return stop_answer;
        },
        [this](const std::string &name) {
          calls.push_back("remove " + name);
          // Deleting a service that does not exist fails here, so the result for that case cannot
          // rest on the deletion alone.
          return exists && removable;
        },
        [this] { return clock; },
        [this](milliseconds pause) {
          pauses.push_back(pause);
          // Time passes through pauses alone; a wait loop that did not pause would never use up
          // its budget.
          clock += pause;
        },
    };
  }
};

ServiceStatus Status(ServiceState state, std::uint32_t hint = 0) { return {state, hint}; }

TEST(StopAndDeleteService, AServiceThatDoesNotExistIsOnlyAskedToBeDeleted) {
  ScriptedService service;
  service.exists = false;
  StopAndDeleteService(service.Manager(), "Lattix Live Checker");
  EXPECT_EQ(service.calls,
            (std::vector<std::string>{"exists Lattix Live Checker", "remove Lattix Live Checker"}));
}

TEST(StopAndDeleteService, ReportsTheServiceGoneOnlyWhenItNeverWasOrWasDeleted) {
  struct Case {
    bool exists;
    bool removable;
    bool gone;
  };
  // In the first case the deletion fails, yet the service counts as gone because it never existed.
  for (const Case &c : {Case{false, false, true}, Case{true, true, true}, Case{true, false, false}}) {
    ScriptedService service;
    service.exists = c.exists;
    service.removable = c.removable;
    service.queries = {Status(ServiceState::kStopped)};
    EXPECT_EQ(StopAndDeleteService(service.Manager(), "S"), c.gone)
        << "exists " << c.exists << ", removable " << c.removable;
  }
}

TEST(StopAndDeleteService, AStoppedServiceGetsNoStopRequestAndIsDeleted) {
  ScriptedService service;
  service.queries = {Status(ServiceState::kStopped)};
  StopAndDeleteService(service.Manager(), "S");
  EXPECT_EQ(service.calls, (std::vector<std::string>{"exists S", "query", "remove S"}));
}

TEST(StopAndDeleteService, ARunningServiceIsStoppedAndWaitedForBeforeItIsDeleted) {
  ScriptedService service;
  // The first query finds it running, the stop request answers with a hint of 300, the next query
  // reports 700 and the last one reports it stopped: two pauses, then the deletion.
  service.queries = {Status(ServiceState::kRunning), Status(ServiceState::kStopPending, 700),
                     Status(ServiceState::kStopped)};
  service.stop_answer = Status(ServiceState::kStopPending, 300);
  StopAndDeleteService(service.Manager(), "S");
  EXPECT_EQ(service.calls,
            (std::vector<std::string>{"exists S", "query", "stop", "query", "query", "remove S"}));
  // After the request the pause is the wait hint last reported, as it stands.
  EXPECT_EQ(service.pauses, (std::vector<milliseconds>{milliseconds(300), milliseconds(700)}));
}

TEST(StopAndDeleteService, AStopUnderWayIsWaitedForInPausesOfOneToTenSeconds) {
  struct Case {
    std::uint32_t wait_hint_ms;
    // A tenth of the hint, clamped: 0 is raised to 1000 ms, 25000 gives 2500 ms, and 500000 would
    // give 50000 but is cut to 10000 ms.
    milliseconds pause;
  } cases[] = {{0, milliseconds(1000)}, {25000, milliseconds(2500)}, {500000, milliseconds(10000)}};
  for (const Case &c : cases) {
    ScriptedService service;
    service.queries = {Status(ServiceState::kStopPending, c.wait_hint_ms),
                       Status(ServiceState::kStopped)};
    StopAndDeleteService(service.Manager(), "S");
    EXPECT_EQ(service.pauses, (std::vector<milliseconds>{c.pause})) << c.wait_hint_ms;
    EXPECT_EQ(service.calls, (std::vector<std::string>{"exists S", "query", "query", "remove S"}));
  }
}

TEST(StopAndDeleteService, BothWaitsShareOneThirtySecondBudget) {
  ScriptedService service;
  // Pending for 12 s, then running again; the stop request never completes.
  service.queries = {Status(ServiceState::kStopPending, 40000),
                     Status(ServiceState::kStopPending, 40000),
                     Status(ServiceState::kStopPending, 40000), Status(ServiceState::kRunning, 0),
                     Status(ServiceState::kStopPending, 5000)};
  service.stop_answer = Status(ServiceState::kStopPending, 5000);
  StopAndDeleteService(service.Manager(), "S");
  // Three pauses of 4 s, a tenth of 40000 ms, bring the clock to 12 s. The pauses of 5 s after the
  // stop request then reach 17, 22, 27 and 32 s, the first value over the budget. A fresh budget
  // for the second wait would have run on to 47 s.
  EXPECT_GT(service.clock, kServiceStopBudget);
  // The budget is checked after each pause, so the wait can overrun by up to one pause, here 5 s.
  EXPECT_LE(service.clock, kServiceStopBudget + milliseconds(5000));
  EXPECT_EQ(service.calls.back(), "remove S");
  EXPECT_EQ(std::count(service.calls.begin(), service.calls.end(), "stop"), 1);
}

TEST(StopAndDeleteService, AFailedQueryOrStopRequestStillDeletesTheService) {
  // With no queries scripted the query returns nothing, which ends the wait just as a stopped
  // service does.
  ScriptedService failed_query;
  StopAndDeleteService(failed_query.Manager(), "S");
  EXPECT_EQ(failed_query.calls, (std::vector<std::string>{"exists S", "query", "remove S"}));

  ScriptedService refused_stop;
  // stop_answer stays empty, so the stop request fails and the code goes on to the deletion
  // without a pause.
  refused_stop.queries = {Status(ServiceState::kRunning)};
  StopAndDeleteService(refused_stop.Manager(), "S");
  EXPECT_EQ(refused_stop.calls,
            (std::vector<std::string>{"exists S", "query", "stop", "remove S"}));
  EXPECT_TRUE(refused_stop.pauses.empty());
}

}  // namespace
}  // namespace lattix::local_uninstall
