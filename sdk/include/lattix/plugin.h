/* Lattix plug-in SDK: the contract between the Lattix module host and a module plug-in.
 *
 * OVERVIEW
 *
 * A web page opens a WebSocket to the Lattix bridge at
 * wss://127.0.0.1:<port>/<vendor>/<product>/Call and sends JSON requests. The vendor and product
 * pair is one of the module keys the bridge serves (a fixed list; the SDK's sample uses
 * devnorvane/devlattix). The bridge runs one module host process per vendor and product; that host
 * loads the plug-ins registered for the product (one shared library per module name, see the SDK's
 * README for registering) and hands each request to the plug-in named by the request's "module".
 *
 * A plug-in is a shared library (.so / .dll) that exports one function by its plain name:
 *
 *     LATTIX_PLUGIN_EXPORT int Initialize(PluginOps *ops);
 *
 * It fills the PluginOps table the host passes and returns 0. Any other result, or a table
 * without Init, Free or Call, makes the host unload the library; the page's request is then
 * answered with the status "FALSE", and the next request for the module tries again. Why a
 * plug-in did not load (the loader's message, no Initialize, its result, the empty slots, an entry
 * or digest that does not match) goes to the host's standard error, which the service passes on
 * (the journal under the user unit), as one line "LattixService: plug-in <vendor>.<product>.
 * <module> not loaded: <reason>"; pages only ever see the status word. `lattix-reg verify
 * <vendor>.<product>` checks the registered entries the same way.
 *
 * LIFECYCLE AND THREADS
 *
 * Everything below happens on the module host's main thread, one call at a time, in the order
 * the requests arrive, for every plug-in of the product (all modules of one vendor and product
 * share one host process and one thread):
 *
 *   - Initialize: on the first request that names the module, with a zero-filled table (after a
 *     failed load, again on the next one).
 *   - Init: once, right after Initialize succeeded and before any other slot. Its result is
 *     ignored: a plug-in that cannot start should say so in the replies of later Calls.
 *   - Call / SetCallback: once per request. No two calls ever overlap, also not across the
 *     plug-ins of one host. A call blocks every page of the product until it returns: do long
 *     work on a thread of your own and deliver the result through HostContext.Callback.
 *   - Free: once for every non-null reply that Call or SetCallback returned, right after the
 *     host copied it.
 *   - Finalize and Alloc: never called by the bridge's module host. The library stays loaded
 *     until the host process ends (when the bridge stops it or its pipes break), without
 *     Finalize and without being unloaded, so threads of the plug-in must not rely on running
 *     any code at that point. Fill both slots anyway for other hosts; such a host calls Finalize
 *     only after the last call.
 *
 * The other way round, the functions of HostContext may be called from any thread of the
 * plug-in, at any time, also from inside Call or SetCallback.
 *
 * MEMORY
 *
 *   - Texts the host passes in (origin, id, request) are NUL-terminated, belong to the host and
 *     are valid only during the call: copy what you keep.
 *   - A reply returned by Call or SetCallback belongs to the plug-in. The host copies it and
 *     then passes it to the plug-in's own Free, so allocate replies with whatever Free releases
 *     (malloc/free of the plug-in's C runtime is fine). Never return a static or stack text.
 *   - HostContext.HostAlloc / HostFree are the host's allocator (the task allocator on Windows,
 *     malloc/free of the host on Linux). Nothing the host receives from a plug-in needs them;
 *     a block from HostAlloc must go back through HostFree, never through free().
 *   - Texts passed to HostContext.Callback are the plug-in's; the host copies them before it
 *     returns.
 *   - The HostContext given to Init stays valid for the life of the process.
 *
 * REQUESTS
 *
 * The request text is the page's JSON request exactly as the page sent it (the bridge checks it
 * but does not change it). The fields the host uses:
 *
 *   "cmd"      "native" for Call, "setcallback" for SetCallback
 *   "id"       the page's request id (also the id argument)
 *   "tabid"    the page's tab; replies carry it back. A connection belongs to the tab id of its
 *              first request: responses naming another tab id are not delivered on it
 *   "module"   the module name, that is which plug-in of the product gets the request
 *   "origin"   the page's origin (also the origin argument); see ORIGIN POLICY
 *   "callback" a page token, copied into the response
 *   "exfunc"   the plug-in's part: {"fname": "<function>", "args": [ ... ]}
 *
 * Example, as Call receives it:
 *
 *   {"cmd":"native","id":"7","tabid":"t1","module":"hello","origin":"https://shop.example",
 *    "callback":"cb1","exfunc":{"fname":"hello","args":["World"]}}
 *
 * Other members may be present; read them by name. Parse the request with a JSON parser: it is
 * page input, and may be any valid JSON the page chose to send with those fields.
 *
 * REPLIES
 *
 * What Call or SetCallback returns is inserted unchanged, without escaping, as the "reply" of
 * the response message the page receives:
 *
 *   {"response": {"id": "7", "tabid":"t1", "status":"TRUE", "reply":<your reply>,
 *    "callback": "cb1"}}
 *
 * So a reply must be one complete JSON value, with every string in it escaped by the plug-in;
 * anything else makes the page's message unparseable. The convention of Lattix modules, which
 * page libraries expect, is an envelope with a status code (0 is success) and the result:
 *
 *   {"reply":{"status":"0", "reply":{"message":"Hello, World"}}}     success
 *   {"reply":{"status":"-1", "reply":"unknown function"}}            failure
 *
 * The response's "status" is the bridge's: "TRUE" when Call returned a reply (an empty text is
 * sent as {}), "FALSE" with {} when Call returned null. SetCallback always gives "TRUE" ({} for
 * null); a plug-in without SetCallback (the slot left null) answers every "setcallback" with
 * "TRUE" and {}. When the plug-in was not loaded at all the reply is empty and the status says
 * why: "BLOCK:EX" when the bridge's own check failed, "BLOCK:CLIENT" when the product key or the
 * module's value is missing or the file does not match its digest, "FALSE" when a "list:" does
 * not name the module or the library could not be set up (see Initialize above).
 *
 * CALLBACKS
 *
 * Results that come later go to the page as callback messages. A page registers with a
 * "setcallback" request, for example
 *
 *   {"cmd":"setcallback","id":"8","tabid":"t1","module":"hello","origin":"https://shop.example",
 *    "callback":"cb2","exfunc":{"fname":"new","args":[{"callbackid":"1","callback":"onHello"}]}}
 *
 * and SetCallback receives, besides the texts, a host tag: an opaque value naming the page's
 * connection (in the bridge, its connection id, never 0). Keep it with the tab and the callback
 * name, then at any time, from any thread:
 *
 *   host->Callback(host_tag, callback_id, "onHello", "{\"message\":\"done\"}");
 *
 * The page receives
 *
 *   {"response":{"id":"setcallback", "tabid":"", "callback":"onHello", "reply":{"message":"done"}}}
 *
 * with the reply inserted unchanged as above ({} when null or empty). callback_id is reserved:
 * the bridge ignores it. Callback returns 0 in every case and reports nothing: a target of 0 or
 * a null callback_name sends nothing, and once the page or the host has gone the message is
 * dropped. The key_flag argument of SetCallback is 0 from the bridge.
 *
 * The "tabid" is the page's own choice, and the bridge does not tie it to a connection: any page
 * may name any tab id. Keep a tab's registration with the host tag it came with and do not let a
 * request from another connection replace it (the sample refuses it until the tab-close notice).
 *
 * TAB-CLOSE NOTICE
 *
 * When a page's WebSocket connection closes, the bridge tells every loaded plug-in of that
 * product with one Call whose origin is "" and whose id is "<vendor>.<product>":
 *
 *   {"id": "talvora.mirelle", "module": "_all_", "cmd": "native", "origin": "",
 *    "exfunc": {"fname": "__tab_status__", "args": ["close"]}, "callback": "", "tabid": "t1"}
 *
 * The "tabid" is the one the connection belongs to (empty if it sent no request). Drop
 * everything kept for that tab (host tags, callback registrations): callbacks to the closed
 * connection's host tag are dropped anyway. The reply is freed and sent nowhere. The service never
 * forwards a page request with an empty origin, so the empty origin marks the bridge's own notice:
 * a page can send "__tab_status__" too, with its own origin, and a plug-in should not let one page
 * close another's tab that way.
 *
 * ORIGIN POLICY
 *
 * The bridge serves pages of every origin. It checks only that a request's "origin" matches the
 * Origin header the browser sent when the WebSocket opened, up to the port: what follows the
 * host is not vouched for (a page of https://shop.example:8443 may send "https://shop.example").
 * Which sites may use the module is the plug-in's decision: check the origin argument in Call
 * and SetCallback before doing anything for the page, compare scheme and host exactly, and do
 * not base a decision on the port.
 *
 * ABI
 *
 * Field order and types are fixed. 32-bit and 64-bit builds use the same fields; slots that
 * hold pointers or host tags are pointer-sized (HostContext is 24 bytes and PluginOps 32 bytes
 * on 32-bit Windows). All functions use the C calling convention (cdecl) on both sides, the
 * default of C compilers. A plug-in is built for the architecture of the bridge that loads it
 * (32-bit Windows plug-ins for the 32-bit bridge). No C++ exception may leave a plug-in's
 * function. */
