/* The plug-in tables' layout as installed plug-ins were built against it: compiling this file
 * fails when the installed header moves, resizes or retypes a slot. */
#include <lattix/plugin.h>
#include <stddef.h>

/* Chooses the expected offset by pointer size while compiling, so a build checks only its own
   target's layout. HostFree, for example, must lie at 16 with 4-byte pointers and at 24 otherwise,
   or the build stops with "HostContext.HostFree moved". */
#define SLOT(type, field, offset_32, offset_64)                                              \
  _Static_assert(offsetof(type, field) == (sizeof(void *) == 4 ? (offset_32) : (offset_64)), \
                 #type "." #field " moved")

SLOT(HostContext, version, 0, 0);
SLOT(HostContext, size, 4, 4);
SLOT(HostContext, mode, 8, 8);
/* The three fields before this one end at 12. Eight-byte pointers need four bytes of padding
   there, hence 16. */
SLOT(HostContext, HostAlloc, 12, 16);
SLOT(HostContext, HostFree, 16, 24);
SLOT(HostContext, Callback, 20, 32);
/* The total catches a slot appended at the end, which no offset above would show: 20 + 4 = 24, or
   32 + 8 = 40. */
_Static_assert(sizeof(HostContext) == (sizeof(void *) == 4 ? 24 : 40), "HostContext resized");

SLOT(PluginOps, version, 0, 0);
SLOT(PluginOps, size, 4, 4);
/* Two 4-byte fields end at 8, which suits both pointer sizes, so no padding comes before the first
   function. */
SLOT(PluginOps, Init, 8, 8);
SLOT(PluginOps, Finalize, 12, 16);
SLOT(PluginOps, Alloc, 16, 24);
SLOT(PluginOps, Free, 20, 32);
SLOT(PluginOps, Call, 24, 40);
SLOT(PluginOps, SetCallback, 28, 48);
_Static_assert(sizeof(PluginOps) == (sizeof(void *) == 4 ? 32 : 56), "PluginOps resized");

/* The slots' types, as the host calls them. */
static int Init(const HostContext *host) { return host != NULL; }
static int Finalize(void) { return 0; }
/* The size itself becomes the pointer value; no memory stands behind it. */
static void *Alloc(size_t size) { return (void *)size; }
static void Free(void *block) { (void)block; }
static char *Call(const char *origin, const char *id, const char *request) {
  return (char *)(origin != NULL && id != NULL ? request : NULL);
}
static char *SetCallback(const char *origin, const char *id, const char *request,
                         uintptr_t host_tag, uint32_t key_flag) {
  return host_tag != 0 && key_flag == 0 ? Call(origin, id, request) : NULL;
}
/* Filled by position, so each function's signature is compared with the type of the slot it lands
   in. */
static const PluginOps kOps = {
    LATTIX_PLUGIN_OPS_VERSION, sizeof(PluginOps), Init, Finalize, Alloc, Free, Call, SetCallback};
static int PostCallback(uintptr_t target, const char *callback_id, const char *callback_name,
                        const char *reply) {
  return target != 0 && callback_id != NULL && callback_name != NULL && reply != NULL;
}
const HostContext kHost = {LATTIX_HOST_CONTEXT_VERSION,
                           sizeof(HostContext),
                           LATTIX_HOST_MODE_BRIDGE,
                           NULL,
                           NULL,
                           PostCallback};
/* Declared before its definition to give this external function a prototype. Returning kOps keeps
   the static table and its functions in use. */
const PluginOps *AbiCheckOps(void);
const PluginOps *AbiCheckOps(void) { return &kOps; }
