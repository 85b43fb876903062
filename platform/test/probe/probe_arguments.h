// The arguments the process tests pass through a command line; the probe checks it got them.
#pragma once

#include <array>
#include <string_view>

namespace lattix::testing {

// What a shell would expand, and what Windows' command-line quoting must escape: blanks, quotes,
// backslashes before a quote and at the end, an empty argument.
inline constexpr std::array<std::string_view, 10> kProbeArguments = {
    "plain", "a b", "", "tab\there", "quote\"inside", "trailing\\", "slashes\\\\\"quote",
    "\\\\server\\share\\", "$HOME;*", "%PATH% & echo x",
};

}  // namespace lattix::testing
