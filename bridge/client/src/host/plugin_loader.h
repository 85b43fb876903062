// Loading module plug-ins into the module host on first use, and finding them again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/plugin_contract.h"

namespace lattix {

// Results of LoadPlugin.
inline constexpr int kLoadDone = 0;  // in the table, or nothing could be added (look again)
inline constexpr int kLoadLibraryFailed = -1;
inline constexpr int kLoadProgramCheckFailed = -100;
inline constexpr int kLoadBlockedByConfig = -200;

// The HostContext every plug-in's Init receives.
const HostContext &ModuleHostContext();

PluginOps *FindPlugin(std::string_view product, std::string_view vendor, std::string_view module);

// Checks the host's own program file, reads and verifies the module's configuration, loads the
// library, has its Initialize fill a PluginOps block, adds the plug-in to the table and calls
// its Init once. A library without Initialize, whose Initialize fails, or that leaves Init,
// Free or Call empty is unloaded again and its block freed.
int LoadPlugin(std::string_view product, std::string_view vendor, std::string_view module);

// The loaded modules of this vendor and product, in table order.
std::vector<std::string> LoadedModules(std::string_view product, std::string_view vendor);
// The same names joined by ",".
std::string ListLoadedModules(std::string_view product, std::string_view vendor);

}  // namespace lattix
