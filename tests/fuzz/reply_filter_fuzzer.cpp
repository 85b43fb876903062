// The reply filter: which texts from a module host reach a page of a given tab id.
// Input: a tab id, a NUL, the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "channel/messages.h"
#include "localserver/page_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char *>(data), size);
  std::size_t cut = input.find('\0');
  std::string_view tab = cut == std::string_view::npos ? std::string_view() : input.substr(0, cut);
  std::string_view text = cut == std::string_view::npos ? input : input.substr(cut + 1);
  lattix::ReplyPassesFilter(text, tab);
  // Callback messages pass whatever the tab; a response names only its own tab.
  if (text.find('"') == std::string_view::npos &&
      !lattix::ReplyPassesFilter(lattix::BuildCallbackMessage(text, "{}"), tab)) {
    __builtin_trap();
  }
  return 0;
}
