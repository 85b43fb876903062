/* The contract between a module host and a module plug-in.
 *
 * A plug-in exports Initialize, which fills a PluginOps table that the host allocated. The host
 * then calls Init once with its HostContext. Texts are NUL-terminated 8-bit strings. Texts the
 * host passes in are valid only during the call; a reply returned by Call or SetCallback belongs
 * to the plug-in and goes back to it through Free once the host has copied it.
 *
 * Field order is fixed; slots holding pointers or host tags are pointer-sized. All functions use
 * the platform's default C calling convention (cdecl). */
#ifndef LATTIX_PLUGIN_CONTRACT_H
#define LATTIX_PLUGIN_CONTRACT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LATTIX_HOST_CONTEXT_VERSION 1u
#define LATTIX_HOST_MODE_BRIDGE 5u

typedef struct HostContext {
  uint32_t version; /* 1 */
  uint32_t size;    /* sizeof(HostContext); 24 on 32-bit Windows */
  uint32_t mode;    /* 5 for the bridge */
  void *(*HostAlloc)(size_t size);
  void (*HostFree)(void *block);
  int (*Callback)(uintptr_t target,        /* the bridge: the connection id */
                  const char *callback_id, /* the bridge ignores it ("reserved") */
                  const char *callback_name, const char *reply);
} HostContext;

typedef struct PluginOps {
  uint32_t version; /* the module product's plug-in writes 2 */
  uint32_t size;    /* sizeof(PluginOps); 32 on 32-bit Windows */
  int (*Init)(const HostContext *host);
  int (*Finalize)(void);
  void *(*Alloc)(size_t size);
  void (*Free)(void *block);
  char *(*Call)(const char *origin, const char *id, const char *request);
  char *(*SetCallback)(const char *origin, const char *id, const char *request,
                       uintptr_t host_tag, uint32_t key_flag);
} PluginOps;

/* Exported by every plug-in; 0 is success. */
typedef int (*InitializeFn)(PluginOps *ops);

#ifdef __cplusplus
}
#endif

#endif /* LATTIX_PLUGIN_CONTRACT_H */
