// The request to stop a service: a close request to its hidden window on Windows; on POSIX the
// signals SIGTERM, SIGINT and SIGHUP.
#pragma once

#include "platform/expected.h"

namespace lattix::platform {

// While one exists, the stop requests no longer end the process: they are kept for Wait.
// At most one at a time per process.
class StopSignal {
 public:
  // Takes the requests over. Fails with kBusy while another StopSignal of the process exists.
  static Expected<StopSignal> Install();
  // Gives the requests their default meaning back.
  ~StopSignal();
  StopSignal(StopSignal &&other) noexcept;
  StopSignal &operator=(StopSignal &&) = delete;
  StopSignal(const StopSignal &) = delete;
  StopSignal &operator=(const StopSignal &) = delete;

  // Blocks until a stop is requested (also one that came before the call). One moved from
  // returns at once.
  void Wait();

 private:
  StopSignal() = default;
  bool installed_ = false;
};

}  // namespace lattix::platform
