/*
 * Matches a connection against the text of the kernel's TCP table. ProcTcpEndText renders an end
 * point the way the table prints it, so ProcTcpOwnerUid can compare whole fields as text without
 * parsing addresses.
 */
#include "proc_tcp_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace lattix::platform::common {

namespace {

// Sockets in these states keep no owner (the kernel reports uid 0 for them).
constexpr unsigned long kTcpTimeWait = 6;
constexpr unsigned long kTcpNewSynRecv = 12;

}  // namespace

std::string ProcTcpEndText(const std::uint8_t *address, std::size_t size, std::uint16_t port) {
  std::string text;
  char word_text[9];
  for (std::size_t offset = 0; offset + 4 <= size; offset += 4) {
    std::uint32_t word;
    // Copying the bytes unchanged yields the word in machine order, and works at any alignment.
    std::memcpy(&word, address + offset, sizeof word);
    std::snprintf(word_text, sizeof word_text, "%08X", static_cast<unsigned>(word));
    text += word_text;
  }
  char port_text[6];
  std::snprintf(port_text, sizeof port_text, "%04X", static_cast<unsigned>(port));
  return text + ":" + port_text;
}

std::optional<std::string> ProcTcpOwnerUid(std::istream &table, const std::string &peer,
                                           const std::string &local) {
  std::string line;
  std::getline(table, line);  // the column titles
  while (std::getline(table, line)) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    std::istringstream fields(line);
    std::string slot, own, remote, state, queues, timer, retransmits, uid;
    if (!(fields >> slot >> own >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
    // The ends look swapped because the row wanted is the peer's socket, which sees our local end
    // as its remote one.
    if (own != peer || remote != local) continue;
    const unsigned long state_code = std::strtoul(state.c_str(), nullptr, 16);
    if (state_code == kTcpTimeWait || state_code == kTcpNewSynRecv) return std::nullopt;
    return uid;
  }
  return std::nullopt;
}

}  // namespace lattix::platform::common
