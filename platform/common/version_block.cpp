// The VS_VERSIONINFO block and its VerQueryValue-style look-ups, the same on every system.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/file_version.h"

namespace lattix::platform {
namespace {

// Looks values up in a version block by walking its raw bytes again for each query, with no tree
// kept. ParseNode checks one node against the end of its parent and clamps its parts to it.
// FindPath descends from the root one path part at a time. FromBlock accepts only a block with a
// readable root, and both queries then cut their answer out of the stored bytes.
std::uint16_t Le16(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

void AppendUtf8(std::string &out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xc0 | code >> 6));
    out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | code >> 12));
    out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | code >> 18));
    out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
  }
}

// UTF-16LE up to the first NUL unit, as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::uint8_t *data, std::size_t units) {
  std::string out;
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t unit = Le16(data + 2 * i);
    if (unit == 0) break;
    if (unit >= 0xd800 && unit < 0xdc00 && i + 1 < units) {
      std::uint32_t low = Le16(data + 2 * (i + 1));
      if (low >= 0xdc00 && low < 0xe000) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        AppendUtf8(out, 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00));
        ++i;
        continue;
      }
    }
    // An unpaired high surrogate consumes only itself, so the unit after it is still decoded on
    // its own.
    AppendUtf8(out, (unit >= 0xd800 && unit < 0xe000) ? 0xfffd : unit);
  }
  return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds ASCII letters only, whatever the locale; other UTF-8 bytes must match exactly.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::size_t Align4(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

// One node of the block: wLength, wValueLength, wType, the key, its value and its children,
// each part starting on a 32-bit boundary.
struct Node {
  // Offsets count from the start of the block, not of the node, and end is exclusive.
  std::size_t begin = 0, end = 0;
  std::string key;
  std::size_t value_begin = 0, value_size = 0;
  std::size_t children_begin = 0;
};

std::optional<Node> ParseNode(const std::vector<std::uint8_t> &block, std::size_t begin,
                              std::size_t limit) {
  // begin is compared with limit before the subtraction, which would wrap around otherwise.
  if (limit > block.size() || begin > limit || limit - begin < 6) return std::nullopt;
  const std::uint8_t *p = block.data() + begin;
  std::size_t length = Le16(p);
  // The minimum of 6 also keeps FindPath's sibling loop moving: a zero length would leave it on
  // the same child forever.
  if (length < 6 || length > limit - begin) return std::nullopt;
  Node node;
  node.begin = begin;
  node.end = begin + length;
  std::size_t key_end = begin + 6;
  while (key_end + 1 < node.end && Le16(block.data() + key_end) != 0) key_end += 2;
  if (key_end + 1 >= node.end) return std::nullopt;  // key without its NUL
  node.key = Utf16ToUtf8(block.data() + begin + 6, (key_end - begin - 6) / 2);
  std::size_t value_length = Le16(p + 2);
  bool text = Le16(p + 4) == 1;
  // The padding may reach past the node's end, hence the clamp. For a root at 0 with the key
  // "VS_VERSION_INFO", the NUL is at 36 and the value starts at Align4(38) = 40.
  node.value_begin = std::min(Align4(key_end + 2), node.end);
  // Text lengths count UTF-16 units, others bytes. An overlong length shortens the value instead
  // of failing the node.
  node.value_size = std::min(text ? value_length * 2 : value_length, node.end - node.value_begin);
  node.children_begin = std::min(Align4(node.value_begin + node.value_size), node.end);
  return node;
}

std::optional<Node> FindPath(const std::vector<std::uint8_t> &block, std::string_view path) {
  std::optional<Node> node = ParseNode(block, 0, block.size());
  while (node) {
    while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
    // Leading, doubled and trailing backslashes are skipped, so "\" and an empty path both give
    // the root, whose key is never compared.
    if (path.empty()) return node;
    std::size_t cut = path.find('\\');
    std::string_view part = path.substr(0, cut);
    path.remove_prefix(cut == std::string_view::npos ? path.size() : cut);
    std::optional<Node> found;
    for (std::size_t at = node->children_begin; at < node->end;) {
      std::optional<Node> child = ParseNode(block, at, node->end);
      // Without a valid length the next sibling cannot be located, so the search of this level
      // ends here.
      if (!child) break;
      if (EqualNoCase(child->key, part)) {
        found = child;
        break;
      }
      at = Align4(child->end);
    }
    node = std::move(found);
  }
  return std::nullopt;
}

}  // namespace

std::optional<FileVersionInfo> FileVersionInfo::FromBlock(std::vector<std::uint8_t> block) {
  std::optional<Node> root = ParseNode(block, 0, block.size());
  if (!root || root->key != "VS_VERSION_INFO") return std::nullopt;
  // Drops bytes after the root's own length.
  block.resize(root->end);
  return FileVersionInfo(std::move(block));
}

std::optional<std::vector<std::uint8_t>> FileVersionInfo::QueryBytes(
    std::string_view sub_block) const {
  std::optional<Node> node = FindPath(block_, sub_block);
  if (!node) return std::nullopt;
  auto first = block_.begin() + static_cast<std::ptrdiff_t>(node->value_begin);
  // A node without a value gives an empty vector, not nullopt.
  return std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(node->value_size));
}

std::optional<std::string> FileVersionInfo::QueryString(std::string_view sub_block) const {
  std::optional<Node> node = FindPath(block_, sub_block);
  if (!node) return std::nullopt;
  return Utf16ToUtf8(block_.data() + node->value_begin, node->value_size / 2);
}

}  // namespace lattix::platform
