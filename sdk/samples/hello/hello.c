/* A minimal Lattix module plug-in.
 *
 *   "hello"  with args ["Ada"] replies {"message":"Hello, Ada"} ("World" without a name) and, if
 *            the tab registered a callback, sends the same message to it as a callback message
 *   other    replies with an error envelope
 *
 * "setcallback" with fname "new" registers the first args entry's "callback" for the tab. The
 * bridge's tab-close notice forgets the tab. Which pages may use the module is decided in
 * OriginAllowed below.
 *
 * Every entry is called on the module host's main thread, one at a time, so the tab list needs
 * no lock here. A plug-in that posts callbacks from threads of its own must guard it. */
#include <json-parser/json.h>
#include <lattix/plugin.h>
#include <stdlib.h>
#include <string.h>

static const HostContext *host_context;

/* ---- Origin policy: the bridge serves every site; the plug-in decides. ---------------------- */

/* Exact origins, or "scheme://host:*" for any port of a host. The bridge does not vouch for the
 * port, so a real product lists its own sites without one; local pages are here to try it out. */
static const char *const kAllowedOrigins[] = {
    "https://www.example.com",
    "http://127.0.0.1:*",
    "http://localhost:*",
};

static int OriginAllowed(const char *origin) {
  size_t i;
  for (i = 0; i < sizeof kAllowedOrigins / sizeof kAllowedOrigins[0]; ++i) {
    const char *allowed = kAllowedOrigins[i];
    size_t length = strlen(allowed);
    if (length >= 2 && strcmp(allowed + length - 2, ":*") == 0) {
      const char *port;
      if (strncmp(origin, allowed, length - 1) != 0) continue;
      port = origin + length - 1;
      if (*port == '\0') continue;
      while (*port >= '0' && *port <= '9') ++port;
      if (*port == '\0') return 1;
    } else if (strcmp(origin, allowed) == 0) {
      return 1;
    }
  }
  return 0;
}

/* ---- Texts ---------------------------------------------------------------------------------- */

/* A growing text on the heap; a failed allocation makes it fail as a whole. */
typedef struct Text {
  char *data;
  size_t length;
  size_t capacity;
  int failed;
} Text;

static void Append(Text *text, const char *bytes, size_t count) {
  if (text->failed) return;
  if (text->length + count + 1 > text->capacity) {
    size_t capacity = (text->length + count + 1) * 2;
    char *grown = (char *)realloc(text->data, capacity);
    if (grown == NULL) {
      text->failed = 1;
      return;
    }
    text->data = grown;
    text->capacity = capacity;
  }
  memcpy(text->data + text->length, bytes, count);
  text->length += count;
  text->data[text->length] = '\0';
}

static void AppendText(Text *text, const char *bytes) { Append(text, bytes, strlen(bytes)); }

/* The page's text goes into our JSON reply, so it must be escaped: the host inserts replies
 * unchanged. */
