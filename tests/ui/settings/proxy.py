#!/usr/bin/env python3
"""A small HTTP proxy for the tests, on 127.0.0.1.

It tunnels CONNECT requests, optionally only with Basic credentials (407 when they are
missing or wrong), and sends the tunnels of mapped host names to a local address, so that
a test can name a host (for example under .invalid) that only this proxy knows.

  proxy.py --log FILE [--user U --password P] [--map HOST=127.0.0.1:PORT ...]

Prints "ready PORT" on standard output once it listens. Each request is one line of the
log, written before the answer: "CONNECT host:port user" for a tunnel that passed (user
"-" without credentials), "407 host:port" for a refused one.
"""

import argparse
import base64
import socket
import socketserver
import sys
import threading


def relay(a, b):
    try:
        while True:
            data = a.recv(65536)
            if not data:
                break
            b.sendall(data)
    except OSError:
        pass
    finally:
        for s in (a, b):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class Handler(socketserver.BaseRequestHandler):
    def read_head(self):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(4096)
            if not chunk:
                return None
            data += chunk
            if len(data) > 65536:
                return None
        head = data.split(b"\r\n\r\n", 1)[0].decode("latin-1")
        lines = head.split("\r\n")
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        return lines[0], headers

    def log(self, line):
        with self.server.lock:
            with open(self.server.args.log, "a") as f:
                f.write(line + "\n")

    def handle(self):
        args = self.server.args
        head = self.read_head()
        if head is None:
            return
        request, headers = head
        parts = request.split(" ")
        if len(parts) != 3 or parts[0] != "CONNECT":
            self.request.sendall(b"HTTP/1.1 501 Not Implemented\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        target = parts[1]
        user = "-"
        if args.user is not None:
            expected = "Basic " + base64.b64encode(f"{args.user}:{args.password}".encode()).decode()
            if headers.get("proxy-authorization") != expected:
                self.log(f"407 {target}")
                self.request.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                                     b"Proxy-Authenticate: Basic realm=\"test proxy\"\r\n"
                                     b"Content-Length: 0\r\nConnection: close\r\nProxy-Connection: close\r\n\r\n")
                return
            user = args.user
        host, _, port = target.rpartition(":")
        address = self.server.mapping.get(host, (host, int(port)))
        try:
            upstream = socket.create_connection(address, timeout=10)
        except OSError:
            self.log(f"502 {target}")
            self.request.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        upstream.settimeout(None)
        self.log(f"CONNECT {target} {user}")
        self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        back = threading.Thread(target=relay, args=(upstream, self.request), daemon=True)
        back.start()
        relay(self.request, upstream)
        back.join()
        upstream.close()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--user")
    parser.add_argument("--password", default="")
    parser.add_argument("--map", action="append", default=[])
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.args = args
    server.lock = threading.Lock()
    server.mapping = {}
    for entry in args.map:
        name, _, address = entry.partition("=")
        host, _, port = address.rpartition(":")
        server.mapping[name] = (host, int(port))
    open(args.log, "a").close()
    print(f"ready {server.server_address[1]}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
