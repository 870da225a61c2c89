#!/usr/bin/env python3
"""Emulated identity cards for the virtual reader driver (vpcd).

Each virtual reader N of vpcd listens on 127.0.0.1:(35963 + N); a card is inserted by
connecting there and removed by closing the connection. Messages in both directions are a
2-byte big-endian length and a payload; a one-byte payload is a control (0 power off,
1 power on, 2 reset, 4 send the ATR), anything longer a command APDU that gets one reply.

The cards answer the commands of both identity-card kinds (IDEMIA and Thales): the
personal-data file, the two certificate files with their control parameters, retry
counters, VERIFY, CHANGE REFERENCE DATA and RESET RETRY COUNTER, and switches for faults.

The test drives the emulator over a Unix socket, one JSON object per line each way:
  {"op": "card", "reader": 0, "kind": "idemia"|"idemia2"|"thales", ...card data...}
  {"op": "insert", "reader": 0} / {"op": "remove", "reader": 0}
  {"op": "faults", "reader": 0, "set": {"name": value, ...}}   (value null clears one)
  {"op": "log", "reader": 0} -> {"apdus": [hex, ...], "controls": [n, ...]}
  {"op": "clearlog", "reader": 0}
  {"op": "state", "reader": 0} -> codes and counters, whether inserted, the trigger
  {"op": "trigger", "reader": 0, "at": N, "when": "before"|"after", "action": "pull"|"silent"}
  {"op": "quit"}
Every reply carries "ok": true, or "ok": false with "error".
Faults that touch the whole session: "get_data_sw" (hex) answers every GET DATA with that
status word; "pull_after_get_data" removes the card right after the first GET DATA answer.

A trigger acts on the Nth command APDU that reaches the card after it was armed, once: "pull"
takes the card out of the reader, "silent" keeps it in but answers nothing more (vpcd then waits
until the card is removed). "before" acts as the command arrives, so the card never runs it;
"after" lets the card run it (codes and counters change) and acts in place of the reply.
Codes and counters belong to the card, not to its place in the reader: they stay as they are
when the card is removed and inserted again, until the next "card" request replaces the card.
"""

import argparse
import json
import os
import socket
import struct
import sys
import threading

ATRS = {
    "idemia": "3BDB960080B1FE451F830012233F536549440F9000F1",
    "idemia2": "3BDC960080B1FE451F830012233F54654944320F9000C3",
    "thales": "3BFF9600008031FE438031B85365494464B085051012233F1D",
}

MAIN_AID = bytes.fromhex("A000000077010800070000FE00000100")
QSCD_AID = b"QSCD Application"

SW_OK = b"\x90\x00"


def sw(value):
    return struct.pack(">H", value)


