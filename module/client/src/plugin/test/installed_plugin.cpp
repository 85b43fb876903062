/*
 * Installs the plug-in into a temporary folder and drives it as a host would, through the function
 * table that Initialize fills. Each reply goes through Take, which copies the text and gives the
 * block back to the plug-in. Deliveries land in one process-wide list behind a mutex, because the
 * C callback has no parameter for a recorder object. Creating or destroying a RecordingHost clears
 * that list, so two at once would disturb each other.
 */
#include "installed_plugin.h"

#include <gtest/gtest.h>

#include "platform/task_alloc.h"

namespace lattix::dex::testing {
namespace {

constexpr const char *kProgramFilesVariable = "LATTIX_PROGRAM_FILES";

std::mutex g_records_mutex;
std::vector<CallbackRecord> g_records;

int RecordCallback(std::uintptr_t target, const char *callback_id, const char *callback_name,
                   const char *reply) {
  std::lock_guard lock(g_records_mutex);
  // The id is that of the delivering thread, which may be one of the library's and not the test's.
  g_records.push_back({target, callback_id, callback_name, reply, std::this_thread::get_id()});
  return 0;
}

std::optional<std::string> Take(const PluginOps &ops, char *reply) {
  if (reply == nullptr) return std::nullopt;
  std::string text(reply);
  // The block goes back to the allocator it came from, and only after its text has been copied.
  ops.Free(reply);
  return text;
}

}  // namespace

// The initializer reads folder_, so folder_ has to be declared ahead of program_files_ in the
// class.
InstalledPlugin::InstalledPlugin(const std::string &library_file)
    : program_files_(kProgramFilesVariable, folder_.path().string()) {
  const std::filesystem::path dex = InstallFolder();
  std::filesystem::create_directories(dex);
  std::filesystem::copy_file(AMDEX_MAIN_FILE, dex / kPluginFileName);
  // An empty name leaves the plug-in installed without an application library.
  if (!library_file.empty()) std::filesystem::copy_file(library_file, dex / kAppLibraryFileName);

  platform::Expected<platform::DynamicLibrary> loaded =
      platform::DynamicLibrary::Load((dex / kPluginFileName).string());
  if (loaded) {
    library_ = std::move(*loaded);
  } else {
    // Recorded without stopping, since the fatal gtest macros cannot be used in a constructor.
    ADD_FAILURE() << "cannot load the plug-in: " << loaded.error().what;
  }
  auto initialize = library_.Function<InitializeFn>("Initialize");
  if (initialize == nullptr || initialize(&ops_) != 0) ADD_FAILURE() << "Initialize failed";
}

InstalledPlugin::~InstalledPlugin() {
  // The destructor body runs before the members go, so the library is unloaded before folder_ is
  // destroyed.
  library_.Unload();
}

std::filesystem::path InstalledPlugin::InstallFolder() const { return folder_ / "Talvora" / "dex"; }

std::optional<std::string> InstalledPlugin::Call(const char *origin, const char *id,
                                                 const char *request) const {
  return Take(ops_, ops_.Call(origin, id, request));
}

std::optional<std::string> InstalledPlugin::Call(const std::string &request) const {
  return Call("https://page.example", "1", request.c_str());
}

std::optional<std::string> InstalledPlugin::SetCallback(const char *origin, const char *id,
                                                        const char *request,
                                                        std::uintptr_t host_tag,
                                                        std::uint32_t key_flag) const {
  return Take(ops_, ops_.SetCallback(origin, id, request, host_tag, key_flag));
}

std::optional<std::string> InstalledPlugin::SetCallback(const std::string &request,
                                                        std::uintptr_t host_tag,
                                                        std::uint32_t key_flag) const {
  return SetCallback("https://page.example", "2", request.c_str(), host_tag, key_flag);
}

RecordingHost::RecordingHost(std::uint32_t mode) {
  std::lock_guard lock(g_records_mutex);
  g_records.clear();
  context_.version = 1;
  context_.size = sizeof(HostContext);
  context_.mode = mode;
  context_.HostAlloc = &platform::TaskAlloc;
  context_.HostFree = &platform::TaskFree;
  context_.Callback = &RecordCallback;
}

RecordingHost::~RecordingHost() {
  std::lock_guard lock(g_records_mutex);
  g_records.clear();
}

void RecordingHost::ClearRecords() {
  std::lock_guard lock(g_records_mutex);
  g_records.clear();
}

std::vector<CallbackRecord> RecordingHost::Records() const {
  std::lock_guard lock(g_records_mutex);
  // Returns a copy made under the lock, so a test can walk it while deliveries go on.
  return g_records;
}

std::string NativeRequest(std::string_view tab, std::string_view fname,
                          std::string_view args_json) {
  // The values go in unescaped: a quote in fname must arrive as backslash and quote, and args_json
  // must be complete JSON.
  std::string text = R"({"cmd":"native","id":"7","tabid":")";
  text += tab;
  text += R"(","module":"dex","origin":"https://page.example","callback":"cb","exfunc":{"fname":")";
  text += fname;
  text += R"(","args":)";
  text += args_json;
  text += "}}";
  return text;
}

std::string RegistrationRequest(std::string_view tab, std::string_view fname,
                                std::string_view args_json) {
  std::string text = NativeRequest(tab, fname, args_json);
  // The first "native" is the cmd value, ahead of every inserted text, so a tab or fname
  // containing that word stays untouched; 6 is its length.
  text.replace(text.find("native"), 6, "setcallback");
  return text;
}

}  // namespace lattix::dex::testing
