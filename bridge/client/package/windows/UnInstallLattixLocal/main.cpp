// UnInstallLattixLocal [/s | /silence]
#include <string>

#include "uninstaller.h"

int main(int argc, char **argv) {
  // The argument text as Windows hands it over: the arguments joined with single blanks.
  std::string argument_text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) argument_text += ' ';
    argument_text += argv[i];
  }
  return lattix::local_uninstall::RunUninstaller(argument_text);
}