static void AppendJsonString(Text *text, const char *bytes, size_t count) {
  static const char kHex[] = "0123456789abcdef";
  size_t i;
  AppendText(text, "\"");
  for (i = 0; i < count; ++i) {
    unsigned char c = (unsigned char)bytes[i];
    if (c == '"' || c == '\\') {
      char escaped[2] = {'\\', (char)c};
      Append(text, escaped, 2);
    } else if (c < 0x20) {
      char escaped[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      Append(text, escaped, 6);
    } else {
      Append(text, (const char *)&bytes[i], 1);
    }
  }
  AppendText(text, "\"");
}

/* The reply the host hands back to Free: NULL only when memory ran out (the page then gets
 * "FALSE"). */
static char *TakeText(Text *text) {
  if (text->failed) {
    free(text->data);
    return NULL;
  }
  return text->data;
}

/* {"reply":{"status":"<status>", "reply":<value>}}: the envelope pages of Lattix modules read. */
static char *Envelope(const char *status, const char *value) {
  Text text = {NULL, 0, 0, 0};
  AppendText(&text, "{\"reply\":{\"status\":\"");
  AppendText(&text, status);
  AppendText(&text, "\", \"reply\":");
  AppendText(&text, value);
  AppendText(&text, "}}");
  return TakeText(&text);
}

/* ---- The request ---------------------------------------------------------------------------- */

static const json_value *JsonMember(const json_value *object, const char *name) {
  unsigned int i;
  if (object == NULL || object->type != json_object) return NULL;
  for (i = 0; i < object->u.object.length; ++i) {
    if (strcmp(object->u.object.values[i].name, name) == 0) return object->u.object.values[i].value;
  }
  return NULL;
}

static const json_value *FirstArgument(const json_value *request) {
  const json_value *args = JsonMember(JsonMember(request, "exfunc"), "args");
  if (args == NULL || args->type != json_array || args->u.array.length == 0) return NULL;
  return args->u.array.values[0];
}

/* The string's characters, or "" for anything else. */
static const char *JsonStringOf(const json_value *value) {
  return value != NULL && value->type == json_string ? value->u.string.ptr : "";
}

/* ---- Tabs and their callbacks --------------------------------------------------------------- */

typedef struct Registration {
  struct Registration *next;
  char *tab;
  char *callback;
  uintptr_t host_tag; /* names the page's connection for HostContext.Callback */
} Registration;

static Registration *registrations;

static char *Copy(const char *text) {
  size_t size = strlen(text) + 1;
  char *copy = (char *)malloc(size);
  if (copy != NULL) memcpy(copy, text, size);
  return copy;
}

static Registration **FindRegistration(const char *tab) {
  Registration **at = &registrations;
  while (*at != NULL && strcmp((*at)->tab, tab) != 0) at = &(*at)->next;
  return at;
}

static void ForgetTab(const char *tab) {
  Registration **at = FindRegistration(tab);
  Registration *gone = *at;
  if (gone == NULL) return;
  *at = gone->next;
  free(gone->tab);
  free(gone->callback);
  free(gone);
}

/* The tab id is the page's own choice and the bridge does not tie it to a connection: a tab
 * registered from one connection stays with it until the tab-close notice, so another page that
 * names the same tab cannot take its callbacks. NULL when registered, else why not (a JSON
 * string). */
static const char *RegisterTab(const char *tab, const char *callback, uintptr_t host_tag) {
  Registration *added;
  Registration *existing = *FindRegistration(tab);
  if (existing != NULL && existing->host_tag != host_tag) {
    return "\"the tab is registered by another connection\"";
  }
  added = (Registration *)calloc(1, sizeof *added);
  if (added == NULL) return "\"out of memory\"";
  added->tab = Copy(tab);
  added->callback = Copy(callback);
  added->host_tag = host_tag;
  if (added->tab == NULL || added->callback == NULL) {
    free(added->tab);
    free(added->callback);
    free(added);
    return "\"out of memory\"";
  }
  ForgetTab(tab);
  added->next = registrations;
  registrations = added;
  return NULL;
}

/* ---- The entries ---------------------------------------------------------------------------- */

static int Init(const HostContext *host) {
  host_context = host;
  return 0;
}

static int Finalize(void) {
  while (registrations != NULL) ForgetTab(registrations->tab);
  return 0;
}

static void *Alloc(size_t size) { return malloc(size); }

static void Free(void *block) { free(block); }

static char *Hello(const json_value *request) {
  const json_value *name = FirstArgument(request);
  Text message = {NULL, 0, 0, 0};
  Registration *registration;
  char *reply;
  AppendText(&message, "{\"message\":");
  if (name != NULL && name->type == json_string) {
    Text greeting = {NULL, 0, 0, 0};
    AppendText(&greeting, "Hello, ");
    Append(&greeting, name->u.string.ptr, name->u.string.length);
    if (greeting.failed) {
      free(greeting.data);
      free(message.data);
      return NULL;
    }
    AppendJsonString(&message, greeting.data, greeting.length);
    free(greeting.data);
  } else {
    AppendText(&message, "\"Hello, World\"");
  }
  AppendText(&message, "}");
  if (message.failed) {
    free(message.data);
    return NULL;
  }
  /* Allowed from any thread; from inside Call it reaches the page around the reply. */
  registration = *FindRegistration(JsonStringOf(JsonMember(request, "tabid")));
  if (registration != NULL && host_context != NULL && host_context->Callback != NULL) {
    host_context->Callback(registration->host_tag, "", registration->callback, message.data);
  }
  reply = Envelope("0", message.data);
  free(message.data);
  return reply;
}

static char *Call(const char *origin, const char *id, const char *request_text) {
  json_value *request = json_parse(request_text, strlen(request_text));
  const char *fname;
  char *reply;
  (void)id;
  if (request == NULL) return Envelope("-100", "\"bad request\"");
  fname = JsonStringOf(JsonMember(JsonMember(request, "exfunc"), "fname"));

  /* The bridge's tab-close notice: the only request with an empty origin. */
  if (origin[0] == '\0' && strcmp(fname, "__tab_status__") == 0) {
    if (strcmp(JsonStringOf(FirstArgument(request)), "close") == 0) {
      ForgetTab(JsonStringOf(JsonMember(request, "tabid")));
    }
    reply = Envelope("0", "{}");
  } else if (!OriginAllowed(origin)) {
    reply = Envelope("-2", "\"origin not allowed\"");
  } else if (strcmp(fname, "hello") == 0) {
    reply = Hello(request);
  } else {
    reply = Envelope("-1", "\"unknown function\"");
  }
  json_value_free(request);
  return reply;
}

static char *SetCallback(const char *origin, const char *id, const char *request_text,
                         uintptr_t host_tag, uint32_t key_flag) {
  json_value *request = json_parse(request_text, strlen(request_text));
  const char *callback;
  char *reply;
  (void)id;
  (void)key_flag;
  if (request == NULL) return Envelope("-100", "\"bad request\"");
  callback = JsonStringOf(JsonMember(FirstArgument(request), "callback"));
  if (!OriginAllowed(origin)) {
    reply = Envelope("-2", "\"origin not allowed\"");
  } else if (strcmp(JsonStringOf(JsonMember(JsonMember(request, "exfunc"), "fname")), "new") != 0 ||
             callback[0] == '\0') {
    reply = Envelope("-1", "\"expected fname new with a callback\"");
  } else {
    const char *refused = RegisterTab(JsonStringOf(JsonMember(request, "tabid")), callback, host_tag);
    reply = refused == NULL ? Envelope("0", "{}") : Envelope("-3", refused);
  }
  json_value_free(request);
  return reply;
}

/* The library's one export. */
LATTIX_PLUGIN_EXPORT int Initialize(PluginOps *ops);

int Initialize(PluginOps *ops) {
  if (ops == NULL) return -1;
  ops->version = LATTIX_PLUGIN_OPS_VERSION;
  ops->size = sizeof(PluginOps);
  ops->Init = Init;
  ops->Finalize = Finalize;
  ops->Alloc = Alloc;
  ops->Free = Free;
  ops->Call = Call;
  ops->SetCallback = SetCallback;
  return 0;
}
