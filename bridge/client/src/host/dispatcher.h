// Turns one request text into the text the module host writes back (empty: write nothing).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lattix {

std::string DispatchRequest(std::string_view product, std::string_view vendor,
                            std::string_view text, std::uint32_t connection_id);

}  // namespace lattix
