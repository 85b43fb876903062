/*
 * Routes one request text to a version answer, an echo, one plug-in or all loaded ones, and
 * returns the response text. DispatchRequest parses the text and picks the route;
 * HandleModuleRequest then finds the plug-in or loads it, calls it and wraps its reply. The
 * plug-in receives the whole request text, not just the parsed fields, and its reply is freed
 * through the same PluginOps that produced it.
 */
#include "host/dispatcher.h"

#include "channel/messages.h"
#include "host/load_report.h"
#include "host/plugin_loader.h"
#include "host/version_report.h"

namespace lattix {
namespace {

constexpr std::string_view kAllModules = "_all_";

// A plug-in's reply: copied, then handed back to the plug-in's Free.
class PluginReply {
 public:
  PluginReply(const PluginOps &ops, char *reply) : ops_(ops), reply_(reply) {}
  ~PluginReply() {
    if (reply_ != nullptr) ops_.Free(reply_);
  }
  PluginReply(const PluginReply &) = delete;
  PluginReply &operator=(const PluginReply &) = delete;

  bool returned() const { return reply_ != nullptr; }
  // The view points into the plug-in's buffer, so it must not outlive this object.
  // HandleModuleRequest builds each response in its return expression, which finishes before the
  // destructor calls Free.
  std::string_view text() const { return reply_ != nullptr ? std::string_view(reply_) : std::string_view(); }

 private:
  const PluginOps &ops_;
  char *reply_;
};

std::string_view LoadStatus(LoadFailure failure) {
  switch (failure) {
    case LoadFailure::kProgramCheckFailed: return kStatusBlockEx;
    case LoadFailure::kBlockedByConfig: return kStatusBlockClient;
    case LoadFailure::kLibraryNotLoaded:
    case LoadFailure::kNotInitialized: break;
  }
  return kStatusFalse;
}

}  // namespace

std::string HandleModuleRequest(ModuleId id, std::string_view text, std::uint32_t connection_id,
                                const PageRequest &request) {
  const std::string &cmd = request.cmd;
  const std::string &request_id = request.id;
  const std::string &tabid = request.tabid;
  const std::string &callback = request.callback;
  const std::string &origin = request.origin;
  // Without an id the request ends here, before a plug-in is looked up or loaded.
  if (request_id.empty()) return {};
  if (id.module.empty()) id.module = request.module;

  PluginOps *ops = FindPlugin(id);
  if (ops == nullptr) {
    const LoadResult loaded = LoadPlugin(id);
    if (!loaded) {
      ReportLoadFailure(id, loaded.reason());
      return BuildResponse(request_id, tabid, LoadStatus(loaded.failure()), {}, callback);
    }
    // loaded is gone after this block while ops is used below, so ops() has to refer to a table
    // that outlives the LoadResult.
    ops = &loaded.ops();
  }

  // The plug-in gets NUL-terminated texts that live for the call.
  const std::string request_text(text);
  if (cmd == "setcallback") {
    if (ops->SetCallback == nullptr) {
      return BuildResponse(request_id, tabid, kStatusTrue, {}, callback);
    }
    PluginReply reply(*ops, ops->SetCallback(origin.c_str(), request_id.c_str(),
                                             request_text.c_str(), connection_id, 0));
    // A null reply still gives kStatusTrue here, with empty text, whereas a null reply from Call
    // below gives kStatusFalse.
    return BuildResponse(request_id, tabid, kStatusTrue, reply.text(), callback);
  }
  PluginReply reply(*ops, ops->Call(origin.c_str(), request_id.c_str(), request_text.c_str()));
  return BuildResponse(request_id, tabid, reply.returned() ? kStatusTrue : kStatusFalse,
                       reply.text(), callback);
}

std::string DispatchRequest(const ModuleKey &key, std::string_view text,
                            std::uint32_t connection_id) {
  const std::optional<PageRequest> parsed = ParsePageRequest(text);
  if (!parsed) return {};
  const PageRequest &request = *parsed;
  if (!request.init.empty()) {
    if (request.init != "get_versions") return {};
    return BuildVersionAnswer(key, request.id, request.tabid, request.m);
  }
  if (request.cmd != "native" && request.cmd != "setcallback") return {};
  // Tested before the module name, so an echo never finds or loads a plug-in, whichever module it
  // names.
  if (request.echo) {
    return BuildResponse(request.id, request.tabid, kStatusTrue, BuildEchoReply(text),
                         request.callback);
  }
  if (request.module != kAllModules) {
    return HandleModuleRequest(MakeModuleId(key, request.module), text, connection_id, request);
  }
  // Every loaded plug-in of this host hears it (the tab-close notice); nobody is answered.
  for (const std::string &name : LoadedModules(key)) {
    HandleModuleRequest(MakeModuleId(key, name), text, connection_id, request);
  }
  return {};
}

}  // namespace lattix
