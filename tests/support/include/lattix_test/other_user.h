// A second local user for tests that need one: an unused uid (no account, from 64000 up) that
// programs run as through setpriv. Only root can hand out another uid.
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace lattix::testing {

class OtherUser {
 public:
  // Nothing when this process is not root.
  static std::optional<OtherUser> Find() {
    if (geteuid() != 0) return std::nullopt;
    for (uid_t uid = 64000; uid < 65000; ++uid) {
      if (getpwuid(uid) == nullptr) return OtherUser(uid);
    }
    return std::nullopt;
  }

  uid_t uid() const { return uid_; }
  std::string id() const { return std::to_string(uid_); }

  // The command line that runs argv as this user, its group the same number, no other groups.
  std::vector<std::string> Command(const std::vector<std::string> &argv) const {
    std::vector<std::string> command{"setpriv", "--reuid=" + id(), "--regid=" + id(), "--clear-groups"};
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
  }

  // Hands a file or a whole folder over to this user.
  bool Own(const std::filesystem::path &path) const {
    if (lchown(path.c_str(), uid_, uid_) != 0) return false;
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path))) return true;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(path, error)) {
      if (lchown(entry.path().c_str(), uid_, uid_) != 0) return false;
    }
    return !error;
  }

 private:
  explicit OtherUser(uid_t uid) : uid_(uid) {}
  uid_t uid_;
};

}  // namespace lattix::testing
