/* A plug-in for the dispatcher fuzzer: answers by the request's length, so every reply form
 * (a text, the empty text, nothing) comes up, and counts its Init calls. Written in C, as a
 * vendor's plug-in may be. */
#include <stdlib.h>
#include <string.h>

#include "lattix_test/test_plugin.h"

static int init_calls;

static void OnInit(const HostContext *host) {
  (void)host;
  if (++init_calls > 1) abort(); /* Init runs once per plug-in key */
}

static char *Answer(const char *request) {
  size_t length = strlen(request);
  if (length % 3 == 0) return NULL;
  if (length % 3 == 1) return TestPluginCopy("");
  return TestPluginCopy(request);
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

const TestPlugin kTestPlugin = {Call, SetCallback, OnInit, NULL};
