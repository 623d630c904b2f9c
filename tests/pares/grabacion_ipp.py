#!/usr/bin/env python3
"""A printer's IPP server that answers every request with a recorded answer.

    grabacion_ipp.py ACTUAL PUERTO

Listens on 127.0.0.1 at a free port, written to the file PUERTO once it listens. Every POST,
whatever its path, is answered 200 (application/ipp) with the bytes of the recording whose
path the file ACTUAL holds at that moment (a test writes it before it asks); with no
recording named, 404. Plain HTTP only: a client's TLS attempt fails and it moves on.
"""
import http.server
import os
import sys


class Atender(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):  # noqa: N802 (the name http.server calls)
        largo = int(self.headers.get("Content-Length") or 0)
        self.rfile.read(largo)
        try:
            with open(self.server.actual, encoding="utf-8") as f:
                ruta = f.read().strip()
            with open(ruta, "rb") as f:
                cuerpo = f.read()
            estado = 200
        except OSError:
            cuerpo, estado = b"", 404
        self.send_response(estado)
        self.send_header("Content-Type", "application/ipp")
        self.send_header("Content-Length", str(len(cuerpo)))
        self.end_headers()
        self.wfile.write(cuerpo)

    def log_message(self, formato, *args):
        sys.stderr.write("%s\n" % (formato % args))


def main():
    servidor = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Atender)
    servidor.actual = sys.argv[1]
    temporal = sys.argv[2] + ".tmp"
    with open(temporal, "w", encoding="utf-8") as f:
        f.write("%d\n" % servidor.server_address[1])
    os.replace(temporal, sys.argv[2])
    servidor.serve_forever()


if __name__ == "__main__":
    main()
