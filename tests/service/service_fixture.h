// One real LattixService for a test: private runtime dir (which holds the instance lock),
// registry and plug-in log (the test program runs in a network namespace of its own, so ports
// are its own too), the test plug-in registered for talvora.mirelle and norvane.quorbit, and the
// pages' request texts.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lattix_test/scoped_environment.h"
#include "lattix_test/scoped_temp_folder.h"
#include "lattix_test/wait_until.h"
#include "page_client.h"
#include "platform/process.h"

namespace lattix::test {

using lattix::testing::WaitUntil;

struct Request {
  std::string cmd = "native";
  std::string id = "1";
  std::string tabid = "t1";
  std::string module = "dex";
  std::string origin = "https://shop.example";
  std::string fname = "hello";
  std::string callback = "cb1";
  bool echo = false;
  std::string Text() const;
};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the service (argv[0] replaced by program_name when given) and waits until it
  // listens; false when it exited or did not listen in time.
  bool StartService(const std::string &program_name = "");
  // The program file StartService and StartCopy run from now on (the built one by default).
  void UseServiceFile(std::string path) { service_file_ = std::move(path); }
  // Starts another copy and returns it without waiting.
  platform::ChildProcess StartCopy(const std::vector<std::string> &arguments, const std::string &output_name);
  // SIGTERM, then the exit code (nothing if it did not end within limit).
  std::optional<int> StopService(milliseconds limit = milliseconds(20000));

  std::unique_ptr<PageClient> Open(const std::string &path = "/talvora/mirelle/Call",
                                   std::optional<std::string> origin = "https://shop.example");
  // Sends one request and returns the first text that comes back.
  std::optional<std::string> Ask(PageClient &page, const std::string &text);
  // The module host's process id, asked of the plug-in.
  std::string HostPid(PageClient &page);

  std::string Output() const;            // the service's standard output and error
  std::string OutputOf(const std::string &output_name) const;  // a copy's (StartCopy)
  std::vector<std::string> PluginLog() const;
  bool PluginLogHas(const std::string &line) const;

  const std::filesystem::path &dir() const { return dir_.path(); }
  std::uint16_t port() const { return port_; }
  platform::ChildProcess &service() { return service_; }
  static const std::string &Certificate();

  // Sets or removes a variable that the service and its module hosts inherit, until TearDown.
  void OverrideEnvironment(const std::string &name, std::optional<std::string> value);
  // Registers the test plug-in for talvora.mirelle and norvane.quorbit in the store of a
  // registry folder.
  static void RegisterPlugin(const std::filesystem::path &registry_dir);
  // The port a service's output names once it listens; nothing when the service exited, or did
  // not listen within the limit.
  static std::optional<std::uint16_t> WaitListening(platform::ChildProcess &service,
                                                    const std::filesystem::path &output);

 private:
  lattix::testing::ScopedTempFolder dir_{"lattix-service"};
  std::vector<std::unique_ptr<lattix::testing::ScopedEnvironment>> environment_;
  platform::ChildProcess service_;
  std::string service_file_ = LATTIX_SERVICE_FILE;
  std::uint16_t port_ = 0;
};

// The "pid" of a reply of the plug-in's pid call; empty when there is none.
std::string PidOfReply(const std::string &reply);
// The whole text of a file; empty when there is none.
std::string ReadText(const std::filesystem::path &path);
// Adds the settings that keep AddressSanitizer's quarantine of freed memory small, so that
// resident memory follows what the service holds (a quarantine of 256 MiB would hide it).
std::string WithSmallAsanQuarantine(std::optional<std::string> asan_options);

// True while /proc has the process.
bool ProcessExists(const std::string &pid);
// True once the process has died (gone, or a zombie its parent has not collected yet).
bool ProcessDied(const std::string &pid);
// Sends a signal ("TERM", "KILL") to a process.
void SendSignal(const std::string &pid, const std::string &signal);

}  // namespace lattix::test
