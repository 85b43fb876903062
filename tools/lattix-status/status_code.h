// The exit codes of lattix-status, for scripts. The first problem in this order decides:
//   0  all well
//   1  the service is not running
//   3  the service runs, but no port gave a version answer
//   4  a configured module does not verify
//   5  no browser database trusts the service's certificate
//   2  usage error
#pragma once

namespace lattix::status {

inline constexpr int kAllWell = 0;
inline constexpr int kNotRunning = 1;
inline constexpr int kUsageError = 2;
inline constexpr int kNoVersionAnswer = 3;
inline constexpr int kModuleFails = 4;
inline constexpr int kNotTrusted = 5;

struct Findings {
  bool running = false;
  bool answered = false;        // a port gave a version answer
  bool modules_verify = false;  // every checked module entry verifies
  bool trusted = false;         // at least one browser database trusts the certificate
};

int ExitCode(const Findings &findings);

}  // namespace lattix::status
