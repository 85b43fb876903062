/*
 * Turns one command line into calls on the platform registry and returns an exit status.
 * RunRegCommand builds a Command, whose Run picks a handler by the first argument; the handler
 * checks the form of its arguments before it changes the store, so a usage error leaves everything
 * as it was. Handlers share ParseKey and TakeValueName for their arguments. Results then pass
 * through IsStoreFailure, StoreFailure, Reported and Fail, which keep a missing key or value apart
 * from a store that could not be read or written.
 */
#include "reg_command.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string_view>

#include "host/module_config.h"
#include "host/module_digest.h"
#include "host/module_entry_problem.h"
#include "host/module_id.h"
#include "installation/module_entry.h"
#include "installation/registry_names.h"
#include "platform/file_system_path.h"
#include "platform/registry.h"

namespace lattix {
namespace {

using platform::Hive;

constexpr std::string_view kUsage =
    R"(usage: lattix-reg <command> [<arguments>]

Commands:
  query KEY                          show the values and subkeys of KEY
  query KEY (-v NAME | --default)    print one value's data (dwords in decimal)
  add KEY (-v NAME | --default) (--string TEXT | --dword NUMBER)
                                     set one value, creating KEY when missing
  delete KEY (-v NAME | --default)   delete one value
  delete-tree KEY                    delete KEY with all its subkeys and values
  import FILE                        apply a .reg file ("-": standard input)
  export KEY [FILE]                  write KEY and its subkeys as a .reg file
                                     (default: standard output)
  module-entry --vendor VENDOR --product PRODUCT PATH
  module-entry PRODUCT VENDOR PATH   print the module entry "PATH|BASE64-DIGEST" of a
                                     plug-in file (give PATH as the host should load it)
  verify VENDOR.PRODUCT              check each module entry of the product's key as the
                                     module host does, and say why one fails
  help                               show this text

KEY is HIVE\path\of\key; HIVE is HKEY_CURRENT_USER (HKCU), HKEY_LOCAL_MACHINE (HKLM) or
HKEY_USERS (HKU). Quote it in the shell: 'HKCU\Software\Norvane\Lattix\mirelle'.
--default names the key's default (unnamed) value. NUMBER is decimal or 0x-prefixed hex.

Hive files: $LATTIX_REGISTRY_DIR/HKCU.reg, HKLM.reg and HKU.reg when the variable is set;
otherwise ${XDG_CONFIG_HOME:-~/.config}/lattix/HKCU.reg, /etc/lattix/HKLM.reg, /etc/lattix/HKU.reg.
Each must be a regular file of at most 16 MiB, not a link; a missing one is an empty hive.

Exit status: 0 done; 1 the key, value or file does not exist; 2 bad arguments (nothing
changed); 3 the store or a file could not be read or written; 4 (verify) an entry fails.
)";

// A parsed KEY argument: HKCU\Software\X gives the current user's hive and the path Software\X. An
// empty path stands for the root of the hive.
struct KeyName {
  Hive hive;
  std::string path;
  std::string text;  // as given, for messages
};

struct ValueName {
  std::string name;  // empty: the default value
};

class Command {
 public:
  Command(const std::vector<std::string> &args, std::istream &in, std::ostream &out,
          std::ostream &err)
      : args_(args), in_(in), out_(out), err_(err) {}

  int Run() {
    if (args_.empty()) return Usage("no command given");
    const std::string &name = args_[0];
    if (name == "help" || name == "-h" || name == "--help") {
      out_ << kUsage;
      return kRegExitOk;
    }
    if (name == "query") return Query();
    if (name == "add") return Add();
    if (name == "delete") return Delete();
    if (name == "delete-tree") return DeleteTree();
    if (name == "import") return Import();
    if (name == "export") return Export();
    if (name == "module-entry") return ModuleEntry();
    if (name == "verify") return Verify();
    return Usage("unknown command \"" + name + "\"");
  }

 private:
  // Returns the exit code so that a handler can report and leave in one statement. ParseKey uses
  // it for the message alone.
  int Usage(const std::string &why) {
    err_ << "lattix-reg: " << why << "\n"
         << "Run \"lattix-reg help\" for the commands and their arguments.\n";
    return kRegExitUsage;
  }
  int Fail(int code, const std::string &why) {
    err_ << "lattix-reg: " << why << "\n";
    return code;
  }

