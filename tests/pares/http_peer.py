#!/usr/bin/env python3
"""A small HTTP and HTTPS peer on 127.0.0.1 for the HTTP platform tests.

Prints "http <port>" and "https <port>" on standard output once both listen, then serves
until it is killed; the ports also go to the file named by the first argument, if any.
Paths:
  /eco            200 with a JSON description of the request (method, path, headers, body)
  /estado/<n>     status n
  /grande/<n>     200 with n bytes
  /sinlargo/<n>   200 with n bytes, chunked: no length announced
  /saltos/<k>/... k redirects (302), one after the other, then what the path after them gives
  /lento/<ms>     200 after a pause of ms milliseconds
  /redirigir      302 to /eco (a client must not follow it by itself)
  /mudo           never answers
  /archivo/<nombre>               200 with that file of the files' folder (the second argument)
  /archivo-sinlargo/<nombre>      the same, chunked: no length announced
  /archivo-lento/<ms>/<nombre>    the same with its length, a pause of ms milliseconds
                                  before each 64 KiB piece
  CONNECT h:p     a tunnel to h:p, as a proxy makes one for HTTPS
Answers cut short: the status and headers arrive whole, the body does not. Anything may follow
the path's fixed part, so that a client can take it as its base URL.
  /corto/<s>/<n>/...     status s promising n+100 bytes (Content-Length); n come, then the
                         connection closes
  /troceado/<s>/<n>/...  status s, chunked: a whole chunk of n/2 bytes, then a chunk that
                         promises 100 more bytes than the n-n/2 that come; then it closes
  /goteo/<n>/...         200 promising n+100 bytes; n come, then silence
  /ipp/...               a Get-Printer-Attributes answer (POST) cut inside its last attribute
"""
import http.server
import json
import os
import select
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time


def atributo_ipp(tag, nombre, valor):
    return struct.pack(">BH", tag, len(nombre)) + nombre + struct.pack(">H", len(valor)) + valor