#ifndef LATTIX_PLUGIN_H
#define LATTIX_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* HostContext.version as the bridge writes it. */
#define LATTIX_HOST_CONTEXT_VERSION 1u
/* HostContext.mode of the Lattix bridge: host tags are connection ids. */
#define LATTIX_HOST_MODE_BRIDGE 5u
/* PluginOps.version a plug-in writes (the bridge does not read it). */
#define LATTIX_PLUGIN_OPS_VERSION 2u

/* Exports Initialize from the plug-in library, undecorated. */
#ifndef LATTIX_PLUGIN_EXPORT
#if defined(_WIN32) || defined(__CYGWIN__)
#define LATTIX_PLUGIN_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define LATTIX_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define LATTIX_PLUGIN_EXPORT
#endif
#endif

/* What the host offers a plug-in; given to Init, valid until the process ends. */
typedef struct HostContext {
  uint32_t version; /* LATTIX_HOST_CONTEXT_VERSION */
  uint32_t size;    /* sizeof(HostContext); 24 on 32-bit Windows */
  uint32_t mode;    /* LATTIX_HOST_MODE_BRIDGE (5) for the bridge */
  /* The host's allocator; a block from HostAlloc goes back through HostFree only. Any thread. */
  void *(*HostAlloc)(size_t size);
  void (*HostFree)(void *block);
  /* Sends a callback message to the page connection named by target (a host tag from
   * SetCallback). callback_id is reserved and ignored; callback_name is the name the page
   * registered; reply is one JSON value or null. The texts are copied before it returns.
   * Any thread, any time; returns 0. */
  int (*Callback)(uintptr_t target,        /* the bridge: the connection id */
                  const char *callback_id, /* the bridge ignores it ("reserved") */
                  const char *callback_name, const char *reply);
} HostContext;

