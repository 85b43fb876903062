// The request to stop a service: a close request to its hidden window on Windows; on POSIX the
// signals SIGTERM, SIGINT and SIGHUP.
#pragma once

namespace lattix::platform {

// While one exists, the stop requests no longer end the process: they are kept for Wait.
// At most one at a time per process.
class StopSignal {
 public:
  StopSignal();
  // Gives the requests their default meaning back.
  ~StopSignal();
  StopSignal(const StopSignal &) = delete;
  StopSignal &operator=(const StopSignal &) = delete;

  // False when the requests could not be taken over.
  bool Installed() const { return installed_; }

  // Blocks until a stop is requested (also one that came before the call).
  void Wait();

 private:
  bool installed_ = false;
};

}  // namespace lattix::platform
