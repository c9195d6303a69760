#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A local web server for the update tests: serves the files of one folder on 127.0.0.1.

Prints the port it got as its first line, then one line "GET<tab>path<tab>user agent" per
request and, once each answer ends, one line "SENT<tab>path<tab>bytes<tab>how": the body bytes
it managed to send and how the answer ended ("complete", "client closed", "client stalled": the
client neither read nor closed for 30 s).
The query decides what is sent, whatever the path says:
  file=NAME   send FOLDER/NAME (default: the last component of the path); missing: 404
  length=0    no Content-Length: the body ends when the connection closes
  announce=N  Content-Length: N, whatever is sent
  slow=1      the header and the first 1 KiB at once, then 1 KiB every 0.1 s
  endless=1   after the file, filler bytes as fast as the client takes them, with no end
  drip=1      the header at once, then one byte of the file every 0.1 s, with no end
  redirect=U  answer 302 with the address U
  hops=N      answer 302 to this same query with hops=N-1, until 0; with form=absolute the
              address is absolute, else relative to the path
  keep=1      keep the connection open after the answer (HTTP/1.1)
  hang=1      read the request and never answer
Every answer ends by itself within 60 s, and the server stops by itself after --lifetime
seconds (default 900) if nobody stops it sooner. --tls CERT KEY serves HTTPS with that
certificate instead.
"""
import argparse
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, parse_qsl, unquote, urlencode, urlsplit

LONGEST_ANSWER_S = 60
STALLED_CLIENT_S = 30


# The answers run on threads of their own; a client that follows a redirect at once asks again
# while the last answer still logs its end, and two prints at once can mix their lines.
LOG_LOCK = threading.Lock()


def log(*fields):
    with LOG_LOCK:
        sys.stdout.write("\t".join(str(field) for field in fields) + "\n")
        sys.stdout.flush()


class Handler(BaseHTTPRequestHandler):
    def do_GET(self):
        log("GET", self.path, self.headers.get("User-Agent", ""))
        self.sent = 0
        self.connection.settimeout(STALLED_CLIENT_S)
        try:
            self.answer()
            ending = "complete"
        except (BrokenPipeError, ConnectionResetError):
            ending = "client closed"
        except TimeoutError:
            ending = "client stalled"
        log("SENT", self.path, self.sent, ending)
        if ending != "complete":
            self.close_connection = True

    def answer(self):
        url = urlsplit(self.path)
        query = {key: values[-1] for key, values in parse_qs(url.query).items()}
        if query.get("keep") == "1":
            self.protocol_version = "HTTP/1.1"
            self.close_connection = False
        if query.get("hang") == "1":
            time.sleep(LONGEST_ANSWER_S)
            return
        if "redirect" in query:
            self.send_response(302)
            self.send_header("Location", query["redirect"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        hops = int(query.get("hops", "0"))
        if hops > 0:
            pairs = [(k, v if k != "hops" else str(hops - 1)) for k, v in parse_qsl(url.query)]
            location = url.path.rsplit("/", 1)[-1] + "?" + urlencode(pairs)
            if query.get("form") == "absolute":
                location = "http://%s:%d%s?%s" % (*self.server.server_address, url.path, urlencode(pairs))
            self.send_response(302)
            self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        name = query.get("file") or unquote(url.path.rsplit("/", 1)[-1])
        path = os.path.join(self.server.folder, os.path.basename(name))
        if not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            body = f.read()
        endless = query.get("endless") == "1" or query.get("drip") == "1"
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if "announce" in query:
            self.send_header("Content-Length", query["announce"])
        elif query.get("length") != "0" and not endless:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if query.get("slow") == "1":
            self.send_in_pieces(body, 1024, 0.1)
        elif query.get("drip") == "1":
            self.send_in_pieces(body + b" " * (LONGEST_ANSWER_S * 10), 1, 0.1)
        elif query.get("endless") == "1":
            self.send_in_pieces(body, len(body) or 1, 0)
            self.send_in_pieces(b"a" * (1 << 16), 1 << 16, 0, repeat=True)
        else:
            self.send_in_pieces(body, 1 << 16, 0)

    def send_in_pieces(self, data, size, pause, repeat=False):
        """Sends `data` in pieces of `size` bytes with `pause` seconds between them (again and
        again with `repeat`), until the client goes or the longest answer is over."""
        deadline = time.monotonic() + LONGEST_ANSWER_S
        while True:
            for start in range(0, len(data), size):
                if time.monotonic() > deadline:
                    return
                piece = data[start:start + size]
                self.wfile.write(piece)
                self.wfile.flush()
                self.sent += len(piece)
                if pause:
                    time.sleep(pause)
            if not repeat:
                return

    def log_message(self, format, *args):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--lifetime", type=float, default=900)
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.folder = args.folder
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*args.tls)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    time.sleep(args.lifetime)


if __name__ == "__main__":
    main()
