// The registry store on POSIX: one .reg text file per hive (see registry.h).
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "descriptor.h"
#include "platform/environment.h"
#include "platform/known_folders.h"
#include "reg_text.h"

namespace lattix::platform {
namespace {

using regtext::HiveData;

// A temporary file that is removed unless it was renamed into place.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  const std::string &path() const { return path_; }
  void Keep() { path_.clear(); }

 private:
  std::string path_;
};

Error SystemError(std::string what) {
  int code = errno;
  return Error{code, what + ": " + std::strerror(code)};
}

void Report(Error *error, Error value) {
  if (error != nullptr) *error = std::move(value);
}

// Hive files live where their user can write, and root reads them: never wait on the open (a
// FIFO), never follow a link planted at the hive's name, never become a terminal's owner.
constexpr int kHiveOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

Error OpenError(const std::string &path) {
  if (errno == ELOOP) {
    return Error{ELOOP, path + " is a symbolic link; hive files are not followed"};
  }
  return SystemError("cannot open " + path);
}

// The whole hive file open at fd, which must be a regular file of at most kRegistryHiveMaxBytes.
std::optional<std::string> ReadHiveFile(int fd, const std::string &path, Error *error) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    Report(error, SystemError("cannot examine " + path));
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    Report(error, Error{EINVAL, path + " is not a regular file"});
    return std::nullopt;
  }
  const Error too_large{EFBIG, path + " is larger than " +
                                   std::to_string(kRegistryHiveMaxBytes >> 20) + " MiB"};
  if (static_cast<std::uintmax_t>(info.st_size) > kRegistryHiveMaxBytes) {
    Report(error, too_large);
    return std::nullopt;
  }
  // Read to the bound and one byte beyond, so a file that grew since fstat is caught too.
  std::string text;
  char buffer[65536];
  for (off_t offset = 0;;) {
    ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      Report(error, SystemError("cannot read " + path));
      return std::nullopt;
    }
    if (got == 0) return text;
    if (text.size() + static_cast<std::size_t>(got) > kRegistryHiveMaxBytes) {
      Report(error, too_large);
      return std::nullopt;
    }
    text.append(buffer, static_cast<std::size_t>(got));
    offset += got;
  }
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// The owner of the folder that holds path; nothing for a path without a folder part.
std::optional<struct stat> FolderOwner(const std::string &path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::nullopt;
  struct stat folder {};
  if (::stat(slash == 0 ? "/" : path.substr(0, slash).c_str(), &folder) != 0) return std::nullopt;
  return folder;
}

// Root working on a user's store (an elevated uninstaller) leaves the user's files the user's:
// a file takes the given owner. Without root this changes nothing, and failing is harmless.
void GiveOwner(int fd, const struct stat &owner) {
  if (owner.st_uid != ::geteuid() || owner.st_gid != ::getegid()) {
    (void)::fchown(fd, owner.st_uid, owner.st_gid);
  }
}

void GiveFolderOwner(const std::string &path) {
  std::optional<struct stat> owner = FolderOwner(path);
  if (owner && (owner->st_uid != ::geteuid() || owner->st_gid != ::getegid())) {
    (void)::lchown(path.c_str(), owner->st_uid, owner->st_gid);
  }
}

bool MakeFolders(const std::string &file) {
  std::size_t slash = file.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return true;
  std::string folder = file.substr(0, slash);
  for (std::size_t cut = folder.find('/', 1);; cut = folder.find('/', cut + 1)) {
    std::string part = folder.substr(0, cut);
    if (::mkdir(part.c_str(), 0755) == 0) {
      GiveFolderOwner(part);
    } else if (errno != EEXIST) {
      return false;
    }
    if (cut == std::string::npos) return true;
  }
}

// The hive as readers see it: a missing or malformed file is an empty hive; a file that cannot
// be read safely is nothing, with *error set.
std::optional<HiveData> LoadForReading(Hive hive, Error *error) {
  const std::string path = HiveLocation(hive);
  Descriptor fd(::open(path.c_str(), O_RDONLY | kHiveOpenFlags));
  if (!fd) {
    if (errno == ENOENT || errno == ENOTDIR) return HiveData{};
    Report(error, OpenError(path));
    return std::nullopt;
  }
  std::optional<std::string> text = ReadHiveFile(fd.get(), path, error);
  if (!text) return std::nullopt;
  std::optional<HiveData> data = regtext::LoadHive(hive, *text, nullptr);
  return data ? std::move(*data) : HiveData{};
}

