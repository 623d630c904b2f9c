#!/usr/bin/env python3
"""snmpd's pass_persist program that answers from a printer's recording.

    grabacion_snmp.py ACTUAL SUBARBOL

ACTUAL names a file that holds the path of the recording to serve (lines "OID|type|value", one
object each; type 4x is an octet string written in hexadecimal); a test writes it, and the
recording is read again whenever the file changes. Only objects under SUBARBOL, the subtree
snmpd registered this program for, are served. NULL values (type 5) have no pass_persist
form and are left out; a malformed number counts as its leading digits.
"""
import os
import re
import sys
from bisect import bisect_right

TIPOS = {"2": "integer", "64": "ipaddress", "65": "counter", "66": "gauge", "67": "timeticks",
         "70": "counter64", "6": "objectid"}


def arcos(oid):
    return tuple(int(a) for a in oid.strip(".").split(".") if a)


class Grabacion:
    def __init__(self, actual, subarbol):
        self.actual = actual
        self.subarbol = arcos(subarbol)
        self.firma = None
        self.claves = []
        self.valores = []

    def vigente(self):
        try:
            st = os.stat(self.actual)
            firma = (st.st_ino, st.st_mtime_ns, st.st_size)
        except OSError:
            firma = None
        if firma == self.firma:
            return
        self.firma = firma
        objetos = {}
        try:
            with open(self.actual, encoding="utf-8") as f:
                ruta = f.read().strip()
            with open(ruta, "rb") as f:
                lineas = f.read().split(b"\n")
        except OSError:
            lineas = []
        for linea in lineas:
            partes = linea.rstrip(b"\r").split(b"|", 2)
            if len(partes) != 3:
                continue
            oid, tipo, valor = (p.decode("latin-1") for p in partes)
            try:
                clave = arcos(oid)
            except ValueError:
                continue
            if clave[:len(self.subarbol)] != self.subarbol:
                continue
            respuesta = self.traducir(tipo, partes[2])
            if respuesta is not None:
                objetos[clave] = ("." + ".".join(map(str, clave)), respuesta)
        self.claves = sorted(objetos)
        self.valores = [objetos[c] for c in self.claves]

    @staticmethod
    def traducir(tipo, crudo):
        if tipo in ("4", "4x"):
            datos = bytes.fromhex(crudo.decode("ascii")) if tipo == "4x" else crudo
            return ("octet", " ".join("%02x" % b for b in datos) if datos else "")
        if tipo in TIPOS:
            texto = crudo.decode("latin-1").strip()
            if tipo != "6" and tipo != "64":
                m = re.match(r"-?\d+", texto)
                texto = m.group(0) if m else "0"
            return (TIPOS[tipo], texto)
        return None  # NULL and anything pass_persist cannot say

    def get(self, oid):
        i = bisect_right(self.claves, oid) - 1
        return self.valores[i] if i >= 0 and self.claves[i] == oid else None

    def getnext(self, oid):
        i = bisect_right(self.claves, oid)
        return self.valores[i] if i < len(self.claves) else None


def main():
    grabacion = Grabacion(sys.argv[1], sys.argv[2])
    entrada = sys.stdin
    salida = sys.stdout
    while True:
        orden = entrada.readline()
        if not orden:
            return
        orden = orden.strip()
        if orden == "PING":
            salida.write("PONG\n")
        elif orden in ("get", "getnext"):
            oid = arcos(entrada.readline())
            grabacion.vigente()
            r = grabacion.get(oid) if orden == "get" else grabacion.getnext(oid)
            if r is None:
                salida.write("NONE\n")
            else:
                nombre, (tipo, valor) = r
                salida.write("%s\n%s\n%s\n" % (nombre, tipo, valor))
        elif orden == "set":
            entrada.readline()
            entrada.readline()
            salida.write("not-writable\n")
        salida.flush()


if __name__ == "__main__":
    main()
