// AMdex: one file operation per run, named by one percent-encoded parameter string; the answer
// is the exit code and the files written.
#include <string>

#include "delete_file.h"
#include "exit_codes.h"
#include "get_file.h"
#include "parameters.h"
#include "request.h"
#include "save_file.h"
#include "work_folder.h"

namespace {

// The parameter string is the program's arguments joined with single blanks.
std::string JoinArguments(int argc, char **argv) {
  std::string joined;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  return joined;
}

}  // namespace

int main(int argc, char **argv) {
  using namespace lattix::dex;
  EnsureWorkFolder();
  Parameters parameters = ParseParameters(JoinArguments(argc, argv));
  if (parameters.empty()) return kNoParameters;
  const Request request{parameters["ddir"], parameters["tdir"], parameters["fi"]};
  const std::string &command = parameters["cmd"];
  if (command == "savefile") return RunSaveFile(request);
  if (command == "deletefile") return RunDeleteFile(request);
  return RunGetFile(request);
}
