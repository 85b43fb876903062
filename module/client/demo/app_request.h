// A request as the application library reads it: the whole page request that the plug-in
// forwards, parsed with json-parser.
#pragma once

#include <json-parser/json.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lattix::dex::app {

class AppRequest {
 public:
  // Nothing when the text is null or not JSON.
  static std::optional<AppRequest> Parse(const char *text);

  const std::string &tab_id() const { return tab_id_; }
  const std::string &fname() const { return fname_; }
  // The argument at index, or json-parser's "none" when there is none.
  const json_value &Arg(unsigned index) const;

 private:
  struct Deleter {
    void operator()(json_value *tree) const { json_value_free(tree); }
  };
  std::unique_ptr<json_value, Deleter> tree_;
  std::string tab_id_;
  std::string fname_;
};

// Reading helpers on one value.
std::optional<std::string_view> StringValue(const json_value &value);
std::optional<std::int64_t> IntegerValue(const json_value &value);
const json_value &MemberOf(const json_value &value, std::string_view name);

}  // namespace lattix::dex::app
