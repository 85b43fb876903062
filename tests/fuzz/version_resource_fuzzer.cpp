// The version-resource reader: a VS_VERSIONINFO block, and the same bytes read as a file (ELF
// section or PE resource).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file_version.h"

namespace {

// Reads each input twice, from memory through FromBlock and from a scratch file through Read, and
// runs the same queries on whatever parses. Query results are dropped, so only a crash or a
// sanitizer report marks a failure.
const char *kQueries[] = {
    "\\",
    "\\VarFileInfo\\Translation",
    "\\StringFileInfo\\040904B0\\ProductVersion",
    "\\StringFileInfo\\041204B0\\ProductVersion",
    "\\StringFileInfo",
};

void Query(const lattix::platform::FileVersionInfo &info) {
  // Both getters run on every path, whatever kind of node it names, so mismatched requests are
  // exercised too.
  for (const char *query : kQueries) {
    info.QueryBytes(query);
    info.QueryString(query);
  }
}

std::string ScratchFile() {
  const char *dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/lattix-fuzz-version-" +
         std::to_string(static_cast<unsigned long>(std::rand())) + ".bin";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  if (auto info = lattix::platform::FileVersionInfo::FromBlock(bytes)) Query(*info);

  // Static, so the name is picked once and later inputs reuse it.
  static const std::string path = ScratchFile();
  {
    // The inner scope closes the stream, flushing the bytes before Read opens the path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
  }
  if (const auto info = lattix::platform::FileVersionInfo::Read(path)) Query(*info);
  std::remove(path.c_str());
  return 0;
}
