// The registry store on POSIX: one .reg text file per hive (see registry.h).
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <utility>

#include "descriptor.h"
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

std::string Env(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

Error SystemError(std::string what) {
  int code = errno;
  return Error{code, what + ": " + std::strerror(code)};
}

void Report(Error *error, Error value) {
  if (error != nullptr) *error = std::move(value);
}

// Everything in fd from offset 0.
bool ReadAll(int fd, std::string &text) {
  text.clear();
  char buffer[65536];
  off_t offset = 0;
  for (;;) {
    ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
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

// The hive as readers see it: missing, unreadable or malformed files are empty hives.
HiveData LoadForReading(Hive hive) {
  Descriptor fd(::open(HiveLocation(hive).c_str(), O_RDONLY | O_CLOEXEC));
  std::string text;
  if (!fd || !ReadAll(fd.get(), text)) return {};
  std::optional<HiveData> data = regtext::LoadHive(hive, text, nullptr);
  return data ? std::move(*data) : HiveData{};
}

// Opens (creating when missing) the hive file and locks it exclusively; opens again when a
// writer replaced the file between the open and the lock, so the lock held is always on the
// file at the path.
std::optional<Descriptor> OpenLocked(const std::string &path, Error *error) {
  for (;;) {
    Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) {
      Report(error, SystemError("cannot open " + path));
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
    int found = ::stat(path.c_str(), &current);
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

bool HiveFileMissing(const std::string &path) {
  return ::access(path.c_str(), F_OK) != 0 && errno == ENOENT;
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
  std::string text;
  if (!ReadAll(fd->get(), text)) {
    Report(error, SystemError("cannot read " + path));
    return std::nullopt;
  }
  std::string why;
  std::optional<HiveData> data = regtext::LoadHive(hive, text, &why);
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
  std::string dir = Env("LATTIX_REGISTRY_DIR");
  if (!dir.empty()) return dir + "/" + file;
  if (hive != Hive::kCurrentUser) return "/etc/lattix/" + file;
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty()) config = HomeDir() + "/.config";
  return config + "/lattix/" + file;
}

bool RegistryKeyExists(Hive hive, std::string_view key) {
  return regtext::IsValidKeyPath(key) && LoadForReading(hive).Exists(key);
}

namespace {
std::optional<RegistryValue> ReadValue(Hive hive, std::string_view key, std::string_view name) {
  HiveData data = LoadForReading(hive);
  const regtext::Key *found = data.Find(key);
  if (found == nullptr) return std::nullopt;
  for (const RegistryValue &value : found->values) {
    if (regtext::EqualNoCase(value.name, name)) return value;
  }
  return std::nullopt;
}
}  // namespace

std::optional<std::string> RegistryReadString(Hive hive, std::string_view key,
                                              std::string_view name) {
  std::optional<RegistryValue> value = ReadValue(hive, key, name);
  if (!value || value->type != RegistryType::kString) return std::nullopt;
  return std::move(value->text);
}

std::optional<std::uint32_t> RegistryReadDword(Hive hive, std::string_view key,
                                               std::string_view name) {
  std::optional<RegistryValue> value = ReadValue(hive, key, name);
  if (!value || value->type != RegistryType::kDword) return std::nullopt;
  return value->dword;
}

std::vector<std::string> RegistryEnumSubkeys(Hive hive, std::string_view key) {
  if (!regtext::IsValidKeyPath(key)) return {};
  return LoadForReading(hive).Subkeys(key);
}

std::vector<RegistryValue> RegistryEnumValues(Hive hive, std::string_view key) {
  HiveData data = LoadForReading(hive);
  const regtext::Key *found = data.Find(key);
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

std::optional<std::string> RegistryExport(Hive hive, std::string_view key) {
  if (!regtext::IsValidKeyPath(key)) return std::nullopt;
  return LoadForReading(hive).Export(hive, key);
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
