// The module plug-in of the product dex: adapts the bridge's plug-in contract to the product's
// application library. One instance per process; the exported table's entries forward here.
#pragma once

#include <json-parser/json.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "app_library.h"
#include "init_state.h"
#include "lattix/plugin.h"
#include "tab_tables.h"

namespace lattix::dex {

class DexPlugin {
 public:
  static DexPlugin &Instance();

  // Loads the application library and asks it to accept the start; the outcome becomes the init
  // state that every later Call reports. Always 0.
  int Init(const HostContext *host);
  // Empties the tab tables and unloads the library; the init state stays. Always 0.
  int Finalize();
  // Entries of the table; each returns a reply envelope from the plug-in's heap (null only when
  // memory runs out).
  char *Call(const char *origin, const char *id, const char *request);
  char *SetCallback(const char *origin, const char *id, const char *request,
                    std::uintptr_t host_tag, std::uint32_t key_flag);
  // The library's result function: hands a tab's result to the host's Callback. Any thread.
  void OnAppResult(const char *tab_id, const char *result);

 private:
  DexPlugin() = default;

  std::string CallInnerText(const char *request_text, const json_value &request);
  void Register(const json_value &request, std::uintptr_t host_tag, std::uint32_t key_flag);

  // Declared before library_ so they outlive it: while the library unloads, its threads may still
  // deliver results.
  TabTables tables_;
  std::atomic<const HostContext *> host_{nullptr};
  std::atomic<bool> result_function_registered_{false};

  // Touched only by the host's calls, which come one at a time.
  std::int32_t init_state_ = kStateNotInitialised;
  AppLibrary library_;
};

}  // namespace lattix::dex
