#!/usr/bin/env python3
"""A small HTTP and HTTPS peer on 127.0.0.1 for the HTTP platform tests.

Prints "http <port>" and "https <port>" on standard output once both listen, then serves
until it is killed. Paths:
  /eco            200 with a JSON description of the request (method, path, headers, body)
  /estado/<n>     status n
  /grande/<n>     200 with n bytes
  /lento/<ms>     200 after a pause of ms milliseconds
  /redirigir      302 to /eco (a client must not follow it by itself)
  /mudo           never answers
"""
import http.server
import json
import os
import ssl
import subprocess
import sys
import tempfile
import threading
import time


class Manejador(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _responder(self, estado, cuerpo=b"", cabeceras=()):
        self.send_response(estado)
        for nombre, valor in cabeceras:
            self.send_header(nombre, valor)
        self.send_header("Content-Length", str(len(cuerpo)))
        self.end_headers()
        if cuerpo and self.command != "HEAD":
            self.wfile.write(cuerpo)

    def _atender(self):
        largo = int(self.headers.get("Content-Length") or 0)
        cuerpo = self.rfile.read(largo) if largo else b""
        partes = self.path.split("/")
        if self.path == "/eco":
            eco = {
                "metodo": self.command,
                "ruta": self.path,
                "cabeceras": [[k, v] for k, v in self.headers.items()],
                "cuerpoHex": cuerpo.hex(),
            }
            self._responder(200, json.dumps(eco).encode(), [("Content-Type", "application/json")])
        elif len(partes) == 3 and partes[1] == "estado":
            self._responder(int(partes[2]), ("estado %s" % partes[2]).encode())
        elif len(partes) == 3 and partes[1] == "grande":
            self._responder(200, b"x" * int(partes[2]))
        elif len(partes) == 3 and partes[1] == "lento":
            time.sleep(int(partes[2]) / 1000.0)
            self._responder(200, b"tarde")
        elif self.path == "/redirigir":
            self._responder(302, b"", [("Location", "/eco")])
        elif self.path == "/mudo":
            time.sleep(3600)
        else:
            self._responder(404, b"no existe")

    do_GET = do_POST = do_PUT = do_DELETE = _atender


class Servidor(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main():
    directorio = tempfile.mkdtemp(prefix="http_peer_")
    cert = os.path.join(directorio, "cert.pem")
    clave = os.path.join(directorio, "clave.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=localhost",
         "-keyout", clave, "-out", cert],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    plano = Servidor(("127.0.0.1", 0), Manejador)
    seguro = Servidor(("127.0.0.1", 0), Manejador)
    contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    contexto.load_cert_chain(cert, clave)
    seguro.socket = contexto.wrap_socket(seguro.socket, server_side=True)
    for s in (plano, seguro):
        threading.Thread(target=s.serve_forever, daemon=True).start()
    print("http %d" % plano.server_address[1])
    print("https %d" % seguro.server_address[1], flush=True)
    if len(sys.argv) > 1:  # also leave the ports in a file, for tests that cannot read our output
        with open(sys.argv[1] + ".tmp", "w") as f:
            f.write("%d %d\n" % (plano.server_address[1], seguro.server_address[1]))
        os.replace(sys.argv[1] + ".tmp", sys.argv[1])
    threading.Event().wait()


if __name__ == "__main__":
    main()