/* Filled by the plug-in's Initialize in a zero-filled block the host owns. */
typedef struct PluginOps {
  uint32_t version; /* LATTIX_PLUGIN_OPS_VERSION; not read by the bridge */
  uint32_t size;    /* sizeof(PluginOps); 32 on 32-bit Windows */
  /* Required. Once, before any other slot, on the host's main thread; result ignored. */
  int (*Init)(const HostContext *host);
  /* Not called by the bridge; other hosts call it after the last call. */
  int (*Finalize)(void);
  /* Not called by the bridge. */
  void *(*Alloc)(size_t size);
  /* Required. Releases a reply of Call or SetCallback; the main thread, once per reply. */
  void (*Free)(void *block);
  /* Required. A "native" request, the tab-close notice included; returns the reply (see
   * REPLIES) or null. The main thread, one call at a time. */
  char *(*Call)(const char *origin, const char *id, const char *request);
  /* Optional. A "setcallback" request; host_tag names the page's connection for
   * HostContext.Callback; key_flag is 0 from the bridge. The main thread, one call at a time. */
  char *(*SetCallback)(const char *origin, const char *id, const char *request, uintptr_t host_tag,
                       uint32_t key_flag);
} PluginOps;

/* The plug-in's export "Initialize": fills ops and returns 0; any other value is failure. */
typedef int (*InitializeFn)(PluginOps *ops);

#ifdef __cplusplus
}
#endif

#endif /* LATTIX_PLUGIN_H */
