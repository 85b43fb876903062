#include "host/load_report.h"

#include <cstdio>

namespace lattix {
namespace {

void AppendEscaped(std::string &line, std::string_view text) {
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
}

}  // namespace

std::string LoadFailureLine(const ModuleId &id, std::string_view reason) {
  std::string line = "LattixService: plug-in ";
  AppendEscaped(line, PluginKey(id));
  line += " not loaded: ";
  AppendEscaped(line, reason);
  line += '\n';
  return line;
}

void ReportLoadFailure(const ModuleId &id, std::string_view reason) {
  const std::string line = LoadFailureLine(id, reason);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace lattix
