#include "certutil_run.h"

#include <chrono>

namespace lattix::browser_trust {
namespace {

// A database on a slow disk with a browser holding it open still answers within seconds.
constexpr std::chrono::seconds kCertutilLimit{30};

}  // namespace

platform::Expected<CommandOutput> RunCertutil(const std::string &folder,
                                              const std::vector<std::string> &args) {
  std::vector<std::string> argv = {"certutil", "-d", "sql:" + folder};
  argv.insert(argv.end(), args.begin(), args.end());
  return platform::RunForOutput(argv, kCertutilLimit);
}

bool Succeeded(const platform::Expected<CommandOutput> &run) { return run && run->exit_code == 0; }

bool NamedCertificateMissing(const platform::Expected<CommandOutput> &run) {
  if (!run || run->exit_code == 0) return false;
  // -L says "Could not find cert", -D "could not find certificate named".
  return run->output.find("PR_FILE_NOT_FOUND_ERROR") != std::string::npos ||
         run->output.find("could not find certificate named") != std::string::npos;
}

std::string FailureReason(const platform::Expected<CommandOutput> &run) {
  if (!run && run.error().kind == platform::ErrorKind::kNotFound) {
    return "certutil is not installed (Debian package libnss3-tools)";
  }
  if (!run) return run.error().what;
  std::string text = run->output;
  for (char &c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.empty()) text = "certutil failed with exit code " + std::to_string(run->exit_code);
  return text;
}

}  // namespace lattix::browser_trust
