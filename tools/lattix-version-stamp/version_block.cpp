/*
 * Serializes a VersionResource into nested version nodes, appended to one growing byte vector.
 * Writer::Begin emits a node's header with a zero length, the caller appends the value or child
 * nodes, and Writer::End patches the length in. Nodes must therefore be ended innermost first,
 * with the root last.
 */
#include "version_block.h"

#include <cstdio>

namespace lattix::stamp {
namespace {

class Writer {
 public:
  std::vector<std::uint8_t> bytes;

  // Low byte first: 0x0409 is stored as 09 04.
  void U16(std::uint32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
  }
  void U32(std::uint32_t value) {
    U16(value & 0xffff);
    U16(value >> 16);
  }
  // Widens each byte to 16 bits, which gives correct UTF-16 for ASCII input only.
  void Text(const std::string &ascii) {
    for (unsigned char c : ascii) U16(c);
    U16(0);
  }
  void Align() {
    while (bytes.size() % 4 != 0) bytes.push_back(0);
  }
  // Starts a node; returns its offset, for End() to fill in wLength.
  std::size_t Begin(const std::string &key, std::uint16_t value_length, bool text_value) {
    // Padding goes in before the start is taken, so it counts towards the parent's length, not
    // this node's.
    Align();
    std::size_t start = bytes.size();
    U16(0);
    U16(value_length);
    U16(text_value ? 1 : 0);
    Text(key);
    Align();
    return start;
  }
  void End(std::size_t start) {
    std::size_t length = bytes.size() - start;
    bytes[start] = static_cast<std::uint8_t>(length);
    bytes[start + 1] = static_cast<std::uint8_t>(length >> 8);
  }
};

}  // namespace

std::vector<std::uint8_t> BuildVersionBlock(const VersionResource &resource) {
  Writer w;
  const std::uint16_t *v = resource.file_version;
  // 52 is the size in bytes of the thirteen 32-bit fields that follow.
  std::size_t root = w.Begin("VS_VERSION_INFO", 52, false);
  w.U32(0xfeef04bd);                              // signature
  w.U32(0x00010000);                              // structure version
  for (int twice = 0; twice < 2; ++twice) {       // file version, then product version
    w.U32(static_cast<std::uint32_t>(v[0]) << 16 | v[1]);
    w.U32(static_cast<std::uint32_t>(v[2]) << 16 | v[3]);
  }
  w.U32(0x3f);                                    // flags mask
  w.U32(0);                                       // flags
  w.U32(0x00040004);                              // VOS_NT_WINDOWS32
  w.U32(resource.is_library ? 2 : 1);             // VFT_DLL or VFT_APP
  w.U32(0);                                       // subtype
  w.U32(0);                                       // date, high
  w.U32(0);                                       // date, low

  std::size_t string_info = w.Begin("StringFileInfo", 0, true);
  char table_name[16];
  std::snprintf(table_name, sizeof table_name, "%04X%04X", resource.language, resource.code_page);
  std::size_t table = w.Begin(table_name, 0, true);
  for (const auto &[name, value] : resource.strings) {
    std::size_t entry = w.Begin(name, static_cast<std::uint16_t>(value.size() + 1), true);
    w.Text(value);
    w.End(entry);
  }
  w.End(table);
  w.End(string_info);

  std::size_t var_info = w.Begin("VarFileInfo", 0, true);
  std::size_t translation = w.Begin("Translation", 4, false);
  // The same pair that names the string table, so a reader can form the table's key from it.
  w.U16(resource.language);
  w.U16(resource.code_page);
  w.End(translation);
  w.End(var_info);
  w.End(root);
  return w.bytes;
}

}  // namespace lattix::stamp
