// Why a plug-in did not load, for its vendor: pages get only a status word, so the reason goes to
// the module host's standard error, which it shares with the service (the journal under the
// user unit). No log file is written.
#pragma once

#include <string>
#include <string_view>

#include "host/module_id.h"

namespace lattix {

// The one line ReportLoadFailure writes, with its line break. Control characters from the page
// (the module name) or the registry are escaped as \xNN, so a line cannot pose as another, and
// the name and the reason are cut (after 300 and 1000 characters). "\" stays as it is: Windows
// paths and registry keys read better for it.
std::string LoadFailureLine(const ModuleId &id, std::string_view reason);

// Writes LoadFailureLine to standard error in one write.
void ReportLoadFailure(const ModuleId &id, std::string_view reason);

}  // namespace lattix
