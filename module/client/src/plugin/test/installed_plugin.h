// Test support: the built plug-in and a variant of the application library installed into a
// fresh program-files folder, with the plug-in loaded from there as a host would load it. Each
// installation is a new copy of both files, so every test starts from a never-initialised plug-in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lattix/plugin.h"
#include "lattix_test/scoped_environment.h"
#include "lattix_test/scoped_temp_folder.h"
#include "platform/dynamic_library.h"

namespace lattix::dex::testing {

// The installed file names, as the product ships them on this system.
inline const std::string kPluginFileName = std::string("AMdexMain") + platform::kSharedLibrarySuffix;
inline const std::string kAppLibraryFileName = std::string("AMdexApp") + platform::kSharedLibrarySuffix;

class InstalledPlugin {
 public:
  // library_file: the variant to install as AMdexApp, or empty to install none.
  explicit InstalledPlugin(const std::string &library_file);
  ~InstalledPlugin();
  InstalledPlugin(const InstalledPlugin &) = delete;
  InstalledPlugin &operator=(const InstalledPlugin &) = delete;

  const PluginOps &ops() const { return ops_; }
  std::filesystem::path InstallFolder() const;

  // The entries, with the reply copied and handed back through Free. A null reply reads as
  // nothing.
  std::optional<std::string> Call(const char *origin, const char *id, const char *request) const;
  std::optional<std::string> Call(const std::string &request) const;
  std::optional<std::string> SetCallback(const char *origin, const char *id, const char *request,
                                         std::uintptr_t host_tag, std::uint32_t key_flag) const;
  std::optional<std::string> SetCallback(const std::string &request, std::uintptr_t host_tag,
                                         std::uint32_t key_flag = 0) const;

 private:
  lattix::testing::ScopedTempFolder folder_{"amdex_plugin_test"};
  lattix::testing::ScopedEnvironment program_files_;
  platform::DynamicLibrary library_;
  PluginOps ops_{};
};

// A host that records what the plug-in sends through Callback.
struct CallbackRecord {
  std::uintptr_t target;
  std::string callback_id;
  std::string callback_name;
  std::string reply;
  std::thread::id thread;
};

class RecordingHost {
 public:
  explicit RecordingHost(std::uint32_t mode);
  ~RecordingHost();
  const HostContext *context() const { return &context_; }
  std::vector<CallbackRecord> Records() const;
  void ClearRecords();

 private:
  HostContext context_{};
};

// Request texts as a page sends them.
std::string NativeRequest(std::string_view tab, std::string_view fname, std::string_view args_json);
std::string RegistrationRequest(std::string_view tab, std::string_view fname,
                                std::string_view args_json);

// The plug-in's envelope with an empty text (what every registration answers).
inline constexpr std::string_view kEmptyTextReply = R"({"reply":{"status":"0", "reply":""}})";
inline constexpr std::string_view kBadInputReply =
    R"({"reply":{"status":"-100", "reply":"false"}})";

}  // namespace lattix::dex::testing
