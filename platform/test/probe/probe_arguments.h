// The arguments the process tests pass through a command line; the probe checks it got them.
#pragma once

#include <array>
#include <string_view>

namespace lattix::testing {

// What a shell would expand, and what Windows' command-line quoting must escape: blanks, quotes,
// backslashes before a quote and at the end, an empty argument; and letters no single-byte code
// page holds, which must arrive as the same UTF-8.
inline constexpr std::array<std::string_view, 11> kProbeArguments = {
    "plain",
    "a b",
    "",
    "tab\there",
    "quote\"inside",
    "trailing\\",
    "slashes\\\\\"quote",
    "\\\\server\\share\\",
    "$HOME;*",
    "%PATH% & echo x",
    "\xED\x95\x9C\xEA\xB8\x80 \xE2\x9C\x93",
};

}  // namespace lattix::testing
