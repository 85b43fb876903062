#include "platform/file_writer.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "owned_handle.h"
#include "owner_only_security.h"
#include "system_error.h"
#include "wide_text.h"

namespace lattix::platform {
namespace {

using win32::OwnedHandle;

constexpr int kNameAttempts = 100;
constexpr unsigned kGroupAndOtherBits = 077;
// DELETE: the file is renamed into place, or removed, through this handle, never by its name.
constexpr DWORD kAccess = GENERIC_WRITE | DELETE;
constexpr std::size_t kMaxPiece = 1u << 30;

bool NameIsTaken(DWORD code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }

// Created exclusively, unshared; a reparse point planted at the name counts as taken rather than
// being followed to where it points.
OwnedHandle CreateExclusive(const std::wstring &path, SECURITY_ATTRIBUTES *security) {
  return OwnedHandle(::CreateFileW(path.c_str(), kAccess, 0, security, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// The path as the kernel names it. A rename through a handle takes the target in this form: a
// bare name is taken relative to the current folder by some systems (Wine), to the file's own
// folder by others.
std::optional<std::wstring> KernelPath(const std::wstring &path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return std::nullopt;
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  if (full.starts_with(L"\\\\?\\")) return L"\\??\\" + full.substr(4);
  if (full.starts_with(L"\\\\")) return L"\\??\\UNC\\" + full.substr(2);
  return L"\\??\\" + full;
}

// Renames the opened file, replacing what holds the target name (a link there is replaced, never
// its target).
bool RenameOpenedFile(HANDLE file, const std::wstring &target) {
  const std::optional<std::wstring> name = KernelPath(target);
  if (!name) return false;
  const std::size_t name_bytes = name->size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto *rename = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(rename->FileName, name->data(), name_bytes);
  return ::SetFileInformationByHandle(file, FileRenameInfo, rename,
                                      static_cast<DWORD>(buffer.size())) != FALSE;
}

void DeleteOpenedFile(HANDLE file) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace

struct FileWriter::State {
  std::string path;
  std::string written_path;
  OwnedHandle file;
  bool committed = false;

  ~State() {
    if (file && !committed) DeleteOpenedFile(file.get());
  }
};

FileWriter::FileWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
FileWriter::FileWriter(FileWriter &&other) noexcept = default;
FileWriter &FileWriter::operator=(FileWriter &&other) noexcept = default;
FileWriter::~FileWriter() = default;

Expected<FileWriter> FileWriter::Begin(const std::string &path, unsigned mode) {
  const std::optional<std::wstring> wide_path = win32::StrictWiden(path);
  if (!wide_path) return win32::SystemError("cannot create " + path, ERROR_INVALID_NAME);
  // A mode for the owner alone: a DACL for the owner alone, set at creation.
  std::unique_ptr<win32::OwnerOnlySecurity> security;
  if ((mode & kGroupAndOtherBits) == 0) {
    security = win32::OwnerOnlySecurity::ForCurrentUser(FILE_ALL_ACCESS);
    if (!security) return win32::LastSystemError("cannot make the access list of " + path);
  }
  SECURITY_ATTRIBUTES *attributes = security ? security->attributes() : nullptr;

  auto state = std::make_unique<State>();
  state->path = path;
  state->written_path = path;
  std::wstring written = *wide_path;
  state->file = CreateExclusive(written, attributes);
  // Something is there (a file, a folder or a planted link): write a new file beside it.
  std::random_device random;
  for (int attempt = 0; !state->file && NameIsTaken(::GetLastError()) && attempt < kNameAttempts;
       ++attempt) {
    written = *wide_path + L".new-" + std::to_wstring(random());
    state->file = CreateExclusive(written, attributes);
  }
  if (!state->file) return win32::LastSystemError("cannot create " + win32::Narrow(written));
  state->written_path = win32::Narrow(written);
  return FileWriter(std::move(state));
}

const std::string &FileWriter::written_path() const { return state_->written_path; }

Expected<void> FileWriter::Write(std::string_view text) {
  while (!text.empty()) {
    DWORD put = 0;
    const auto piece = static_cast<DWORD>(std::min(text.size(), kMaxPiece));
    if (!::WriteFile(state_->file.get(), text.data(), piece, &put, nullptr)) {
      return win32::LastSystemError("cannot write " + state_->written_path);
    }
    if (put == 0) {
      return Error{ERROR_WRITE_FAULT,
                   "cannot write " + state_->written_path + ": it takes nothing more"};
    }
    text.remove_prefix(put);
  }
  return {};
}

Expected<void> FileWriter::Commit() {
  if (!::FlushFileBuffers(state_->file.get())) {
    return win32::LastSystemError("cannot write " + state_->written_path);
  }
  if (state_->written_path != state_->path &&
      !RenameOpenedFile(state_->file.get(), win32::StrictWiden(state_->path).value_or(L""))) {
    return win32::LastSystemError("cannot replace " + state_->path);
  }
  state_->committed = true;
  state_->file.Reset();
  return {};
}

Expected<void> WriteWholeFile(const std::string &path, std::string_view text, unsigned mode) {
  Expected<FileWriter> writer = FileWriter::Begin(path, mode);
  if (!writer) return writer.error();
  if (Expected<void> written = writer->Write(text); !written) return written;
  return writer->Commit();
}

}  // namespace lattix::platform
