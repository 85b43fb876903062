// The file-type lists of the Save and Open dialogs, in the "name|pattern|...||" form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_dialog.h"

namespace lattix::dex {

inline constexpr std::string_view kOpenFilterText =
    "Private Information Exchange (*.pfx)|*.pfx|PKCS12 Files (*.p12)|*.p12|All Files (*.*)|*.*||";
inline constexpr std::string_view kOpenDefaultExtension = "pfx";

// The part of name after its last ".", in upper case; empty when name has no ".".
std::string UpperExtension(std::string_view name);

// "<EXT> Files (*.<EXT>)|*.<EXT>||", built even for an empty extension.
std::string SaveFilterText(std::string_view extension);

// The pairs of a "name|pattern|...||" text, up to the first empty name.
std::vector<platform::FileFilter> ParseFilterText(std::string_view text);

}  // namespace lattix::dex