  // Splits the text at its first backslash and checks the rest. On failure it has already printed
  // the reason, so callers just return kRegExitUsage. A bare hive name is accepted with an empty
  // path; commands that must not work on a root refuse it themselves.
  std::optional<KeyName> ParseKey(const std::string &text) {
    std::size_t cut = text.find('\\');
    // Without a backslash cut is npos, and substr then takes the whole text, so "HKCU" alone is
    // recognised.
    std::optional<Hive> hive = platform::HiveFromName(std::string_view(text).substr(0, cut));
    if (!hive) {
      Usage("\"" + text + "\" does not start with a hive (HKCU, HKLM or HKU)");
      return std::nullopt;
    }
    std::string path = cut == std::string::npos ? std::string() : text.substr(cut + 1);
    // Tells "HKCU", which names the root, from "HKCU\", which ends in an empty part and is
    // refused.
    bool valid = !path.empty() || cut == std::string::npos;
    for (std::size_t i = 0; valid && i < path.size(); ++i) {
      bool separator = path[i] == '\\';
      // A backslash at the start, at the end or before another one means an empty part: in A\\B
      // the first of the two fails. The test for the last position comes before path[i + 1] is
      // read.
      if (path[i] == '\n' || path[i] == '\r' ||
          (separator && (i == 0 || i + 1 == path.size() || path[i + 1] == '\\'))) {
        valid = false;
      }
    }
    if (!valid) {
      Usage("\"" + text + "\" is not a valid key (empty part or line break)");
      return std::nullopt;
    }
    return KeyName{*hive, path, text};
  }

  // Reads "-v NAME" or "--default" from the arguments from index at; absent when neither.
  std::optional<ValueName> TakeValueName(std::size_t &at) {
    // On success at moves past what was read, so the caller can tell what is left: for "query KEY
    // -v NAME" it goes from 2 to 4, which equals the argument count. On failure it stays where it
    // was.
    if (at < args_.size() && args_[at] == "--default") {
      ++at;
      return ValueName{};
    }
    if (at < args_.size() && (args_[at] == "-v" || args_[at] == "--value")) {
      if (at + 1 >= args_.size()) return std::nullopt;
      at += 2;
      // An empty NAME gives the same result as --default, since an empty name stands for the
      // default value.
      return ValueName{args_[at - 1]};
    }
    return std::nullopt;
  }

  static std::string Shown(const ValueName &value) {
    return value.name.empty() ? "(default)" : "\"" + value.name + "\"";
  }

  int Query() {
    if (args_.size() < 2) return Usage("query needs a KEY");
    std::optional<KeyName> key = ParseKey(args_[1]);
    if (!key) return kRegExitUsage;
    if (args_.size() == 2) {
      // Asked first because the two listings below treat kNotFound as an empty list; without this
      // check a missing key would look like an empty one.
      const platform::Expected<bool> exists = platform::RegistryKeyExists(key->hive, key->path);
      if (!exists.has_value()) return StoreFailure(exists.error());
      if (!*exists) return Fail(kRegExitNotFound, "key not found: " + key->text);
      // Values and subkeys are both fetched before anything is printed, so a failing store leaves
      // no half-finished listing on the output.
      const auto values = platform::RegistryEnumValues(key->hive, key->path);
      if (IsStoreFailure(values)) return StoreFailure(values.error());
      const auto subkeys = platform::RegistryEnumSubkeys(key->hive, key->path);
      if (IsStoreFailure(subkeys)) return StoreFailure(subkeys.error());
      out_ << key->text << "\n";
      // value_or covers a kNotFound that got past IsStoreFailure: the key is then shown without
      // values.
      for (const platform::RegistryValue &value :
           values.value_or(std::vector<platform::RegistryValue>{})) {
        out_ << "    " << (value.name.empty() ? "(Default)" : value.name) << "    "
             << (value.type == platform::RegistryType::kDword
                     ? "REG_DWORD    " + std::to_string(value.dword)
                     : "REG_SZ    " + value.text)
             << "\n";
      }
      for (const std::string &subkey : subkeys.value_or(std::vector<std::string>{})) {
        out_ << key->text << "\\" << subkey << "\n";
      }
      return kRegExitOk;
    }
    std::size_t at = 2;
    std::optional<ValueName> value = TakeValueName(at);
    if (!value || at != args_.size()) return Usage("query takes KEY [-v NAME | --default]");
    // The type of the value is not known here, so it is read as a string first and as a dword
    // after that. The second read is reached only if the first fails with kNotFound; an error of
    // another kind ends the command as a store failure.
    const platform::Expected<std::string> text =
        platform::RegistryReadString(key->hive, key->path, value->name);
    if (IsStoreFailure(text)) return StoreFailure(text.error());
    if (text) {
      out_ << *text << "\n";
      return kRegExitOk;
    }
    const platform::Expected<std::uint32_t> number =
        platform::RegistryReadDword(key->hive, key->path, value->name);
    if (IsStoreFailure(number)) return StoreFailure(number.error());
    if (number) {
      out_ << *number << "\n";
      return kRegExitOk;
    }
    // Reached when neither read found the value and neither failed for another reason.
    return Fail(kRegExitNotFound, "value " + Shown(*value) + " not found in " + key->text);
  }

