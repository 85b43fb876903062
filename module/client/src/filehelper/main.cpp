// AMdex: one file operation per run, named by one percent-encoded parameter string; the answer
// is the exit code and the files written.
#include <string>

#include "delete_file.h"
#include "exit_codes.h"
#include "get_file.h"
#include "install_support/argument_text.h"
#include "parameters.h"
#include "platform/program_arguments.h"
#include "request.h"
#include "save_file.h"
#include "work_folder.h"

namespace {

using namespace lattix::dex;

// The code an operation ends with when it fails: "savefile" reports its failure, the other two
// report none (failed deletions and the "getfile" write are not reported).
int FailureCode(const std::string &command, const Request &request) {
  if (command != "savefile") return kDone;
  return request.tdir.empty() ? kSaveWriteFailed : kCopyFailed;
}

}  // namespace

int main(int argc, char **argv) {
  std::string command;
  Request request;
  // The last guard: the caller only ever reads an exit code, so nothing may end in an abort (an
  // allocation that fails, say).
  try {
    EnsureWorkFolder();
    Parameters parameters = ParseParameters(
        lattix::install_support::JoinArguments(lattix::platform::ProgramArguments(argc, argv)));
    if (parameters.empty()) return kNoParameters;
    request = Request{parameters["ddir"], parameters["tdir"], parameters["fi"]};
    command = parameters["cmd"];
    if (command == "savefile") return RunSaveFile(request);
    if (command == "deletefile") return RunDeleteFile(request);
    return RunGetFile(request);
  } catch (...) {
    return command.empty() ? kNoParameters : FailureCode(command, request);
  }
}
