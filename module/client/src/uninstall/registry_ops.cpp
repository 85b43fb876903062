/*
 * Binds the platform's registry calls to one hive and turns their failures into plain values or
 * silence, so callers need no error handling.
 */
#include "registry_ops.h"

#include <optional>

#include "install_support/registry_string.h"
#include "platform/registry.h"

namespace lattix::dex::uninstall {
namespace {

constexpr platform::Hive kMachine = platform::Hive::kLocalMachine;

}  // namespace

std::string ReadRegistryString(std::string_view key, std::string_view name) {
  return install_support::ReadRegistryString(kMachine, key, name);
}

// The result is wider than the stored 32 bits so that -1 stays distinct: a stored 0xFFFFFFFF reads
// as 4294967295.
std::int64_t ReadRegistryDword(std::string_view key, std::string_view name) {
  const platform::Expected<std::uint32_t> value = platform::RegistryReadDword(kMachine, key, name);
  return value ? static_cast<std::int64_t>(*value) : -1;
}

void WriteRegistryString(std::string_view key, std::string_view name, std::string_view text) {
  platform::RegistryWriteString(kMachine, key, name, text);
}

void DeleteRegistryValue(std::string_view key, std::string_view name) {
  platform::RegistryDeleteValue(kMachine, key, name);
}

}  // namespace lattix::dex::uninstall
