/*
 * Turns the host's calls into calls of the application library and carries the library's later
 * results back to the host. Init loads the library and records a state; Call refuses work unless
 * that state is ready, otherwise forwards the request text and wraps the answer in an envelope.
 * SetCallback stores per-tab callbacks, which OnAppResult looks up when the library delivers a
 * result on one of its own threads. The tables and the atomic members are what both sides share,
 * while the init state and the library handle belong to the host's calls alone.
 */
#include "dex_plugin.h"

#include <optional>
#include <string_view>

#include "json_reader.h"
#include "platform/dynamic_library.h"
#include "platform/known_folders.h"
#include "plugin_memory.h"
#include "reply_text.h"

namespace lattix::dex {
namespace {

inline constexpr std::int32_t kStatusOk = 0;
inline constexpr std::int32_t kStatusBadInput = -100;
// Same number as kStatusBadInput but reported elsewhere: this one is the code inside the result
// object, under an envelope whose status is still kStatusOk.
inline constexpr std::int32_t kCodeLibraryNotLoaded = -100;
inline constexpr std::uint32_t kModeWithoutHost = 1;
inline constexpr std::uint32_t kKeyFlagTextTag = 1;
// The envelope's fixed pieces and status fit well within this many bytes beyond the inner text.
inline constexpr std::size_t kEnvelopeOverhead = 73;

inline constexpr std::string_view kTabStatus = "__tab_status__";
inline constexpr std::string_view kRegistration = "new";

// Runs on the library's threads: nothing may escape into them.
void ResultEntry(const char *tab_id, const char *result) {
  try {
    DexPlugin::Instance().OnAppResult(tab_id, result);
  } catch (...) {
  }
}

char *Reply(std::int32_t status, std::string_view inner, bool inner_is_json) {
  return CopyToPluginBlock(BuildEnvelope(status, inner, inner_is_json),
                           inner.size() + kEnvelopeOverhead);
}

char *BadInputReply() { return Reply(kStatusBadInput, "false", false); }

std::string InstallFolder() {
  constexpr char sep = platform::kPathSeparator;
  return platform::ProgramFilesDir().value_or("") + sep + "Talvora" + sep + "dex" + sep;
}

// The state a signature failure reported by AppFunc leads to, if the code is one.
std::optional<std::int32_t> SignatureFailureState(std::int32_t code) {
  // The cast makes the masking work on plain bits. For example, 0x0F020005 masks to 0x0F020000 and
  // gives state -5, whatever the lower 16 bits hold.
  switch (static_cast<std::uint32_t>(code) & AMDEX_APP_SIGNATURE_CODE_MASK) {
    case AMDEX_APP_CALL_BAD_PLUGIN_SIGNATURE:
      return AMDEX_APP_BAD_PLUGIN_SIGNATURE;
    case AMDEX_APP_CALL_BAD_LIBRARY_SIGNATURE:
      return AMDEX_APP_BAD_LIBRARY_SIGNATURE;
    case AMDEX_APP_CALL_BAD_FILE_HELPER_SIGNATURE:
      return AMDEX_APP_BAD_FILE_HELPER_SIGNATURE;
    default:
      return std::nullopt;
  }
}

}  // namespace

DexPlugin &DexPlugin::Instance() {
  // Built on first use, and the language guarantees a single construction even if several threads
  // arrive together.
  static DexPlugin plugin;
  return plugin;
}

int DexPlugin::Init(const HostContext *host) {
  tables_.Clear();
  const std::string folder = InstallFolder();
  const std::string plugin_path = folder + "AMdexMain" + platform::kSharedLibrarySuffix;
  const std::string library_path = folder + "AMdexApp" + platform::kSharedLibrarySuffix;
  host_.store(host);
  // Load drops a library still held from an earlier Init, so Init may be repeated.
  init_state_ = library_.Load(library_path);
  if (init_state_ == kStateReady) {
    init_state_ = library_.SetAppMode(plugin_path, library_path,
                                      host != nullptr ? host->mode : kModeWithoutHost);
    // A refused start leaves no library behind, but the refusal code stays in init_state_ for Call
    // to report.
    if (init_state_ != kStateReady) library_.Unload();
  }
  return 0;
}

int DexPlugin::Finalize() {
  tables_.Clear();
  // Since init_state_ is left alone, a Call after a good Init and then Finalize passes the state
  // check and gets kCodeLibraryNotLoaded instead of an init message.
  library_.Unload();
  return 0;
}

char *DexPlugin::Call(const char *origin, const char *id, const char *request) {
  if (origin == nullptr || id == nullptr || request == nullptr) return BadInputReply();
  // Owns the tree that the references and string views in CallInnerText point into, so it has to
  // live until that call returns.
  JsonDocument parsed = ParseJson(request);
  if (!parsed) return BadInputReply();
  std::string inner = DoubleBackslashes(CallInnerText(request, *parsed));
  // The JSON test looks at the text after its backslashes were doubled, the same text that goes
  // into the envelope.
  return Reply(kStatusOk, inner, IsJsonInnerText(inner));
}

std::string DexPlugin::CallInnerText(const char *request_text, const json_value &request) {
  if (init_state_ != kStateReady) return BuildErrorObject(InitStateMessage(init_state_));

  const std::string tab(StringOf(Member(request, "tabid")));
  const json_value &exfunc = Member(request, "exfunc");
  const std::string_view fname = StringOf(Member(exfunc, "fname"));
  const json_value &first_arg = FirstElement(Member(exfunc, "args"));
  tables_.EnsureTab(tab);

  std::int32_t code = 0;
  std::optional<std::string> text;
  if (fname == kTabStatus) {
    const std::string_view action = StringOf(first_arg);
    const HostContext *host = host_.load();
    // Other actions change nothing. Each action, known or not, leaves code at 0, and the library
    // is not asked.
    if ((action == "close" || action == "move") && host != nullptr)
      tables_.DropTab(tab, host->mode);
  } else if (!library_.IsLoaded()) {
    code = kCodeLibraryNotLoaded;
  } else {
    // Until a registration has got through Register, the library is given a null result function.
    AppResultFn on_result = result_function_registered_.load() ? &ResultEntry : nullptr;
    AppLibrary::CallOutcome outcome = library_.AppFunc(request_text, on_result);
    code = outcome.code;
    text = std::move(outcome.text);
    if (std::optional<std::int32_t> state = SignatureFailureState(code)) {
      // A file failed its check: the library goes for good, until a new Init.
      init_state_ = *state;
      library_.Unload();
      return BuildErrorObject(InitStateMessage(init_state_));
    }
  }

  // Text from the library takes precedence over its code; an empty text counts as none, and the
  // code is then reported in a result object.
  if (text.has_value() && !text->empty()) return *std::move(text);
  return BuildResultObject(code, fname, StringOf(Member(first_arg, "sid")));
}

char *DexPlugin::SetCallback(const char *origin, const char *id, const char *request,
                             std::uintptr_t host_tag, std::uint32_t key_flag) {
  if (origin == nullptr || id == nullptr || request == nullptr) return BadInputReply();
  JsonDocument parsed = ParseJson(request);
  if (!parsed) return BadInputReply();
  Register(*parsed, host_tag, key_flag);
  // The reply is the same whether Register stored something or ignored the request.
  return Reply(kStatusOk, "", false);
}

void DexPlugin::Register(const json_value &request, std::uintptr_t host_tag,
                         std::uint32_t key_flag) {
  const HostContext *host = host_.load();
  const json_value &exfunc = Member(request, "exfunc");
  if (host == nullptr || StringOf(Member(exfunc, "fname")) != kRegistration) return;

  const std::string tab(StringOf(Member(request, "tabid")));
  std::string key;
  // The host mode decides the key for the callbacks: the tab id in dispatch and bridge mode,
  // otherwise the text that host_tag points to. A dispatch tag that cannot be converted leaves the
  // key empty, so nothing is registered.
  if (host->mode == kHostModeDispatch) {
    if (platform::Expected<platform::DispatchRef> dispatch =
            platform::DispatchRef::FromHostTag(host_tag)) {
      key = tab;
      tables_.KeepDispatch(tab, std::move(*dispatch));
    }
  } else if (host->mode == kHostModeBridge) {
    key = tab;
    tables_.KeepHostTag(tab, host_tag);
  } else if (key_flag == kKeyFlagTextTag && host_tag != 0) {
    key = reinterpret_cast<const char *>(host_tag);
  }
  if (key.empty()) return;

  // Set before the arguments are looked at, so a registration without usable callbacks still makes
  // later AppFunc calls pass ResultEntry. It is not reset by Finalize or a new Init.
  result_function_registered_.store(true);
  const json_value &args = Member(exfunc, "args");
  if (args.type != json_array) return;
  for (const json_value *arg : args.u.array) {
    const std::string_view callback_id = StringOf(Member(*arg, "callbackid"));
    const std::string_view callback_name = StringOf(Member(*arg, "callback"));
    // An entry lacking either text is skipped, and the rest are still added.
    if (!callback_id.empty() && !callback_name.empty()) {
      tables_.AddCallback(key, std::string(callback_id), std::string(callback_name));
    }
  }
}

void DexPlugin::OnAppResult(const char *tab_id, const char *result) {
  // This copy also backs the pointer handed to the host as target in the last mode below, so it
  // must live until Callback returns.
  const std::string tab = tab_id != nullptr ? tab_id : "";
  const char *text = result != nullptr ? result : "";
  const HostContext *host = host_.load();
  if (host == nullptr || host->Callback == nullptr) return;
  std::optional<TabTables::ResultRoute> route = tables_.RouteFor(tab, host->mode);
  if (!route) return;

  std::uintptr_t target = 0;
  if (host->mode == kHostModeDispatch) {
    target = route->dispatch.Tag();  // our own reference keeps it alive through the call
  } else if (host->mode == kHostModeBridge) {
    target = route->host_tag;
  } else {
    target = reinterpret_cast<std::uintptr_t>(tab.c_str());
  }
  // Only the dispatch and bridge branches can give 0; c_str() is non-null even for an empty tab
  // id.
  if (target == 0) return;
  // The host is called without the table lock: it may block, or call us again.
  host->Callback(target, route->callback_id.c_str(), route->callback_name.c_str(), text);
}

}  // namespace lattix::dex
