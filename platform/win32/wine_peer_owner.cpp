/*
 * Names the owner of a TCP peer from the Linux socket tables when the program runs under Wine.
 * WinePeerOwner finds the uid of the matching table entry, then compares it with this process's
 * own uid from OwnUnixUid.
 */
#include "wine_peer_owner.h"

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "proc_tcp_table.h"

namespace lattix::platform::win32 {

namespace {

// Wine shows the Linux file system as drive Z:.
constexpr char kTcpTable[] = "Z:\\proc\\net\\tcp";
constexpr char kTcp6Table[] = "Z:\\proc\\net\\tcp6";
constexpr char kOwnStatus[] = "Z:\\proc\\self\\status";

// The effective uid of the Unix process Wine runs this program in.
std::optional<std::string> OwnUnixUid() {
  std::ifstream status(kOwnStatus);
  std::string line;
  // If the file cannot be opened, the first read fails and the result is nullopt.
  while (std::getline(status, line)) {
    if (line.rfind("Uid:", 0) != 0) continue;
    std::istringstream fields(line.substr(4));
    std::string real, effective;
    // The real uid comes first: "Uid: 1000 1001" gives "1001".
    if (fields >> real >> effective) return effective;
  }
  return std::nullopt;
}

}  // namespace

bool RunsUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports this function; the one in Windows does not.
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::optional<UserId> WinePeerOwner(const std::uint8_t *peer_address, const std::uint8_t *local_address,
                                    std::size_t address_size, std::uint16_t peer_port,
                                    std::uint16_t local_port) {
  if (!RunsUnderWine()) return std::nullopt;
  std::ifstream table(address_size == 4 ? kTcpTable : kTcp6Table);
  const std::optional<std::string> uid = common::ProcTcpOwnerUid(
      table, common::ProcTcpEndText(peer_address, address_size, peer_port),
      common::ProcTcpEndText(local_address, address_size, local_port));
  if (!uid) return std::nullopt;
  const std::optional<std::string> own = OwnUnixUid();
  // An own uid that cannot be read never counts as a match; uid 1001 is then reported as
  // "unix:1001".
  if (own && *uid == *own) return CurrentUserId();
  return "unix:" + *uid;
}

}  // namespace lattix::platform::win32