def respuesta_ipp_cortada():
    """The bytes sent and the length promised of an IPP answer cut inside its last attribute."""
    atributos = b"".join([
        b"\x04",  # printer-attributes-tag
        atributo_ipp(0x41, b"printer-make-and-model", b"Cortada 1"),
        atributo_ipp(0x44, b"printer-state-reasons", b"toner-low-warning"),
        atributo_ipp(0x42, b"marker-names", b"Negro"),
        atributo_ipp(0x21, b"marker-levels", struct.pack(">i", 7)),
        atributo_ipp(0x21, b"printer-impressions-completed", struct.pack(">i", 4321)),
    ])
    ultimo = atributo_ipp(0x41, b"printer-info", b"nunca llega entera")
    entera = b"\x02\x00\x00\x00\x00\x00\x00\x01" + atributos + ultimo + b"\x03"
    enviada = len(entera) - len(ultimo) // 2 - 1
    return entera[:enviada], len(entera)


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

    def _cortar(self, estado, cuerpo, prometido, cabeceras=()):
        """Sends the head promising prometido bytes and cuerpo, then closes the connection."""
        self.send_response(estado)
        for nombre, valor in cabeceras:
            self.send_header(nombre, valor)
        self.send_header("Content-Length", str(prometido))
        self.end_headers()
        self.wfile.write(cuerpo)
        self.close_connection = True

    def _trocear(self, estado, n):
        self.send_response(estado)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        mitad = n // 2
        self.wfile.write(b"%x\r\n" % mitad + b"x" * mitad + b"\r\n")
        self.wfile.write(b"%x\r\n" % (n - mitad + 100) + b"x" * (n - mitad))
        self.close_connection = True

    def _archivo(self, modo, nombre, pausa_ms):
        """Serves a file of the files' folder: only plain names, nothing above the folder."""
        ruta = os.path.join(ARCHIVOS, nombre) if ARCHIVOS and nombre not in ("", ".", "..") else None
        if ruta is None or not os.path.isfile(ruta):
            self._responder(404, b"no existe")
            return
        with open(ruta, "rb") as f:
            datos = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if modo == "archivo-sinlargo":
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(datos)))
        self.end_headers()
        for i in range(0, len(datos), 65536):
            trozo = datos[i:i + 65536]
            time.sleep(pausa_ms / 1000.0)
            self.wfile.write(b"%x\r\n%s\r\n" % (len(trozo), trozo) if modo == "archivo-sinlargo" else trozo)
        if modo == "archivo-sinlargo":
            self.wfile.write(b"0\r\n\r\n")

    def _atender(self):
        # A server takes a target in absolute form too: Wine's WinHTTP sends it so through a
        # proxy's tunnel.
        if self.path.startswith(("http://", "https://")):
            partes = self.path.split("/", 3)
            self.path = "/" + (partes[3] if len(partes) > 3 else "")
        largo = int(self.headers.get("Content-Length") or 0)
        cuerpo = self.rfile.read(largo) if largo else b""
        partes = self.path.split("/")
        if len(partes) >= 4 and partes[1] == "saltos":
            k = int(partes[2])
            if k > 0:
                self._responder(302, b"", [("Location", "/saltos/%d/%s" % (k - 1, "/".join(partes[3:])))])
                return
            self.path = "/" + "/".join(partes[3:])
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
        elif len(partes) == 3 and partes[1] == "sinlargo":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            quedan = int(partes[2])
            while quedan > 0:
                trozo = min(quedan, 65536)
                self.wfile.write(b"%x\r\n" % trozo + b"x" * trozo + b"\r\n")
                quedan -= trozo
            self.wfile.write(b"0\r\n\r\n")
        elif len(partes) == 3 and partes[1] == "lento":
            time.sleep(int(partes[2]) / 1000.0)
            self._responder(200, b"tarde")
        elif len(partes) >= 4 and partes[1] == "corto":
            self._cortar(int(partes[2]), b"x" * int(partes[3]), int(partes[3]) + 100)
        elif len(partes) >= 4 and partes[1] == "troceado":
            self._trocear(int(partes[2]), int(partes[3]))
        elif len(partes) >= 3 and partes[1] == "goteo":
            n = int(partes[2])
            self._cortar(200, b"x" * n, n + 100)
            time.sleep(3600)
        elif len(partes) in (3, 4) and partes[1] in ("archivo", "archivo-sinlargo", "archivo-lento"):
            self._archivo(partes[1], partes[-1], int(partes[2]) if len(partes) == 4 else 0)
        elif partes[1] == "ipp" and self.command == "POST" and cuerpo[2:4] == b"\x00\x0b":
            enviada, prometido = respuesta_ipp_cortada()
            self._cortar(200, enviada, prometido, [("Content-Type", "application/ipp")])
        elif self.path == "/redirigir":
            self._responder(302, b"", [("Location", "/eco")])
        elif self.path == "/mudo":
            time.sleep(3600)
        else:
            self._responder(404, b"no existe")

    do_GET = do_POST = do_PUT = do_DELETE = _atender

    def do_CONNECT(self):
        host, _, puerto = self.path.rpartition(":")
        try:
            destino = socket.create_connection((host, int(puerto)), timeout=10)
        except (OSError, ValueError):
            self._responder(502)
            return
        self.send_response(200, "Connection established")
        self.end_headers()
        self.close_connection = True
        with destino:
            lados = [self.connection, destino]
            while True:
                listos, _, _ = select.select(lados, [], [], 30)
                if not listos:
                    return
                for lado in listos:
                    datos = lado.recv(65536)
                    if not datos:
                        return
                    (destino if lado is self.connection else self.connection).sendall(datos)


class Servidor(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that hangs up early (it stopped reading at its cap, or gave up) is no fault.
        if not isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError)):
            super().handle_error(request, client_address)


# The folder whose files /archivo/... serve: the second argument, when given.
ARCHIVOS = None


def main():
    global ARCHIVOS
    if len(sys.argv) > 2 and sys.argv[2]:
        ARCHIVOS = sys.argv[2]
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
