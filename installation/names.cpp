/*
 * Joins the fixed name parts into registry keys and program file names; the reference file builds
 * on the service's file name, so both keep the same platform suffix.
 */
#include "installation/program_names.h"
#include "installation/registry_names.h"
#include "platform/own_program.h"

namespace lattix::installation {

std::string ProductKey(std::string_view product) {
  return std::string(kProductsKey) + "\\" + std::string(product);
}

std::string ServiceProgramFile() {
  return std::string(kServiceProgramName) + platform::kProgramSuffix;
}

std::string ServiceReferenceFile() { return ServiceProgramFile() + ".sig"; }

std::string CompanionProgramFile() {
  return std::string(kCompanionProgramName) + platform::kProgramSuffix;
}

}  // namespace lattix::installation
