/*
 * Turns the outcome of a module entry check into one sentence for the plug-in's vendor.
 * DescribeModuleEntryCheck words the outcomes that concern the entry's own text. For an unusable
 * file it goes through UnusableFileProblem to FindPluginFileProblem, which asks the file system
 * afresh, so the sentence tells the state of the file now and not at the time of the check.
 */
#include "host/module_entry_problem.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "installation/module_entry.h"
#include "platform/file_system_path.h"

namespace lattix {

PluginFileProblem FindPluginFileProblem(std::string_view path) {
  if (path.empty()) return PluginFileProblem::kNoName;
  const std::optional<std::filesystem::path> native = platform::FileSystemPath(path);
  if (!native) return PluginFileProblem::kNotUsableHere;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(*native, error);
  // status() follows symbolic links, so a link to a regular file passes both tests and a dangling
  // link counts as missing.
  if (!std::filesystem::exists(status)) return PluginFileProblem::kMissing;
  if (!std::filesystem::is_regular_file(status)) return PluginFileProblem::kNotRegularFile;
  // On failure file_size sets the error and returns the largest value, so only a size of 0 without
  // an error means empty.
  if (std::filesystem::file_size(*native, error) == 0 && !error) return PluginFileProblem::kEmpty;
  // What is left by elimination: the file is not opened here to confirm it.
  return PluginFileProblem::kUnreadable;
}

namespace {

std::string UnusableFileProblem(const std::string &path) {
  const std::string file = "the file " + path;
  switch (FindPluginFileProblem(path)) {
    case PluginFileProblem::kNoName:
    case PluginFileProblem::kNotUsableHere:
      return "the entry names no usable file";
    case PluginFileProblem::kMissing:
      return file + " is missing";
    case PluginFileProblem::kNotRegularFile:
      return file + " is not a regular file";
    case PluginFileProblem::kEmpty:
      return file + " is empty";
    case PluginFileProblem::kUnreadable:
      break;
  }
  return file + " cannot be read";
}

}  // namespace

std::string DescribeModuleEntryCheck(ModuleEntryCheck check, std::string_view entry) {
  const std::string path(installation::ParseModuleEntry(entry).path);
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
  // Reached for kVerified, where there is nothing to explain.
  return {};
}

}  // namespace lattix
