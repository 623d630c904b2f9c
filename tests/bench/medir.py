"""Runs each command several times, alternately, and prints the median and the minimum wall
time and the median peak resident memory (of the process and the children it waited for) of
each, and their ratios. On a busy machine the minimum is the steadier time.
Usage: medir.py ROUNDS NAME=COMMAND NAME=COMMAND"""
import os
import shlex
import statistics
import subprocess
import sys
import time


def correr(orden):
    inicio = time.perf_counter()
    proceso = subprocess.Popen(shlex.split(orden), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, estado, uso = os.wait4(proceso.pid, 0)
    proceso.returncode = os.waitstatus_to_exitcode(estado)
    if proceso.returncode != 0:
        sys.exit(f"{orden}: salió con {proceso.returncode}")
    return time.perf_counter() - inicio, uso.ru_maxrss  # seconds, KiB


def main():
    rondas = int(sys.argv[1])
    programas = [a.split("=", 1) for a in sys.argv[2:]]
    medidas = {nombre: [] for nombre, _ in programas}
    for nombre, orden in programas:  # warm-up: page cache, Wine's first start in the prefix
        correr(orden)
    for ronda in range(rondas):
        orden_ronda = programas if ronda % 2 == 0 else list(reversed(programas))
        for nombre, orden in orden_ronda:
            medidas[nombre].append(correr(orden))
    print(f"{rondas} rondas (carga media del equipo: {os.getloadavg()[0]:.2f}):")
    resumen = {}
    for nombre, _ in programas:
        t = statistics.median(m[0] for m in medidas[nombre])
        tmin = min(m[0] for m in medidas[nombre])
        r = statistics.median(m[1] for m in medidas[nombre])
        resumen[nombre] = (t, tmin, r)
        todos = " ".join(f"{m[0]:.3f}" for m in medidas[nombre])
        print(f"  {nombre:8s} tiempo mediano {t:.3f} s, mínimo {tmin:.3f} s, memoria máxima {r / 1024:.1f} MiB"
              f"   (tiempos: {todos})")
    (a, (ta, tmina, ra)), (b, (tb, tminb, rb)) = list(resumen.items())[:2]
    print(f"  {a}/{b}: tiempo mediano {ta / tb:.3f}, mínimo {tmina / tminb:.3f}, memoria {ra / rb:.3f}")


if __name__ == "__main__":
    main()
