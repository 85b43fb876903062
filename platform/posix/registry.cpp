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
Expected<std::string> ReadHiveFile(int fd, const std::string &path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return SystemError("cannot examine " + path);
  if (!S_ISREG(info.st_mode)) return Error{EINVAL, path + " is not a regular file"};
  const Error too_large{EFBIG, path + " is larger than " +
                                   std::to_string(kRegistryHiveMaxBytes >> 20) + " MiB"};
  if (static_cast<std::uintmax_t>(info.st_size) > kRegistryHiveMaxBytes) return too_large;
  // Read to the bound and one byte beyond, so a file that grew since fstat is caught too.
  std::string text;
  char buffer[65536];
  for (off_t offset = 0;;) {
    ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return SystemError("cannot read " + path);
    if (got == 0) return text;
    if (text.size() + static_cast<std::size_t>(got) > kRegistryHiveMaxBytes) return too_large;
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
// be read safely is a failure.
Expected<HiveData> LoadForReading(Hive hive) {
  const std::string path = HiveLocation(hive);
  Descriptor fd(::open(path.c_str(), O_RDONLY | kHiveOpenFlags));
  if (!fd) {
    if (errno == ENOENT || errno == ENOTDIR) return HiveData{};
    return OpenError(path);
  }
  Expected<std::string> text = ReadHiveFile(fd.get(), path);
  if (!text) return text.error();
  Expected<HiveData> data = regtext::LoadHive(hive, *text);
  return data ? std::move(*data) : HiveData{};
}

// Opens (creating when missing) the hive file and locks it exclusively; opens again when a
// writer replaced the file between the open and the lock, so the lock held is always on the
// file at the path.
Expected<Descriptor> OpenLocked(const std::string &path) {
  for (;;) {
    Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | kHiveOpenFlags, 0644));
    if (!fd) return OpenError(path);
    struct stat opened {};
    if (::fstat(fd.get(), &opened) == 0 && !S_ISREG(opened.st_mode)) {
      return Error{EINVAL, path + " is not a regular file; it was left unchanged"};
    }
    int locked;
    do {
      locked = ::flock(fd.get(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    struct stat held {};
    if (locked != 0 || ::fstat(fd.get(), &held) != 0) return SystemError("cannot lock " + path);
    struct stat current {};
    int found = ::lstat(path.c_str(), &current);
    if (found == 0 && current.st_ino == held.st_ino && current.st_dev == held.st_dev) return fd;
    if (found != 0 && errno != ENOENT) return SystemError("cannot examine " + path);
  }
}

// Writes text beside path and renames it over path, keeping the file mode and owner of locked.
Expected<void> ReplaceFile(const std::string &path, int locked, std::string_view text) {
  std::string pattern = path + ".XXXXXX";
  int raw = ::mkstemp(pattern.data());
  if (raw < 0) return SystemError("cannot create a temporary file beside " + path);
  Descriptor fd(raw);
  TempFile temp(pattern);
  struct stat mode {};
  if (::fstat(locked, &mode) == 0) {
    ::fchmod(fd.get(), mode.st_mode & 07777);
    GiveOwner(fd.get(), mode);
  }
  if (!WriteAll(fd.get(), text) || ::fsync(fd.get()) != 0) {
    return SystemError("cannot write " + temp.path());
  }
  if (::rename(temp.path().c_str(), path.c_str()) != 0)
    return SystemError("cannot replace " + path);
  temp.Keep();
  return {};
}

// What an edit did: changed the hive, or refused (a key or value that is not there, a key that
// still has subkeys) and left it as it was.
struct Change {
  bool changed = false;
  std::optional<Error> refused;
};

// "HKEY_CURRENT_USER\Software\...", for messages.
std::string KeyName(Hive hive, std::string_view key) {
  std::string name(HiveName(hive));
  if (!key.empty()) name += "\\" + std::string(key);
  return name;
}

Error NoSuchKey(Hive hive, std::string_view key) {
  return Error{ENOENT, "no key " + KeyName(hive, key), ErrorKind::kNotFound};
}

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

  Expected<void> Commit() const { return ReplaceFile(path, fd.get(), data.Serialize(hive)); }
};

// Locks the hive's file (creating it and its folders when missing) and reads it.
Expected<LockedHive> LockHive(Hive hive) {
  const std::string path = HiveLocation(hive);
  const bool missing = HiveFileMissing(path);
  if (missing && !MakeFolders(path)) return SystemError("cannot create the folder of " + path);
  Expected<Descriptor> fd = OpenLocked(path);
  if (!fd) return fd.error();
  if (std::optional<struct stat> owner = FolderOwner(path); missing && owner) {
    GiveOwner(fd->get(), *owner);
  }
  Expected<std::string> text = ReadHiveFile(fd->get(), path);
  if (!text) return text.error();
  Expected<HiveData> data = regtext::LoadHive(hive, *text);
  if (!data) {
    // Never overwrite a hive we cannot understand: its contents would be lost.
    return Error{0, path + " is malformed (" + data.error().what + "); it was left unchanged"};
  }
  return LockedHive{hive, path, std::move(*fd), std::move(*data)};
}

// Runs edit on the hive under the file's lock and writes the hive back when it changed. A hive
// that does not exist yet is created only when edit changes something. An edit's refusal is
// the failure.
Expected<void> Modify(Hive hive, const std::function<Change(HiveData &)> &edit) {
  if (HiveFileMissing(HiveLocation(hive))) {
    HiveData empty;
    Change probe = edit(empty);
    if (probe.refused) return std::move(*probe.refused);
    if (!probe.changed) return {};
  }
  Expected<LockedHive> locked = LockHive(hive);
  if (!locked) return locked.error();
  Change change = edit(locked->data);
  if (change.refused) return std::move(*change.refused);
  if (change.changed) return locked->Commit();
  return {};
}

Expected<void> CheckKey(std::string_view key) {
  if (regtext::IsValidKeyPath(key)) return {};
  return Error{0, "invalid key path \"" + std::string(key) + "\""};
}

Expected<void> WriteValue(Hive hive, std::string_view key, RegistryValue value) {
  if (Expected<void> valid = CheckKey(key); !valid) return valid;
  if (!regtext::IsValidText(value.name) || !regtext::IsValidText(value.text)) {
    return Error{0, "value names and texts may not hold line breaks or NUL"};
  }
  regtext::ValueChange change{std::move(value), false};
  return Modify(hive, [&](HiveData &data) {
    bool created = data.Find(key) == nullptr;
    bool changed = HiveData::ApplyValue(data.FindOrCreate(key), change);
    return Change{created || changed, std::nullopt};
  });
}

Expected<void> RefuseRoot(std::string_view key) {
  if (!key.empty()) return {};
  return Error{0, "the root of a hive cannot be deleted"};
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
  if (config.empty()) config = HomeDir().value_or("") + "/.config";
  return config + "/lattix/" + file;
}

Expected<bool> RegistryKeyExists(Hive hive, std::string_view key) {
  if (!regtext::IsValidKeyPath(key)) return false;
  Expected<HiveData> data = LoadForReading(hive);
  if (!data) return data.error();
  return data->Exists(key);
}

namespace {

// The key's data in a hive read for reading; kNotFound when the key is missing. A key that
// exists only through its subkeys holds no values.
Expected<regtext::Key> ReadKey(Hive hive, std::string_view key) {
  Expected<HiveData> data = LoadForReading(hive);
  if (!data) return data.error();
  if (const regtext::Key *found = data->Find(key)) return *found;
  if (data->Exists(key)) return regtext::Key{std::string(key), {}};
  return NoSuchKey(hive, key);
}

// The named value of the right type; kNotFound when the key or value is missing or has the
// other type.
Expected<RegistryValue> ReadValue(Hive hive, std::string_view key, std::string_view name,
                                  RegistryType type) {
  Expected<regtext::Key> found = ReadKey(hive, key);
  if (!found) return found.error();
  for (const RegistryValue &value : found->values) {
    if (!regtext::EqualNoCase(value.name, name)) continue;
    if (value.type != type) break;
    return value;
  }
  return Error{ENOENT,
               "no " + std::string(type == RegistryType::kString ? "text" : "number") +
                   " value \"" + std::string(name) + "\" in " + KeyName(hive, key),
               ErrorKind::kNotFound};
}

}  // namespace

Expected<std::string> RegistryReadString(Hive hive, std::string_view key, std::string_view name) {
  Expected<RegistryValue> value = ReadValue(hive, key, name, RegistryType::kString);
  if (!value) return value.error();
  return std::move(value->text);
}

Expected<std::uint32_t> RegistryReadDword(Hive hive, std::string_view key, std::string_view name) {
  Expected<RegistryValue> value = ReadValue(hive, key, name, RegistryType::kDword);
  if (!value) return value.error();
  return value->dword;
}

Expected<std::vector<std::string>> RegistryEnumSubkeys(Hive hive, std::string_view key) {
  if (!regtext::IsValidKeyPath(key)) return NoSuchKey(hive, key);
  Expected<HiveData> data = LoadForReading(hive);
  if (!data) return data.error();
  if (!data->Exists(key)) return NoSuchKey(hive, key);
  return data->Subkeys(key);
}

Expected<std::vector<RegistryValue>> RegistryEnumValues(Hive hive, std::string_view key) {
  Expected<regtext::Key> found = ReadKey(hive, key);
  if (!found) return found.error();
  return std::move(found->values);
}

Expected<void> RegistryWriteString(Hive hive, std::string_view key, std::string_view name,
                                   std::string_view text) {
  return WriteValue(hive, key,
                    RegistryValue{std::string(name), RegistryType::kString, std::string(text), 0});
}

Expected<void> RegistryWriteDword(Hive hive, std::string_view key, std::string_view name,
                                  std::uint32_t value) {
  return WriteValue(hive, key, RegistryValue{std::string(name), RegistryType::kDword, {}, value});
}

Expected<void> RegistryDeleteValue(Hive hive, std::string_view key, std::string_view name) {
  if (Expected<void> valid = CheckKey(key); !valid) return valid;
  return Modify(hive, [&](HiveData &data) {
    regtext::Key *found = data.Find(key);
    regtext::ValueChange removal{RegistryValue{std::string(name)}, true};
    if (found == nullptr && !data.Exists(key)) return Change{false, NoSuchKey(hive, key)};
    if (found == nullptr || !HiveData::ApplyValue(*found, removal)) {
      return Change{false,
                    Error{ENOENT, "no value \"" + std::string(name) + "\" in " + KeyName(hive, key),
                          ErrorKind::kNotFound}};
    }
    return Change{true, std::nullopt};
  });
}

Expected<void> RegistryDeleteKey(Hive hive, std::string_view key) {
  if (Expected<void> valid = CheckKey(key); !valid) return valid;
  if (Expected<void> not_root = RefuseRoot(key); !not_root) return not_root;
  return Modify(hive, [&](HiveData &data) {
    if (!data.Exists(key)) return Change{false, NoSuchKey(hive, key)};
    if (!data.Subkeys(key).empty()) {
      return Change{false, Error{ENOTEMPTY, KeyName(hive, key) + " still has subkeys",
                                 ErrorKind::kHasSubkeys}};
    }
    data.EraseTree(key);
    return Change{true, std::nullopt};
  });
}

Expected<void> RegistryDeleteTree(Hive hive, std::string_view key) {
  if (Expected<void> valid = CheckKey(key); !valid) return valid;
  if (Expected<void> not_root = RefuseRoot(key); !not_root) return not_root;
  return Modify(hive, [&](HiveData &data) {
    if (!data.EraseTree(key)) return Change{false, NoSuchKey(hive, key)};
    return Change{true, std::nullopt};
  });
}

Expected<std::string> RegistryExport(Hive hive, std::string_view key) {
  if (!regtext::IsValidKeyPath(key)) return NoSuchKey(hive, key);
  Expected<HiveData> data = LoadForReading(hive);
  if (!data) return data.error();
  std::optional<std::string> text = data->Export(hive, key);
  if (!text) return NoSuchKey(hive, key);
  return std::move(*text);
}

Expected<void> RegistryImport(std::string_view text) {
  regtext::ParseResult parsed = regtext::Parse(text);
  if (!parsed.ok()) return Error{0, "not valid .reg text: " + parsed.error};
  for (const regtext::Section &section : parsed.sections) {
    for (const regtext::ValueChange &change : section.values) {
      if (!regtext::IsValidText(change.value.text)) return Error{0, "value texts may not hold NUL"};
    }
    if (section.path.empty() && section.remove)
      return Error{0, "the root of a hive cannot be deleted"};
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
    Expected<LockedHive> held = LockHive(hive);
    if (!held) return held.error();
    locked.emplace_back(std::move(*held), &sections);
  }
  for (auto &[held, sections] : locked) {
    if (held.data.Apply(*sections)) {
      if (Expected<void> committed = held.Commit(); !committed) return committed;
    }
  }
  return {};
}

}  // namespace lattix::platform
