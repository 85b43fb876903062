/* The exports the module plug-in requires of the product's application library (AMdexApp), and
 * the codes they return. All functions use the platform's default C calling convention. A text
 * that AppFunc hands out belongs to the library and goes back to it through MemFree. */
#ifndef AMDEX_APP_LIBRARY_CONTRACT_H
#define AMDEX_APP_LIBRARY_CONTRACT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library calls this, from any thread, when it has an asynchronous result for a tab. The
 * texts are the library's and valid only during the call. */
typedef void (*AppResultFn)(const char *tab_id, const char *result);

typedef int (*SetAppModeFn)(const char *text1, const char *text2, const char *plugin_path,
                            const char *library_path, uint32_t mode);
typedef int (*AppFuncFn)(const char *request, AppResultFn on_result, char **out_text,
                         int32_t *out_value);
typedef void (*MemFreeFn)(void *text);
typedef void (*DexDebugLogFn)(const char *text);

/* SetAppMode: 0 accepts the start; these refuse it. */
#define AMDEX_APP_BAD_PLUGIN_SIGNATURE (-4)
#define AMDEX_APP_BAD_LIBRARY_SIGNATURE (-5)
#define AMDEX_APP_CRYPTO_MODULE_LOAD_ERROR (-6)
#define AMDEX_APP_KEY_AGREEMENT_MODULE_LOAD_ERROR (-7)
#define AMDEX_APP_BAD_CRYPTO_MODULE_SIGNATURE (-8)
#define AMDEX_APP_BAD_KEY_AGREEMENT_MODULE_SIGNATURE (-9)
#define AMDEX_APP_BAD_FILE_HELPER_SIGNATURE (-10)

/* AppFunc: a code whose upper 16 bits are one of these reports a signature failure found during
 * the call (the lower 16 bits are free). */
#define AMDEX_APP_SIGNATURE_CODE_MASK 0xFFFF0000u
#define AMDEX_APP_CALL_BAD_PLUGIN_SIGNATURE 0x0F010000u
#define AMDEX_APP_CALL_BAD_LIBRARY_SIGNATURE 0x0F020000u
#define AMDEX_APP_CALL_BAD_FILE_HELPER_SIGNATURE 0x0F030000u

#ifdef __cplusplus
}
#endif

#endif /* AMDEX_APP_LIBRARY_CONTRACT_H */
