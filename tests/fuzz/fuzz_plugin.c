/* A plug-in for the dispatcher fuzzer: answers by the request's length, so every reply form
 * (a text, the empty text, nothing) comes up, and counts its Init calls. */
#include <stdlib.h>
#include <string.h>

#include "plugin_contract.h"

static int init_calls;

static int Init(const HostContext *host) {
  (void)host;
  if (++init_calls > 1) abort(); /* Init runs once per plug-in key */
  return 0;
}
static int Finalize(void) { return 0; }
static void *Alloc(size_t size) { return malloc(size); }
static void Free(void *block) { free(block); }

static char *Answer(const char *request) {
  size_t length = strlen(request);
  if (length % 3 == 0) return NULL;
  if (length % 3 == 1) return strdup("");
  return strdup(request);
}

static char *Call(const char *origin, const char *id, const char *request) {
  if (!origin || !id || !request) abort();
  return Answer(request);
}

static char *SetCallback(const char *origin, const char *id, const char *request,
                         uintptr_t host_tag, uint32_t key_flag) {
  if (!origin || !id || !request || key_flag != 0) abort();
  (void)host_tag;
  return Answer(request);
}

__attribute__((visibility("default"))) int Initialize(PluginOps *ops) {
  if (!ops) return -1;
  ops->version = 2;
  ops->size = sizeof(PluginOps);
  ops->Init = Init;
  ops->Finalize = Finalize;
  ops->Alloc = Alloc;
  ops->Free = Free;
  ops->Call = Call;
  ops->SetCallback = SetCallback;
  return 0;
}