def tlv(tag, value):
    tag_bytes = tag.to_bytes((tag.bit_length() + 7) // 8 or 1, "big")
    n = len(value)
    if n < 0x80:
        length = bytes([n])
    elif n < 0x100:
        length = b"\x81" + bytes([n])
    else:
        length = b"\x82" + struct.pack(">H", n)
    return tag_bytes + length + value


class Card:
    """One emulated card: its files, codes and the state of one power session."""

    def __init__(self, config):
        self.kind = config.get("kind", "idemia")
        self.atr = bytes.fromhex(config.get("atr") or ATRS[self.kind])
        self.thales = self.kind == "thales"
        self.fill = 0x00 if self.thales else 0xFF
        records = config.get("records", [])
        self.records = {}
        for n in range(1, 9):
            value = records[n - 1] if n - 1 < len(records) else ""
            self.records[n] = value.encode("utf-8") if isinstance(value, str) else bytes.fromhex(value["hex"])
        self.certs = {
            "auth": bytes.fromhex(config.get("auth", "")),
            "sign": bytes.fromhex(config.get("sign", "")),
        }
        self.max_tries = {1: 3, 2: 3, 3: 3}
        codes = config.get("codes", {})
        self.codes = {
            1: codes.get("1", "1234").encode(),
            2: codes.get("2", "12345").encode(),
            3: codes.get("3", "12345678").encode(),
        }
        tries = config.get("tries", {})
        self.tries = {t: int(tries.get(str(t), self.max_tries[t])) for t in (1, 2, 3)}
        change = config.get("change_required", {})
        self.change_required = {t: bool(change.get(str(t), False)) for t in (1, 2, 3)}
        self.faults = {}
        self.reset()

    def reset(self):
        self.app = None
        self.df = None
        self.ef = None
        self.pending = b""
        self.puk_verified = False
        self.chain_left = 0

    # --- helpers -------------------------------------------------------------------

    def code_type(self, ref):
        """The code type (1, 2, 3) a reference names, or None."""
        if self.thales:
            return {0x81: 1, 0x82: 2, 0x83: 3}.get(ref)
        if ref == 0x85:
            return 2 if self.app == "qscd" else None
        return {0x01: 1, 0x02: 3}.get(ref)

    def strip(self, template):
        return bytes(template).rstrip(bytes([self.fill]))

    def check(self, kind, template):
        """Checks a code; returns None when it is right, else the status word."""
        if self.tries[kind] == 0:
            return sw(0x6983)
        if self.strip(template) == self.codes[kind]:
            self.tries[kind] = self.max_tries[kind]
            return None
        self.tries[kind] -= 1
        return sw(0x63C0 | self.tries[kind])

    def set_code(self, kind, template):
        code = self.strip(template)
        if code == self.codes[kind]:
            return sw(0x6A80)
        self.codes[kind] = code
        self.tries[kind] = self.max_tries[kind]
        self.change_required[kind] = False
        return SW_OK

    def fcp(self, name, fid):
        size = len(self.certs[name])
        if "fcp_size" in self.faults:
            size = int(self.faults["fcp_size"])
        size_tag = 0x81 if self.thales else 0x80
        body = tlv(0x82, b"\x01") + tlv(0x83, fid)
        if self.faults.get("fcp_no_size"):
            pass
        elif self.faults.get("fcp_size1"):
            body += tlv(size_tag, bytes([size & 0xFF]))
        elif self.faults.get("fcp_size_past"):
            # The size element claims four bytes where only one is left.
            return tlv(0x62, body + bytes([size_tag, 0x04, (size >> 8) & 0xFF]))
        else:
            body += tlv(size_tag, struct.pack(">H", size))
        body += tlv(0x8A, b"\x05")
        return tlv(0x62, body)

    # --- commands ------------------------------------------------------------------

    def apdu(self, cmd):
        if len(cmd) < 4:
            return sw(0x6700)
        cla, ins, p1, p2 = cmd[0], cmd[1], cmd[2], cmd[3]
        lc = cmd[4] if len(cmd) > 5 else 0
        data = cmd[5:5 + lc] if len(cmd) > 5 else b""
        le = cmd[4] if len(cmd) == 5 else (cmd[5 + lc] if len(cmd) > 5 + lc else None)
        if cla != 0x00:
            return sw(0x6E00)
        handler = {
            0xA4: self.select, 0xB0: self.read_binary, 0xC0: self.get_response,
            0xCB: self.get_data, 0x20: self.verify, 0x24: self.change,
            0x2C: self.reset_retry,
        }.get(ins)
        if not handler:
            return sw(0x6D00)
        return handler(p1, p2, data, le)

    def select(self, p1, p2, data, le):
        if p1 == 0x04:
            if data == MAIN_AID and not self.thales:
                self.app, self.df, self.ef = "main", None, None
                return SW_OK
            if data == QSCD_AID and not self.thales:
                self.app, self.df, self.ef = "qscd", None, None
                return SW_OK
            return sw(0x6A82)
        if p1 == 0x09 and not self.thales:
            if p2 == 0x0C and data == bytes.fromhex("3F005000"):
                self.df, self.ef = "pd", None
                return SW_OK
            certs = {bytes.fromhex("3F00ADF13401"): ("auth", b"\x34\x01"),
                     bytes.fromhex("3F00ADF2341F"): ("sign", b"\x34\x1F")}
            if p2 == 0x04 and data in certs:
                name, fid = certs[data]
                self.ef = name
                return self.fcp(name, fid) + SW_OK
            return sw(0x6A82)
        if p1 == 0x08 and self.thales:
            if p2 == 0x0C and data == bytes.fromhex("DFDD"):
                self.df, self.ef = "pd", None
                return SW_OK
            certs = {bytes.fromhex("ADF13411"): ("auth", b"\x34\x11"),
                     bytes.fromhex("ADF23421"): ("sign", b"\x34\x21")}
            if p2 == 0x04 and data in certs:
                name, fid = certs[data]
                self.ef = name
                return self.fcp(name, fid) + SW_OK
            return sw(0x6A82)
        if p1 == 0x02 and p2 == 0x0C and len(data) == 2 and data[0] == 0x50:
            n = data[1]
            missing = self.faults.get("record_not_found")
            if self.df != "pd" or not 1 <= n <= 8 or missing == n:
                return sw(0x6A82)
            self.ef = n
            return SW_OK
        return sw(0x6A86)

    def read_binary(self, p1, p2, data, le):
        if self.ef is None:
            return sw(0x6986)
        if p1 & 0x80:
            return sw(0x6A81)
        offset = (p1 << 8) | p2
        wanted = 256 if not le else le
        cert = isinstance(self.ef, str)
        content = self.certs[self.ef] if cert else self.records[self.ef]
        if cert and "fcp_size" in self.faults:
            # The file claims more than the certificate: the rest reads as zeros.
            content = content.ljust(int(self.faults["fcp_size"]), b"\x00")
        if offset > len(content):
            return sw(0x6B00)
        if not cert:
            return content[offset:offset + wanted] + SW_OK
        if self.faults.get("empty_9000") and offset > 0:
            return SW_OK
        if self.faults.get("endless_6c"):
            return sw(0x6C00 | ((wanted + 1) & 0xFF))
        if self.faults.get("chain_6c"):
            exact = min(len(content) - offset, 0xE0)
            if le != exact:
                return sw(0x6C00 | exact)
        if self.faults.get("short_chunk"):
            wanted = min(wanted, int(self.faults["short_chunk"]))
        chunk = content[offset:offset + wanted]
        if self.faults.get("endless_61"):
            self.pending = b""
            return chunk[:1] + sw(0x6101)
        if self.faults.get("chain_61") and len(chunk) > 0:
            # The first part comes with 61xx, the rest through GET RESPONSE in pieces.
            pieces = int(self.faults["chain_61"])
            first = max(1, len(chunk) // (pieces + 1))
            self.pending = chunk[first:]
            self.chain_left = pieces
            if not self.pending:
                return chunk + SW_OK
            return chunk[:first] + sw(0x6100 | self.next_piece_size())
        return chunk + SW_OK

    def next_piece_size(self):
        if self.chain_left <= 1:
            return len(self.pending) & 0xFF
        return min(len(self.pending), max(1, len(self.pending) // self.chain_left)) & 0xFF

    def get_response(self, p1, p2, data, le):
        if self.faults.get("endless_61"):
            return b"\x00" + sw(0x6101)
        if not self.pending:
            return sw(0x6985)
        wanted = 256 if not le else le
        part, self.pending = self.pending[:wanted], self.pending[wanted:]
        self.chain_left = max(0, self.chain_left - 1)
        if self.pending:
            return part + sw(0x6100 | self.next_piece_size())
        return part + SW_OK

    def get_data(self, p1, p2, data, le):
        if "get_data_sw" in self.faults:
            return bytes.fromhex(self.faults["get_data_sw"])
        if not self.thales and (p1, p2) == (0x3F, 0xFF) and len(data) == 10 and data[:2] == b"\x4D\x08":
            obj = int.from_bytes(data[4:7], "big")
            kind = {0xBF8101: 1, 0xBF8102: 3, 0xBF8105: 2}.get(obj)
            if kind is None or (kind == 2 and self.app != "qscd"):
                return sw(0x6A88)
            inner = tlv(0x9A, bytes([self.max_tries[kind]]))
            if not self.faults.get("no_9b"):
                inner += tlv(0x9B, bytes([self.tries[kind]]))
            return tlv(0x70, tlv(obj, tlv(0xA0, inner))) + SW_OK
        if self.thales and (p1, p2) == (0x00, 0xFF) and len(data) == 5 and data[:4] == b"\xA0\x03\x83\x01":
            kind = {0x81: 1, 0x82: 2, 0x83: 3}.get(data[4])
            if kind is None:
                return sw(0x6A88)
            body = tlv(0x83, bytes([data[4]])) + tlv(0x8C, b"\x00") + tlv(0xDF21, bytes([self.tries[kind]]))
            if not self.faults.get("no_df2f"):
                body += tlv(0xDF2F, b"\x00" if self.change_required[kind] else b"\x01")
            return tlv(0xA0, body) + SW_OK
        return sw(0x6A88)

    def verify(self, p1, p2, data, le):
        kind = self.code_type(p2)
        if p1 != 0x00 or kind is None:
            return sw(0x6A86)
        if not data:
            return sw(0x6983) if self.tries[kind] == 0 else sw(0x63C0 | self.tries[kind])
        status = self.check(kind, data)
        if status:
            return status
        if kind == 3:
            self.puk_verified = True
        return SW_OK

    def change(self, p1, p2, data, le):
        kind = self.code_type(p2)
        if p1 != 0x00 or kind is None:
            return sw(0x6A86)
        if len(data) != 24:
            return sw(0x6700)
        status = self.check(kind, data[:12])
        if status:
            return status
        return self.set_code(kind, data[12:])

    def reset_retry(self, p1, p2, data, le):
        kind = self.code_type(p2)
        if kind is None or kind == 3:
            return sw(0x6A86)
        if self.thales:
            if p1 != 0x00 or len(data) != 24:
                return sw(0x6A86)
            status = self.check(3, data[:12])
            if status:
                return status
            new = data[12:]
        else:
            if p1 != 0x02:
                return sw(0x6A86)
            if not self.puk_verified:
                return sw(0x6982)
            new = data
        self.codes[kind] = self.strip(new)
        self.tries[kind] = self.max_tries[kind]
        self.change_required[kind] = False
        return SW_OK


class Reader:
    """One vpcd reader slot: the card configured for it and its connection."""

    def __init__(self, index, port):
        self.index = index
        self.port = port
        self.card = None
        self.sock = None
        self.thread = None
        self.lock = threading.Lock()
        self.apdus = []
        self.controls = []
        self.pull = False
        # Set when the card leaves the reader: ends the wait of a card that went silent.
        self.gone = threading.Event()
        self.trigger = None
        self.fired = None

    def insert(self):
        if self.card is None:
            raise RuntimeError("no card configured")
        if self.sock is not None:
            raise RuntimeError("card already inserted")
        self.card.reset()
        self.gone = threading.Event()
        self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        self.sock.settimeout(None)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.thread = threading.Thread(target=self.serve, args=(self.sock, self.gone), daemon=True)
        self.thread.start()

    def remove(self):
        sock, self.sock = self.sock, None
        self.gone.set()
        if sock is None:
            return
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        sock.close()
        if self.thread:
            self.thread.join(10)
            self.thread = None

    def serve(self, sock, gone):
        try:
            while True:
                header = self.recv(sock, 2)
                if header is None:
                    return
                (length,) = struct.unpack(">H", header)
                payload = self.recv(sock, length)
                if payload is None:
                    return
                reply, action = self.handle(payload)
                if action == "silent":
                    # No answer: vpcd waits until the card leaves the reader.
                    gone.wait()
                    return
                if action == "pull":
                    self.pull = True
                elif reply is not None:
                    sock.sendall(struct.pack(">H", len(reply)) + reply)
                if self.pull:
                    # The card leaves the reader right after this answer, or in its place.
                    self.pull = False
                    with self.lock:
                        if self.sock is sock:
                            self.sock = None
                    sock.shutdown(socket.SHUT_RDWR)
                    sock.close()
                    return
        except OSError:
            return

    @staticmethod
    def recv(sock, n):
        data = b""
        while len(data) < n:
            # vpcd writes the length and the payload separately: acknowledge at once, or
            # its second write waits for a delayed acknowledgement.
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
            part = sock.recv(n - len(data))
            if not part:
                return None
            data += part
        return data

    def handle(self, payload):
        """The reply to one message, and what a trigger does in its place (None, "pull" or
        "silent")."""
        with self.lock:
            card = self.card
            if len(payload) == 1:
                self.controls.append(payload[0])
                if payload[0] == 0x04:
                    return card.atr, None
                if payload[0] in (0x00, 0x01, 0x02):
                    card.reset()
                return None, None
            self.apdus.append(payload.hex().upper())
            action, when = None, None
            if self.trigger is not None:
                self.trigger["seen"] += 1
                if self.trigger["seen"] == self.trigger["at"]:
                    action, when = self.trigger["action"], self.trigger["when"]
                    self.fired = dict(self.trigger, apdu=payload.hex().upper())
                    self.trigger = None
                    if when == "before":
                        return None, action
            if card.faults.get("pull_after_get_data") and len(payload) > 1 and payload[1] == 0xCB:
                self.pull = True
            try:
                return card.apdu(payload), action
            except Exception as e:  # an emulator fault must still answer
                print("vcard: %r on %s" % (e, payload.hex()), file=sys.stderr)
                return sw(0x6F00), action


def control(readers, request):
    op = request.get("op")
    if op == "quit":
        return None
    reader = readers[int(request.get("reader", 0))]
    if op == "card":
        with reader.lock:
            reader.card = Card(request)
        return {}
    if op == "insert":
        reader.insert()
        return {}
    if op == "remove":
        reader.remove()
        return {}
    if op == "faults":
        with reader.lock:
            for name, value in request.get("set", {}).items():
                if value is None or value is False:
                    reader.card.faults.pop(name, None)
                else:
                    reader.card.faults[name] = value
        return {}
    if op == "log":
        with reader.lock:
            return {"apdus": list(reader.apdus), "controls": list(reader.controls)}
    if op == "clearlog":
        with reader.lock:
            reader.apdus.clear()
            reader.controls.clear()
        return {}
    if op == "state":
        with reader.lock:
            card = reader.card
            if card is None:
                return {"inserted": False, "armed": reader.trigger is not None, "fired": reader.fired}
            return {
                "codes": {str(k): v.decode("utf-8", "replace") for k, v in card.codes.items()},
                "tries": {str(k): v for k, v in card.tries.items()},
                "change_required": {str(k): v for k, v in card.change_required.items()},
                "inserted": reader.sock is not None,
                "armed": reader.trigger is not None,
                "fired": reader.fired,
            }
    if op == "trigger":
        at = int(request.get("at", 0))
        when = request.get("when", "before")
        action = request.get("action", "pull")
        if when not in ("before", "after") or action not in ("pull", "silent"):
            raise RuntimeError("bad trigger %r" % request)
        with reader.lock:
            reader.trigger = {"at": at, "when": when, "action": action, "seen": 0} if at > 0 else None
            reader.fired = None
        return {}
    raise RuntimeError("unknown op %r" % op)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--control", required=True, help="path of the control socket")
    parser.add_argument("--port", type=int, default=35963, help="vpcd port of reader 0")
    parser.add_argument("--readers", type=int, default=2)
    args = parser.parse_args()

    readers = [Reader(i, args.port + i) for i in range(args.readers)]
    if os.path.exists(args.control):
        os.unlink(args.control)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(args.control)
    os.chmod(args.control, 0o600)
    server.listen(1)
    print("ready", flush=True)
    running = True
    while running:
        conn, _ = server.accept()
        with conn, conn.makefile("rwb") as stream:
            for line in stream:
                try:
                    request = json.loads(line)
                    reply = control(readers, request)
                    if reply is None:
                        running = False
                        reply = {}
                    reply["ok"] = True
                except Exception as e:
                    reply = {"ok": False, "error": str(e)}
                stream.write(json.dumps(reply).encode() + b"\n")
                stream.flush()
                if not running:
                    break
    for reader in readers:
        reader.remove()
    server.close()
    os.unlink(args.control)


if __name__ == "__main__":
    main()
