// Turns one request text into the text the module host writes back (empty: write nothing).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "channel/page_request.h"
#include "host/module_id.h"

namespace lattix {

// Version requests and echoes are answered here; commands go to the module's plug-in, and a
// command for "_all_" (the tab-close notice) to every loaded plug-in, without an answer.
std::string DispatchRequest(const ModuleKey &key, std::string_view text,
                            std::uint32_t connection_id);

// Runs one command (request, read from text) against one plug-in (loading it on first use) and
// builds the response message; empty when the request has no "id". An empty module name in id
// stands for the request's "module".
std::string HandleModuleRequest(ModuleId id, std::string_view text, std::uint32_t connection_id,
                                const PageRequest &request);

}  // namespace lattix
