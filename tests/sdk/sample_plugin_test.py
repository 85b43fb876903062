#!/usr/bin/env python3
"""The sample plug-in driven through the plug-in contract as the module host drives it, for what a
page cannot show: the origin policy and the tab-close notice.

  sample_plugin_test.py PLUGIN
"""

import ctypes
import json
import sys

ALLOC = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_size_t)
FREE = ctypes.CFUNCTYPE(None, ctypes.c_void_p)
CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p)


class HostContext(ctypes.Structure):
    _fields_ = [("version", ctypes.c_uint32), ("size", ctypes.c_uint32), ("mode", ctypes.c_uint32),
                ("HostAlloc", ALLOC), ("HostFree", FREE), ("Callback", CALLBACK)]


class PluginOps(ctypes.Structure):
    _fields_ = [("version", ctypes.c_uint32), ("size", ctypes.c_uint32),
                ("Init", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(HostContext))),
                ("Finalize", ctypes.CFUNCTYPE(ctypes.c_int)),
                ("Alloc", ALLOC), ("Free", FREE),
                ("Call", ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p)),
                ("SetCallback", ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p,
                                                 ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint32))]


class Plugin:
    def __init__(self, path):
        self.ops = PluginOps()
        self.posted = []
        if ctypes.CDLL(path).Initialize(ctypes.byref(self.ops)) != 0:
            raise AssertionError("Initialize failed")
        if self.ops.size != ctypes.sizeof(PluginOps) or not all(
                getattr(self.ops, slot) for slot in ("Init", "Finalize", "Alloc", "Free", "Call", "SetCallback")):
            raise AssertionError("Initialize left the table incomplete")
        self.callback = CALLBACK(self.post)
        self.host = HostContext(1, ctypes.sizeof(HostContext), 5, ALLOC(), FREE(), self.callback)
        self.ops.Init(ctypes.byref(self.host))

    def post(self, target, callback_id, name, reply):
        self.posted.append((target, name.decode(), json.loads(reply)))
        return 0

    def reply(self, pointer):
        if not pointer:
            raise AssertionError("the plug-in returned no reply")
        try:
            return json.loads(ctypes.string_at(pointer))
        finally:
            self.ops.Free(pointer)

    def call(self, origin, request):
        return self.reply(self.ops.Call(origin.encode(), b"1", json.dumps(request).encode()))

    def set_callback(self, origin, request, tag):
        return self.reply(self.ops.SetCallback(origin.encode(), b"1", json.dumps(request).encode(), tag, 0))


def request(tab, fname, args, cmd="native"):
    return {"cmd": cmd, "id": "1", "tabid": tab, "module": "hello", "origin": "", "callback": "",
            "exfunc": {"fname": fname, "args": args}}


def close_notice(tab):
    return {"id": "devnorvane.devlattix", "module": "_all_", "cmd": "native", "origin": "",
            "exfunc": {"fname": "__tab_status__", "args": ["close"]}, "callback": "", "tabid": tab}


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def check_origins(plugin):
    refused = {"reply": {"status": "-2", "reply": "origin not allowed"}}
    cases = [("https://www.example.com", True), ("http://127.0.0.1:8080", True), ("http://localhost:1", True),
             ("https://www.example.com.evil.net", False), ("https://www.example.com:443", False),
             ("http://127.0.0.1:", False), ("http://127.0.0.1:80x", False), ("http://127.0.0.1.evil.net:80", False),
             ("http://127.0.0.1", False), ("https://127.0.0.1:8080", False), ("null", False)]
    for origin, allowed in cases:
        for reply in (plugin.call(origin, request("t0", "hello", [])),
                      plugin.set_callback(origin, request("t0", "new", [{"callback": "f"}], "setcallback"), 7)):
            expect((reply != refused) == allowed, "origin %r: %r" % (origin, reply))
    print("PASS: the origin policy admits exactly its sites (%d cases)" % len(cases))


def check_tab_close(plugin):
    page = "http://127.0.0.1:8080"
    plugin.posted.clear()
    plugin.set_callback(page, request("t1", "new", [{"callbackid": "1", "callback": "onHello"}], "setcallback"), 41)
    plugin.set_callback(page, request("t2", "new", [{"callbackid": "1", "callback": "onOther"}], "setcallback"), 42)
    plugin.call(page, request("t1", "hello", ["Ada"]))
    expect(plugin.posted == [(41, "onHello", {"message": "Hello, Ada"})], "posted: %r" % plugin.posted)
    # Another connection naming the same tab cannot take its callbacks; the same one may renew.
    taken = plugin.set_callback(page, request("t1", "new", [{"callback": "onStolen"}], "setcallback"), 99)
    expect(taken["reply"]["status"] == "-3", "another connection's registration: %r" % taken)
    renewed = plugin.set_callback(page, request("t1", "new", [{"callback": "onHello"}], "setcallback"), 41)
    expect(renewed["reply"]["status"] == "0", "the same connection's renewal: %r" % renewed)

    # A page's own "__tab_status__" closes nothing.
    plugin.posted.clear()
    plugin.call(page, dict(close_notice("t1"), origin=page))
    plugin.call(page, request("t1", "hello", []))
    expect(plugin.posted == [(41, "onHello", {"message": "Hello, World"})], "after a page's notice: %r" % plugin.posted)

    plugin.posted.clear()
    reply = plugin.call("", close_notice("t1"))
    expect(reply == {"reply": {"status": "0", "reply": {}}}, "notice reply: %r" % reply)
    plugin.call(page, request("t1", "hello", []))
    plugin.call(page, request("t2", "hello", []))
    expect(plugin.posted == [(42, "onOther", {"message": "Hello, World"})], "after the notice: %r" % plugin.posted)
    print("PASS: a tab's callbacks stay with its connection; the bridge's tab-close notice forgets "
          "that tab only; a page's own does nothing")


def check_bad_requests(plugin):
    page = "http://127.0.0.1:8080"
    bad = {"reply": {"status": "-100", "reply": "bad request"}}
    expect(plugin.reply(plugin.ops.Call(page.encode(), b"1", b"{not json")) == bad, "Call of bad JSON")
    expect(plugin.reply(plugin.ops.SetCallback(page.encode(), b"1", b"[", 1, 0)) == bad, "SetCallback of bad JSON")
    for args in ([], [{"callbackid": "1"}], ["onHello"]):
        reply = plugin.set_callback(page, request("t3", "new", args, "setcallback"), 3)
        expect(reply["reply"]["status"] == "-1", "registration without a callback: %r" % reply)
    print("PASS: bad JSON and registrations without a callback get error replies")


def main():
    plugin = Plugin(sys.argv[1])
    try:
        check_origins(plugin)
        check_tab_close(plugin)
        check_bad_requests(plugin)
    except AssertionError as failure:
        print("FAIL:", failure)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
