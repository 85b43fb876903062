/* What a test plug-in writes: its Call and SetCallback, in one TestPlugin record named
 * kTestPlugin. The entry linked in with lattix_test_plugin_entry supplies the rest of the plug-in
 * contract: the exported Initialize, the PluginOps table, Init (which keeps the host's context),
 * Finalize, and Alloc and Free over malloc, so a reply made with TestPluginCopy (or malloc) goes
 * back through the plug-in's own Free. Usable from C and C++.
 *
 * Faults the dispatcher must survive are variants of the entry, chosen by compile definitions
 * of the plug-in target: LATTIX_TEST_PLUGIN_NO_INITIALIZE (no Initialize export) and
 * LATTIX_TEST_PLUGIN_INITIALIZE_FAILS (the table is filled, then Initialize fails). A null
 * SetCallback leaves that slot empty. */
#ifndef LATTIX_TEST_PLUGIN_H
#define LATTIX_TEST_PLUGIN_H

#include "lattix/plugin.h"

#ifdef __cplusplus
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
extern "C" {
#endif

/* Symbols shared by the plug-in's files stay inside its library: two test plug-ins loaded into
 * one host must not bind to each other's. A DLL keeps whatever it does not export anyway. */
#ifdef _WIN32
#define LATTIX_TEST_PLUGIN_LOCAL
#else
#define LATTIX_TEST_PLUGIN_LOCAL __attribute__((visibility("hidden")))
#endif

typedef struct TestPlugin {
  char *(*Call)(const char *origin, const char *id, const char *request);
  char *(*SetCallback)(const char *origin, const char *id, const char *request,
                       uintptr_t host_tag, uint32_t key_flag); /* may be null */
  void (*OnInit)(const HostContext *host);                     /* may be null */
  void (*OnFree)(const char *reply); /* may be null; sees each reply before it is freed */
} TestPlugin;

/* Defined by the plug-in. */
extern LATTIX_TEST_PLUGIN_LOCAL const TestPlugin kTestPlugin;

/* The context the host passed to Init; null before. */
LATTIX_TEST_PLUGIN_LOCAL const HostContext *TestPluginHost(void);

/* A copy of text that the plug-in's Free releases. */
LATTIX_TEST_PLUGIN_LOCAL char *TestPluginCopy(const char *text);

#ifdef __cplusplus
}

namespace lattix::testing {

// A reply for Call or SetCallback: a copy of text that the plug-in's Free releases.
LATTIX_TEST_PLUGIN_LOCAL char *CopyReply(std::string_view text);

// The plug-in reply envelope around reply: {"reply":{"status":"0", "reply":<reply>}}.
LATTIX_TEST_PLUGIN_LOCAL std::string PluginEnvelope(std::string_view reply);

// The value of a string member, found by its quoted name. The requests are the tests' own or
// the service's tab-close notice, so a search is enough; the first occurrence counts.
LATTIX_TEST_PLUGIN_LOCAL std::string RequestField(std::string_view request, std::string_view name);

// Appends line and a line break to the file named by LATTIX_TEST_PLUGIN_LOG, if it is set.
// Safe from any thread; lines never mix.
LATTIX_TEST_PLUGIN_LOCAL void RecordLine(std::string_view line);

// The process id of the module host the plug-in runs in, as text.
LATTIX_TEST_PLUGIN_LOCAL std::string HostProcessId();

// Where a tab's callback messages go, as its last setcallback named them. Safe from any thread.
class LATTIX_TEST_PLUGIN_LOCAL TabRegistrations {
 public:
  struct Target {
    uintptr_t tag = 0;
    std::string callback;
  };

  void Register(const std::string &tab, Target target) {
    std::lock_guard lock(mutex_);
    targets_[tab] = std::move(target);
  }
  // The tab has closed.
  void Drop(const std::string &tab) {
    std::lock_guard lock(mutex_);
    targets_.erase(tab);
  }
  std::optional<Target> Find(const std::string &tab) const {
    std::lock_guard lock(mutex_);
    const auto found = targets_.find(tab);
    if (found == targets_.end()) return std::nullopt;
    return found->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Target> targets_;
};

}  // namespace lattix::testing
#endif

#endif /* LATTIX_TEST_PLUGIN_H */
