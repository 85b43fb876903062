// The version request this tool sends and the answer the service gives to it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lattix::status {

// The request's fixed fields; the answer names them again.
inline constexpr std::string_view kRequestId = "1";
inline constexpr std::string_view kTabId = "lattix-status";

// {"init":"get_versions","id":"1","tabid":"lattix-status","origin":ORIGIN,"m":MODULES}, with
// both texts escaped as JSON strings.
std::string VersionRequest(std::string_view origin, std::string_view modules);

struct ModuleVersion {
  std::string name;
  std::string version;
};

struct VersionAnswer {
  std::string daemon;  // the bridge program's version
  std::vector<ModuleVersion> modules;
};

// The answer when text is the version answer to VersionRequest (get_versions true, our id and
// tab id); nothing for any other text.
std::optional<VersionAnswer> ParseVersionAnswer(std::string_view text);

}  // namespace lattix::status
