/*
 * Maps an init state to the fixed message that callers see, covering both the plug-in's own load
 * failures and the refusal codes of the application library.
 */
#include "init_state.h"

#include "app_library_contract.h"

namespace lattix::dex {

std::string_view InitStateMessage(std::int32_t state) {
  switch (state) {
    case kStateLibraryLoadError:
      return "AMdexApp Load Error";
    case kStateExportMissing:
      return "AMdexApp Export Function Not Exist";
    case AMDEX_APP_BAD_PLUGIN_SIGNATURE:
      return "Signature Check Error(AMdexMain)";
    case AMDEX_APP_BAD_LIBRARY_SIGNATURE:
      return "Signature Check Error(AMdexApp)";
    case AMDEX_APP_CRYPTO_MODULE_LOAD_ERROR:
      return "AMCMVP Load Error";
    case AMDEX_APP_KEY_AGREEMENT_MODULE_LOAD_ERROR:
      return "AMECDH Load Error";
    case AMDEX_APP_BAD_CRYPTO_MODULE_SIGNATURE:
      return "Signature Check Error(AMCMVP)";
    case AMDEX_APP_BAD_KEY_AGREEMENT_MODULE_SIGNATURE:
      return "Signature Check Error(AMECDH)";
    case AMDEX_APP_BAD_FILE_HELPER_SIGNATURE:
      return "Signature Check Error(AMdex)";
    // Takes kStateNotInitialised and also each code without a case, so an unlisted refusal such as
    // -11 reads the same as a start that was not attempted.
    default:
      return "Not Yet init";
  }
}

}  // namespace lattix::dex
