"""A page's TLS WebSocket, with the standard library only: text frames out (masked, as a
browser sends them), text frames in. Enough for a test to talk to the service like a page."""

import base64
import os
import socket
import ssl
import struct


class PageSocket:
    def __init__(self, port, cafile, path="/talvora/mirelle/Call", origin="https://shop.example",
                 timeout=20):
        context = ssl.create_default_context(cafile=cafile)
        context.check_hostname = False  # the built-in certificate names 127.0.0.1 as an IP only
        raw = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.sock = context.wrap_socket(raw)
        key = base64.b64encode(os.urandom(16)).decode()
        request = ("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                   "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n"
                   "Origin: %s\r\n\r\n") % (path, port, key, origin)
        self.sock.sendall(request.encode())
        answer = b""
        while b"\r\n\r\n" not in answer:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("closed during the upgrade: %r" % answer)
            answer += chunk
        head, self.pending = answer.split(b"\r\n\r\n", 1)
        if not head.startswith(b"HTTP/1.1 101"):
            raise ConnectionError("upgrade refused: %r" % head)

    def send(self, text):
        body = text.encode()
        mask = os.urandom(4)
        if len(body) < 126:
            header = struct.pack("!BB", 0x81, 0x80 | len(body))
        elif len(body) < 65536:
            header = struct.pack("!BBH", 0x81, 0x80 | 126, len(body))
        else:
            header = struct.pack("!BBQ", 0x81, 0x80 | 127, len(body))
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(body))
        self.sock.sendall(header + mask + masked)

    def _read(self, count):
        while len(self.pending) < count:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("closed by the service")
            self.pending += chunk
        data, self.pending = self.pending[:count], self.pending[count:]
        return data

    def receive(self):
        """The next text frame; control frames are skipped."""
        while True:
            first, second = self._read(2)
            length = second & 0x7F
            if length == 126:
                (length,) = struct.unpack("!H", self._read(2))
            elif length == 127:
                (length,) = struct.unpack("!Q", self._read(8))
            body = self._read(length)
            opcode = first & 0x0F
            if opcode == 0x8:
                raise ConnectionError("the service closed the WebSocket")
            if opcode == 0x1:
                return body.decode()

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass
