#include "host/module_entry_problem.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/file_system_path.h"

namespace lattix {
namespace {

std::string UnusableFileProblem(const std::string &path) {
  const std::string file = "the file " + path;
  const std::optional<std::filesystem::path> native = platform::FileSystemPath(path);
  if (path.empty() || !native) return "the entry names no usable file";
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(*native, error);
  if (!std::filesystem::exists(status)) return file + " is missing";
  if (!std::filesystem::is_regular_file(status)) return file + " is not a regular file";
  if (std::filesystem::file_size(*native, error) == 0 && !error) return file + " is empty";
  return file + " cannot be read";
}

}  // namespace

std::string DescribeModuleEntryCheck(ModuleEntryCheck check, std::string_view entry) {
  const std::string path(ModuleEntryPath(entry));
  switch (check) {
    case ModuleEntryCheck::kVerified:
      break;
    case ModuleEntryCheck::kNoSeparator:
      return "the entry \"" + std::string(entry) + "\" has no \"|\" before a digest";
    case ModuleEntryCheck::kFileUnusable:
      return UnusableFileProblem(path);
    case ModuleEntryCheck::kDigestNotBase64:
      return "the digest in the entry for " + path + " is empty or not Base64";
    case ModuleEntryCheck::kMismatch:
      return "the file " + path +
             " does not match the entry's digest (another file, or a digest made for another "
             "vendor or product)";
  }
  return {};
}

}  // namespace lattix
