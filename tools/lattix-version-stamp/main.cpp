// lattix-version-stamp --output FILE.c --version A.B.C.D --name NAME [--library]
//                      [--product NAME] [--company NAME]
//
// Writes a C source whose only object is the deliverable's VS_VERSIONINFO block, placed in
// the ELF section .lattix_version, where the version reader looks for it.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "version_block.h"

namespace {

constexpr std::string_view kUsage =
    "usage: lattix-version-stamp --output FILE.c --version A.B.C.D --name NAME [--library]\n"
    "                            [--file-name NAME] [--product NAME] [--company NAME]\n";

// Accepts one to four dot-separated decimal numbers, each at most 65535. Parts not given keep the
// value the caller had there, so "1.2" over a zeroed array yields 1, 2, 0, 0. On failure, earlier
// parts may already be overwritten.
bool ParseVersion(const std::string &text, std::uint16_t (&parts)[4]) {
  std::istringstream in(text);
  std::string part;
  int count = 0;
  while (std::getline(in, part, '.')) {
    // The order matters: the count test prevents a fifth write, and the length and digit tests
    // ensure std::stoul gets a short run of digits, so it cannot throw. 65535 passes, 65536 does
    // not.
    if (count == 4 || part.empty() || part.size() > 5 ||
        part.find_first_not_of("0123456789") != std::string::npos || std::stoul(part) > 0xffff) {
      return false;
    }
    parts[count++] = static_cast<std::uint16_t>(std::stoul(part));
  }
  return count >= 1;
}

}  // namespace

int main(int argc, char **argv) {
  std::string output, version, name, file_name, product = "Lattix", company = "Norvane";
  bool library = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Consumes the next argument as the option's value by advancing the loop's own index, so the
    // loop does not see it as an option. Fails when the option is the last argument.
    auto take = [&](std::string &into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    bool ok = true;
    if (arg == "--output") ok = take(output);
    else if (arg == "--version") ok = take(version);
    else if (arg == "--name") ok = take(name);
    else if (arg == "--file-name") ok = take(file_name);
    else if (arg == "--product") ok = take(product);
    else if (arg == "--company") ok = take(company);
    else if (arg == "--library") library = true;
    else ok = false;
    if (!ok) {
      std::cerr << "lattix-version-stamp: bad argument \"" << arg << "\"\n" << kUsage;
      return 2;
    }
  }
  lattix::stamp::VersionResource resource;
  // Fills the numeric version in place as part of the check, so it must run before the block is
  // built.
  if (output.empty() || name.empty() || !ParseVersion(version, resource.file_version)) {
    std::cerr << kUsage;
    return 2;
  }
  if (file_name.empty()) file_name = name;
  resource.is_library = library;
  // The version strings keep the text as typed: "1.2" stays "1.2" here, while the numeric fields
  // hold 1.2.0.0.
  resource.strings = {{"CompanyName", company},     {"FileDescription", name},
                      {"FileVersion", version},     {"InternalName", name},
                      {"OriginalFilename", file_name}, {"ProductName", product},
                      {"ProductVersion", version}};
  std::vector<std::uint8_t> block = lattix::stamp::BuildVersionBlock(resource);

  std::ostringstream source;
  // Nothing refers to the static array, so "used" keeps the compiler from dropping it. The
  // alignment makes the block's 32-bit padding, counted from its first byte, hold in memory too.
  source << "/* The version resource of " << name << " (" << version
         << "), written by lattix-version-stamp. */\n"
         << "__attribute__((section(\".lattix_version\"), used, aligned(4)))\n"
         << "static const unsigned char lattix_version_info[" << block.size() << "] = {";
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (i % 16 == 0) source << "\n   ";
    char byte[8];
    std::snprintf(byte, sizeof byte, " 0x%02x,", block[i]);
    source << byte;
  }
  source << "\n};\n";
  // The text is complete before the output file is opened and truncated.
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << source.str();
  // Flushing brings out write errors still hidden by buffering; a failed open also ends up here.
  if (!out.flush()) {
    std::cerr << "lattix-version-stamp: cannot write " << output << "\n";
    return 1;
  }
  return 0;
}
