#include "host/load_report.h"

#include <cstdio>

namespace lattix {
namespace {

// A page names the module (up to megabytes of it) and may ask again and again, so the parts of
// a line are cut to sizes that still identify them. Reasons hold at most two registry texts.
constexpr std::size_t kMaxNameLength = 300;
constexpr std::size_t kMaxReasonLength = 1000;

void AppendEscaped(std::string &line, std::string_view text, std::size_t max_length) {
  const bool cut = text.size() > max_length;
  if (cut) text = text.substr(0, max_length);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      line += escaped;
    } else {
      line += c;
    }
  }
  if (cut) line += "...";
}

}  // namespace

std::string LoadFailureLine(const ModuleId &id, std::string_view reason) {
  std::string line = "LattixService: plug-in ";
  AppendEscaped(line, PluginKey(id), kMaxNameLength);
  line += " not loaded: ";
  AppendEscaped(line, reason, kMaxReasonLength);
  line += '\n';
  return line;
}

void ReportLoadFailure(const ModuleId &id, std::string_view reason) {
  const std::string line = LoadFailureLine(id, reason);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace lattix
