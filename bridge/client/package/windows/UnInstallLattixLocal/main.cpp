// UnInstallLattixLocal [/s | /silence]
#include "install_support/argument_text.h"
#include "platform/program_arguments.h"
#include "uninstaller.h"

// The arguments are joined into one text for RunUninstaller, whose result becomes the exit code.
int main(int argc, char **argv) {
  return lattix::local_uninstall::RunUninstaller(
      lattix::install_support::JoinArguments(lattix::platform::ProgramArguments(argc, argv)));
}