  // A hive that could not be read: never to be taken for one without the key.
  template <typename T>
  static bool IsStoreFailure(const platform::Expected<T> &result) {
    return !result.has_value() && result.error().kind != platform::ErrorKind::kNotFound;
  }
  int StoreFailure(const platform::Error &error) {
    // Uses status 3, so a script does not mistake an unreadable store for a missing key, which is
    // status 1.
    return Fail(kRegExitFailed, "cannot read the registry store: " + error.what);
  }

  // Accepts a number only if the whole text is used up and it fits 32 bits: "0x1F" gives 31, while
  // "12a", "-1" and "4294967296" give nothing. "0x" alone is too short for the prefix test, is
  // read as decimal, stops at the x and is refused as well.
  static std::optional<std::uint32_t> ParseNumber(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
      text.remove_prefix(2);
      base = 16;
    }
    std::uint32_t number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
    // from_chars stops at the first character that does not fit without calling it an error, so
    // the end position has to be compared too.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
      return std::nullopt;
    }
    return number;
  }

  int Add() {
    constexpr std::string_view kForm =
        "add takes KEY (-v NAME | --default) (--string TEXT | --dword NUMBER)";
    if (args_.size() < 2) return Usage(std::string(kForm));
    std::optional<KeyName> key = ParseKey(args_[1]);
    if (!key) return kRegExitUsage;
    // ParseKey lets a bare hive name through, so the root is refused here, before anything is
    // written.
    if (key->path.empty()) return Usage("values cannot be set on the root of a hive");
    std::size_t at = 2;
    std::optional<ValueName> value = TakeValueName(at);
    // Exactly two arguments must remain, the type and its data: with "-v NAME" at is 4 and the
    // count has to be 6, with "--default" 3 and 5.
    if (!value || at + 2 != args_.size()) return Usage(std::string(kForm));
    const std::string &type = args_[at];
    const std::string &data = args_[at + 1];
    platform::Expected<void> written;
    if (type == "--string") {
      // The length is given because the set contains a null character, at which a view made from
      // the plain literal would end.
      if (data.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        return Usage("a string value cannot hold line breaks");
      }
      written = platform::RegistryWriteString(key->hive, key->path, value->name, data);
    } else if (type == "--dword") {
      std::optional<std::uint32_t> number = ParseNumber(data);
      if (!number) return Usage("\"" + data + "\" is not a 32-bit number");
      written = platform::RegistryWriteDword(key->hive, key->path, value->name, *number);
    } else {
      return Usage(std::string(kForm));
    }
    return written ? kRegExitOk : Fail(kRegExitFailed, written.error().what);
  }

  // Gives the result of a deletion its exit status: kNotFound becomes 1 and every other error 3.
  // Only the kinds named here get a message built from what; the rest show the platform's own
  // text.
  int Reported(const platform::Expected<void> &result, const std::string &what) {
    if (result) return kRegExitOk;
    switch (result.error().kind) {
      case platform::ErrorKind::kNotFound:
        return Fail(kRegExitNotFound, what + " not found");
      case platform::ErrorKind::kHasSubkeys:
        return Fail(kRegExitFailed, what + " has subkeys");
      default:
        break;
    }
    return Fail(kRegExitFailed, result.error().what);
  }

  int Delete() {
    if (args_.size() < 2) return Usage("delete takes KEY (-v NAME | --default)");
    std::optional<KeyName> key = ParseKey(args_[1]);
    if (!key) return kRegExitUsage;
    std::size_t at = 2;
    std::optional<ValueName> value = TakeValueName(at);
    // Leftover arguments are refused too, so a mistyped command deletes nothing.
    if (!value || at != args_.size()) {
      return Usage("delete takes KEY (-v NAME | --default); to delete a key use delete-tree");
    }
    return Reported(platform::RegistryDeleteValue(key->hive, key->path, value->name),
                    "value " + Shown(*value) + " in " + key->text);
  }

  int DeleteTree() {
    if (args_.size() != 2) return Usage("delete-tree takes one KEY");
    std::optional<KeyName> key = ParseKey(args_[1]);
    if (!key) return kRegExitUsage;
    // An empty path would mean the entire hive, so it is stopped before RegistryDeleteTree is
    // called.
    if (key->path.empty()) return Usage("the root of a hive cannot be deleted");
    return Reported(platform::RegistryDeleteTree(key->hive, key->path), "key " + key->text);
  }

  int Import() {
    if (args_.size() != 2) return Usage("import takes one FILE (\"-\" for standard input)");
    // The input is gathered in full before RegistryImport sees it, so the import gets the text in
    // one piece. Empty input sets the fail state of this stream, but str() still returns an empty
    // string.
    std::stringstream text;
    if (args_[1] == "-") {
      text << in_.rdbuf();
    } else {
      const std::optional<std::filesystem::path> path = platform::FileSystemPath(args_[1]);
      std::ifstream file;
      if (path) file.open(*path, std::ios::binary);
      if (!file) return Fail(kRegExitNotFound, "cannot open " + args_[1]);
      text << file.rdbuf();
    }
    if (const platform::Expected<void> imported = platform::RegistryImport(text.str()); !imported) {
      return Fail(kRegExitFailed, "cannot import " + args_[1] + ": " + imported.error().what);
    }
    return kRegExitOk;
  }

  int Export() {
    if (args_.size() != 2 && args_.size() != 3) return Usage("export takes KEY [FILE]");
    std::optional<KeyName> key = ParseKey(args_[1]);
    if (!key) return kRegExitUsage;
    // The key is exported to memory before the target is opened, because opening truncates: a
    // missing key or an unreadable store thus leaves an existing file as it was.
    const platform::Expected<std::string> text = platform::RegistryExport(key->hive, key->path);
    if (IsStoreFailure(text)) return StoreFailure(text.error());
    if (!text) return Fail(kRegExitNotFound, "key not found: " + key->text);
    if (args_.size() == 2) {
      out_ << *text;
      return kRegExitOk;
    }
    const std::optional<std::filesystem::path> path = platform::FileSystemPath(args_[2]);
    std::ofstream file;
    if (path) file.open(*path, std::ios::binary | std::ios::trunc);
    // flush pushes the buffered text out while the result can still be checked; a full disk
    // noticed only in the stream's destructor would go unreported.
    if (!(file << *text) || !file.flush()) return Fail(kRegExitFailed, "cannot write " + args_[2]);
    return kRegExitOk;
  }

  int ModuleEntry() {
    constexpr std::string_view kForm =
        "module-entry takes --vendor VENDOR --product PRODUCT PATH (or PRODUCT VENDOR PATH)";
    // The argument count chooses the form: four for PRODUCT VENDOR PATH, six for the named one.
    // With another count all three strings stay empty and the check after the branches shows the
    // usage.
    std::string product, vendor, path;
    if (args_.size() == 4) {
      // An option here is a named form with a part missing.
      for (std::size_t at = 1; at < 4; ++at) {
        // For example, "module-entry --vendor V PATH" also has four arguments and would otherwise
        // be read as a product called --vendor.
        if (args_[at].rfind("--", 0) == 0) return Usage(std::string(kForm));
      }
      product = args_[1];
      vendor = args_[2];
      path = args_[3];
    } else if (args_.size() == 6) {
      // --vendor and --product in either order, then the path.
      for (std::size_t at = 1; at < 5; at += 2) {
        // Options stand at 1 and 3, their values at 2 and 4, and the path at 5.
        std::string *target = args_[at] == "--vendor"    ? &vendor
                              : args_[at] == "--product" ? &product
                                                         : nullptr;
        // A target that is already filled means the same option came twice, which would leave the
        // other one without a value.
        if (target == nullptr || !target->empty()) return Usage(std::string(kForm));
        *target = args_[at + 1];
      }
      path = args_[5];
    }
    if (product.empty() || vendor.empty() || path.empty()) return Usage(std::string(kForm));
    // A trial run with an empty digest, made only to reject a path containing the separator "|"
    // before the file is read.
    std::optional<std::string> entry = installation::MakeModuleEntry(path, "");
    if (!entry) return Usage("a plug-in path cannot hold \"|\"");
    std::vector<std::uint8_t> digest = ComputeModuleDigest(ModuleKey{vendor, product}, path);
    if (digest.empty()) {
      return Fail(kRegExitNotFound, "cannot read the plug-in file " + path + " (missing or empty)");
    }
    // Dereferenced without a check because the same path passed the trial above and base64 text
    // contains no "|".
    out_ << *installation::MakeModuleEntry(path, EncodeDigestText(digest)) << "\n";
    return kRegExitOk;
  }

  // One line per module entry: "NAME: verified PATH" or "NAME: fails: WHY".
  int Verify() {
    if (args_.size() != 2) return Usage("verify takes VENDOR.PRODUCT");
    const std::optional<ModuleKey> key = SplitModuleKey(args_[1]);
    // Both halves must have text; an argument such as ".PRODUCT" is a usage error and not a failed
    // verification.
    if (!key || key->vendor.empty() || key->product.empty()) {
      return Usage("\"" + args_[1] + "\" is not VENDOR.PRODUCT");
    }
    const std::optional<std::vector<ConfiguredEntry>> entries = ReadConfiguredEntries(key->product);
    // Nothing means that the product has no key at all, which is status 1. An empty list means
    // that the key is there but names no module, which counts as a failed verification, status 4.
    if (!entries) {
      return Fail(kRegExitNotFound, "no key " + installation::ProductKey(key->product) +
                                        " in HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE");
    }
    if (entries->empty()) {
      out_ << args_[1] << ": fails: the list names no module\n";
      return kRegExitNotVerified;
    }
    bool all_verified = true;
    // Continues after a failing entry, so one run shows the state of each; a single failure is
    // enough for status 4.
    for (const ConfiguredEntry &configured : *entries) {
      // An entry without a module name is shown under the argument as typed, the others under the
      // plug-in key made from the product and the module.
      const std::string name =
          configured.module.empty() ? args_[1] : PluginKey(MakeModuleId(*key, configured.module));
      // Has to come before the check, which dereferences the entry.
      if (!configured.entry) {
        out_ << name << ": fails: the value is missing, not text, or longer than 259 characters\n";
        all_verified = false;
        continue;
      }
      const ModuleEntryCheck check = CheckModuleEntry(*key, *configured.entry);
      if (check == ModuleEntryCheck::kVerified) {
        // Shows only the path part of the entry and leaves out the digest.
        out_ << name << ": verified " << installation::ParseModuleEntry(*configured.entry).path << "\n";
      } else {
        out_ << name << ": fails: " << DescribeModuleEntryCheck(check, *configured.entry) << "\n";
        all_verified = false;
      }
    }
    return all_verified ? kRegExitOk : kRegExitNotVerified;
  }

  // References, not copies: the arguments and streams must outlive the Command. RunRegCommand
  // ensures this by using it as a temporary within one statement.
  const std::vector<std::string> &args_;
  std::istream &in_;
  std::ostream &out_;
  std::ostream &err_;
};

}  // namespace

int RunRegCommand(const std::vector<std::string> &args, std::istream &in, std::ostream &out,
                  std::ostream &err) {
  return Command(args, in, out, err).Run();
}

}  // namespace lattix
