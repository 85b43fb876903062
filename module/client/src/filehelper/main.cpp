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

int main(int argc, char **argv) {
  using namespace lattix::dex;
  EnsureWorkFolder();
  Parameters parameters = ParseParameters(
      lattix::install_support::JoinArguments(lattix::platform::ProgramArguments(argc, argv)));
  if (parameters.empty()) return kNoParameters;
  const Request request{parameters["ddir"], parameters["tdir"], parameters["fi"]};
  const std::string &command = parameters["cmd"];
  if (command == "savefile") return RunSaveFile(request);
  if (command == "deletefile") return RunDeleteFile(request);
  return RunGetFile(request);
}
