// The digest that ties a plug-in file to its module entry ("PATH|BASE64-DIGEST"), shared by the
// module host and the tool that writes module entries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/module_id.h"

namespace lattix {

// Rounds of the digest's stretching loop; entries written with another count never match.
inline constexpr int kModuleDigestRounds = 1000;

// 32 bytes from the file's whole contents and the key's product and vendor; empty when the path
// is empty or the file cannot be read whole or is empty.
std::vector<std::uint8_t> ComputeModuleDigest(const ModuleKey &key, const std::string &path);

// Standard Base64 with "=" padding. Line breaks (LF or CR LF) are skipped; any other
// malformation gives an empty result.
std::vector<std::uint8_t> DecodeDigestText(std::string_view text);
std::string EncodeDigestText(const std::vector<std::uint8_t> &digest);

// Whether the file matches the expected digest text. Every plug-in is checked: no vendor or
// product is exempt.
bool VerifyModuleFile(const ModuleKey &key, const std::string &path,
                      std::string_view expected_digest_text);

// What checking a module entry "PATH|BASE64-DIGEST" found, for the host (only kVerified loads)
// and for reports that say why an entry fails.
enum class ModuleEntryCheck {
  kVerified,
  kNoSeparator,      // no "|" in the entry
  kFileUnusable,     // the file is missing, no regular file, unreadable or empty
  kDigestNotBase64,  // the digest text is empty or does not decode
  kMismatch,         // the file (or product, or vendor) is not the one the digest was made from
};

// The file is checked before the digest text, so a missing file is reported as such.
ModuleEntryCheck CheckModuleEntry(const ModuleKey &key, std::string_view entry);

}  // namespace lattix
