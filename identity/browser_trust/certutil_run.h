// certutil against one database: the one place that knows its command line and its words.
#pragma once

#include <string>
#include <vector>

#include "platform/command_output.h"

namespace lattix::browser_trust {

using platform::CommandOutput;

// certutil -d sql:FOLDER ARGS..., with a time limit.
platform::Expected<CommandOutput> RunCertutil(const std::string &folder,
                                              const std::vector<std::string> &args);

// True when certutil ended well.
bool Succeeded(const platform::Expected<CommandOutput> &run);

// True when certutil failed only because no certificate has the asked nickname.
bool NamedCertificateMissing(const platform::Expected<CommandOutput> &run);

// Why a run failed, in one line for people.
std::string FailureReason(const platform::Expected<CommandOutput> &run);

}  // namespace lattix::browser_trust