// Opens (creating when missing) the hive file and locks it exclusively; opens again when a
// writer replaced the file between the open and the lock, so the lock held is always on the
// file at the path.
std::optional<Descriptor> OpenLocked(const std::string &path, Error *error) {
  for (;;) {
    Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | kHiveOpenFlags, 0644));
    if (!fd) {
      Report(error, OpenError(path));
      return std::nullopt;
    }
    struct stat opened {};
    if (::fstat(fd.get(), &opened) == 0 && !S_ISREG(opened.st_mode)) {
      Report(error, Error{EINVAL, path + " is not a regular file; it was left unchanged"});
      return std::nullopt;
    }
    int locked;
    do {
      locked = ::flock(fd.get(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    struct stat held {};
    if (locked != 0 || ::fstat(fd.get(), &held) != 0) {
      Report(error, SystemError("cannot lock " + path));
      return std::nullopt;
    }
    struct stat current {};
    int found = ::lstat(path.c_str(), &current);
    if (found == 0 && current.st_ino == held.st_ino && current.st_dev == held.st_dev) return fd;
    if (found != 0 && errno != ENOENT) {
      Report(error, SystemError("cannot examine " + path));
      return std::nullopt;
    }
  }
}

// Writes text beside path and renames it over path, keeping the file mode and owner of locked.
bool ReplaceFile(const std::string &path, int locked, std::string_view text, Error *error) {
  std::string pattern = path + ".XXXXXX";
  int raw = ::mkstemp(pattern.data());
  if (raw < 0) {
    Report(error, SystemError("cannot create a temporary file beside " + path));
    return false;
  }
  Descriptor fd(raw);
  TempFile temp(pattern);
  struct stat mode {};
  if (::fstat(locked, &mode) == 0) {
    ::fchmod(fd.get(), mode.st_mode & 07777);
    GiveOwner(fd.get(), mode);
  }
  if (!WriteAll(fd.get(), text) || ::fsync(fd.get()) != 0) {
    Report(error, SystemError("cannot write " + temp.path()));
    return false;
  }
  if (::rename(temp.path().c_str(), path.c_str()) != 0) {
    Report(error, SystemError("cannot replace " + path));
    return false;
  }
  temp.Keep();
  return true;
}

struct Change {
  bool changed = false;
  RegistryDeleteResult result = RegistryDeleteResult::kDeleted;
};

// Nothing at all at the path: a dangling link is something, and opening it fails later.
bool HiveFileMissing(const std::string &path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

// A hive file held under its exclusive lock, with its contents.
struct LockedHive {
  Hive hive;
  std::string path;
  Descriptor fd;
  HiveData data;

  bool Commit(Error *error) const { return ReplaceFile(path, fd.get(), data.Serialize(hive), error); }
};

// Locks the hive's file (creating it and its folders when missing) and reads it.
std::optional<LockedHive> LockHive(Hive hive, Error *error) {
  const std::string path = HiveLocation(hive);
  const bool missing = HiveFileMissing(path);
  if (missing && !MakeFolders(path)) {
    Report(error, SystemError("cannot create the folder of " + path));
    return std::nullopt;
  }
  std::optional<Descriptor> fd = OpenLocked(path, error);
  if (!fd) return std::nullopt;
  if (std::optional<struct stat> owner = FolderOwner(path); missing && owner) {
    GiveOwner(fd->get(), *owner);
  }
  std::optional<std::string> text = ReadHiveFile(fd->get(), path, error);
  if (!text) return std::nullopt;
  std::string why;
  std::optional<HiveData> data = regtext::LoadHive(hive, *text, &why);
  if (!data) {
    // Never overwrite a hive we cannot understand: its contents would be lost.
    Report(error, Error{0, path + " is malformed (" + why + "); it was left unchanged"});
    return std::nullopt;
  }
  return LockedHive{hive, path, std::move(*fd), std::move(*data)};
}

// Runs edit on the hive under the file's lock and writes the hive back when it changed. A hive
// that does not exist yet is created only when edit changes something.
std::optional<Change> Modify(Hive hive, const std::function<Change(HiveData &)> &edit,
                             Error *error) {
  if (HiveFileMissing(HiveLocation(hive))) {
    HiveData empty;
    Change probe = edit(empty);
    if (!probe.changed) return probe;
  }
  std::optional<LockedHive> locked = LockHive(hive, error);
  if (!locked) return std::nullopt;
  Change change = edit(locked->data);
  if (change.changed && !locked->Commit(error)) return std::nullopt;
  return change;
}

bool CheckKey(std::string_view key, Error *error) {
  if (regtext::IsValidKeyPath(key)) return true;
  Report(error, Error{0, "invalid key path \"" + std::string(key) + "\""});
  return false;
}

bool WriteValue(Hive hive, std::string_view key, RegistryValue value, Error *error) {
  if (!CheckKey(key, error)) return false;
  if (!regtext::IsValidText(value.name) || !regtext::IsValidText(value.text)) {
    Report(error, Error{0, "value names and texts may not hold line breaks or NUL"});
    return false;
  }
  regtext::ValueChange change{std::move(value), false};
  return Modify(
             hive,
             [&](HiveData &data) {
               bool created = data.Find(key) == nullptr;
               bool changed = HiveData::ApplyValue(data.FindOrCreate(key), change);
               return Change{created || changed, RegistryDeleteResult::kDeleted};
             },
             error)
      .has_value();
}

RegistryDeleteResult DeleteWith(Hive hive, const std::function<Change(HiveData &)> &edit,
                                Error *error) {
  std::optional<Change> change = Modify(hive, edit, error);
  return change ? change->result : RegistryDeleteResult::kFailed;
}

}  // namespace

std::string HiveLocation(Hive hive) {
  const std::string file = std::string(regtext::HiveShortName(hive)) + ".reg";
  // Root started for another user takes no hive folder from that user's environment.
  if (std::optional<std::string> dir = LocationSetting("LATTIX_REGISTRY_DIR")) {
    return *dir + "/" + file;
  }
  if (hive != Hive::kCurrentUser) return "/etc/lattix/" + file;
  std::string config = EnvironmentValue("XDG_CONFIG_HOME").value_or("");
  if (config.empty()) config = HomeDir() + "/.config";
  return config + "/lattix/" + file;
}

bool RegistryKeyExists(Hive hive, std::string_view key, Error *error) {
  if (!regtext::IsValidKeyPath(key)) return false;
  std::optional<HiveData> data = LoadForReading(hive, error);
  return data && data->Exists(key);
}

namespace {
std::optional<RegistryValue> ReadValue(Hive hive, std::string_view key, std::string_view name,
                                       Error *error) {
  std::optional<HiveData> data = LoadForReading(hive, error);
  const regtext::Key *found = data ? data->Find(key) : nullptr;
  if (found == nullptr) return std::nullopt;
  for (const RegistryValue &value : found->values) {
    if (regtext::EqualNoCase(value.name, name)) return value;
  }
  return std::nullopt;
}
}  // namespace

std::optional<std::string> RegistryReadString(Hive hive, std::string_view key,
                                              std::string_view name, Error *error) {
  std::optional<RegistryValue> value = ReadValue(hive, key, name, error);
  if (!value || value->type != RegistryType::kString) return std::nullopt;
  return std::move(value->text);
}

std::optional<std::uint32_t> RegistryReadDword(Hive hive, std::string_view key,
                                               std::string_view name, Error *error) {
  std::optional<RegistryValue> value = ReadValue(hive, key, name, error);
  if (!value || value->type != RegistryType::kDword) return std::nullopt;
  return value->dword;
}

std::vector<std::string> RegistryEnumSubkeys(Hive hive, std::string_view key, Error *error) {
  if (!regtext::IsValidKeyPath(key)) return {};
  std::optional<HiveData> data = LoadForReading(hive, error);
  return data ? data->Subkeys(key) : std::vector<std::string>{};
}

std::vector<RegistryValue> RegistryEnumValues(Hive hive, std::string_view key, Error *error) {
  std::optional<HiveData> data = LoadForReading(hive, error);
  const regtext::Key *found = data ? data->Find(key) : nullptr;
  return found != nullptr ? found->values : std::vector<RegistryValue>{};
}

bool RegistryWriteString(Hive hive, std::string_view key, std::string_view name,
                         std::string_view text, Error *error) {
  return WriteValue(hive, key,
                    RegistryValue{std::string(name), RegistryType::kString, std::string(text), 0},
                    error);
}

bool RegistryWriteDword(Hive hive, std::string_view key, std::string_view name,
                        std::uint32_t value, Error *error) {
  return WriteValue(hive, key, RegistryValue{std::string(name), RegistryType::kDword, {}, value},
                    error);
}

RegistryDeleteResult RegistryDeleteValue(Hive hive, std::string_view key, std::string_view name,
                                         Error *error) {
  if (!CheckKey(key, error)) return RegistryDeleteResult::kFailed;
  return DeleteWith(
      hive,
      [&](HiveData &data) {
        regtext::Key *found = data.Find(key);
        regtext::ValueChange removal{RegistryValue{std::string(name)}, true};
        if (found == nullptr || !HiveData::ApplyValue(*found, removal)) {
          return Change{false, RegistryDeleteResult::kNotFound};
        }
        return Change{true, RegistryDeleteResult::kDeleted};
      },
      error);
}

RegistryDeleteResult RegistryDeleteKey(Hive hive, std::string_view key, Error *error) {
  if (!CheckKey(key, error)) return RegistryDeleteResult::kFailed;
  if (key.empty()) {
    Report(error, Error{0, "the root of a hive cannot be deleted"});
    return RegistryDeleteResult::kFailed;
  }
  return DeleteWith(
      hive,
      [&](HiveData &data) {
        if (!data.Exists(key)) return Change{false, RegistryDeleteResult::kNotFound};
        if (!data.Subkeys(key).empty()) return Change{false, RegistryDeleteResult::kHasSubkeys};
        data.EraseTree(key);
        return Change{true, RegistryDeleteResult::kDeleted};
      },
      error);
}

RegistryDeleteResult RegistryDeleteTree(Hive hive, std::string_view key, Error *error) {
  if (!CheckKey(key, error)) return RegistryDeleteResult::kFailed;
  if (key.empty()) {
    Report(error, Error{0, "the root of a hive cannot be deleted"});
    return RegistryDeleteResult::kFailed;
  }
  return DeleteWith(
      hive,
      [&](HiveData &data) {
        return data.EraseTree(key) ? Change{true, RegistryDeleteResult::kDeleted}
                                   : Change{false, RegistryDeleteResult::kNotFound};
      },
      error);
}

std::optional<std::string> RegistryExport(Hive hive, std::string_view key, Error *error) {
  if (!regtext::IsValidKeyPath(key)) return std::nullopt;
  std::optional<HiveData> data = LoadForReading(hive, error);
  return data ? data->Export(hive, key) : std::nullopt;
}

bool RegistryImport(std::string_view text, Error *error) {
  regtext::ParseResult parsed = regtext::Parse(text);
  if (!parsed.ok()) {
    Report(error, Error{0, "not valid .reg text: " + parsed.error});
    return false;
  }
  for (const regtext::Section &section : parsed.sections) {
    for (const regtext::ValueChange &change : section.values) {
      if (!regtext::IsValidText(change.value.text)) {
        Report(error, Error{0, "value texts may not hold NUL"});
        return false;
      }
    }
    if (section.path.empty() && section.remove) {
      Report(error, Error{0, "the root of a hive cannot be deleted"});
      return false;
    }
  }
  std::map<Hive, std::vector<regtext::Section>> by_hive;
  for (regtext::Section &section : parsed.sections) {
    by_hive[section.hive].push_back(std::move(section));
  }
  // Every hive is locked (in one fixed order) and understood before any is written, so a hive
  // that cannot be written or is malformed stops the import before anything changed.
  std::vector<std::pair<LockedHive, const std::vector<regtext::Section> *>> locked;
  for (const auto &[hive, sections] : by_hive) {
    if (HiveFileMissing(HiveLocation(hive))) {
      HiveData empty;
      if (!empty.Apply(sections)) continue;
    }
    std::optional<LockedHive> held = LockHive(hive, error);
    if (!held) return false;
    locked.emplace_back(std::move(*held), &sections);
  }
  for (auto &[held, sections] : locked) {
    if (held.data.Apply(*sections) && !held.Commit(error)) return false;
  }
  return true;
}

}  // namespace lattix::platform
