#!/usr/bin/env python3
"""The agent's MSI package as msiexec reads it, from its tables (msitools' msiinfo): how its
custom actions run and when, what an upgrade removes, what stays out of the log, and what
Programs and Features shows. This is where the upgrade's decision shows: Wine's msiexec removes
an older version without setting UPGRADINGPRODUCTCODE, so the removal's condition cannot be
seen at work there (tests/windows/paquete_msi_test.cpp runs it with the property given).

Usage: paquete_msi.py PACKAGE OLDER_PACKAGE VERSION"""
import os
import subprocess
import sys
import tempfile

paquete, anterior = (os.path.abspath(a) for a in sys.argv[1:3])
version = sys.argv[3]
fallos = []


def falla(texto):
    fallos.append(texto)


# msiinfo writes a table's binary columns as files in the folder it runs in.
carpeta = tempfile.TemporaryDirectory(prefix="corvialtex-paquete-msi.")


def tabla(msi, nombre):
    """The rows of a table as dictionaries, by the column names of its first line."""
    texto = subprocess.run(["msiinfo", "export", msi, nombre], check=True, capture_output=True,
                           cwd=carpeta.name).stdout
    lineas = texto.decode("utf-8").split("\r\n") if b"\r\n" in texto else texto.decode("utf-8").split("\n")
    columnas = lineas[0].split("\t")
    return [dict(zip(columnas, l.split("\t"))) for l in lineas[3:] if l]


def propiedades(msi):
    return {f["Property"]: f["Value"] for f in tabla(msi, "Property")}


def suminfo(msi):
    texto = subprocess.run(["msiinfo", "suminfo", msi], check=True, capture_output=True, text=True).stdout
    return dict(l.split(": ", 1) for l in texto.splitlines() if ": " in l)


props = propiedades(paquete)
props_anterior = propiedades(anterior)

# Programs and Features: one entry, named and versioned, that cannot be modified.
for clave, valor in {
    "ProductName": "Corvialtex - Agente de monitoreo",
    "Manufacturer": "Corvialtex",
    "ProductVersion": version,
    "ALLUSERS": "1",
    "ARPNOMODIFY": "1",
}.items():
    if props.get(clave) != valor:
        falla(f"property {clave} is {props.get(clave)!r}, not {valor!r}")

# The code, and the action data that carries it, never reach the log; the properties given on
# the command line reach the actions that run as the system.
ocultas = props.get("MsiHiddenProperties", "").split(";")
for p in ("CODIGO", "InstalarAgente"):
    if p not in ocultas:
        falla(f"MsiHiddenProperties does not hide {p}: {ocultas}")
seguras = props.get("SecureCustomProperties", "").split(";")
for p in ("CODIGO", "SERVIDOR", "SOPORTE", "WIX_UPGRADE_DETECTED", "WIX_DOWNGRADE_DETECTED"):
    if p not in seguras:
        falla(f"SecureCustomProperties lacks {p}: {seguras}")

# Upgrades: one upgrade code for every version, a product code of each version's own.
if props["UpgradeCode"] != props_anterior.get("UpgradeCode"):
    falla("the older package has another upgrade code")
if props["ProductCode"] == props_anterior.get("ProductCode"):
    falla("the older package has the same product code")
if suminfo(paquete).get("Revision number (UUID)") == suminfo(anterior).get("Revision number (UUID)"):
    falla("the older package has the same package code")

# Older versions are found and removed; a newer one is only detected, and stops this one.
ONLY_DETECT = 2
filas = {f["ActionProperty"]: f for f in tabla(paquete, "Upgrade")}
mayor = filas.get("WIX_UPGRADE_DETECTED")
menor = filas.get("WIX_DOWNGRADE_DETECTED")
if not mayor or mayor["UpgradeCode"] != props["UpgradeCode"] or mayor["VersionMax"] != version \
        or mayor["VersionMin"] or int(mayor["Attributes"]) & ONLY_DETECT:
    falla(f"older versions are not removed: {mayor}")
if not menor or menor["UpgradeCode"] != props["UpgradeCode"] or menor["VersionMin"] != version \
        or menor["VersionMax"] or not int(menor["Attributes"]) & ONLY_DETECT:
    falla(f"a newer version is not only detected: {menor}")
condiciones = {f["Condition"]: f["Description"] for f in tabla(paquete, "LaunchCondition")}
if "versión más nueva" not in condiciones.get("NOT WIX_DOWNGRADE_DETECTED", ""):
    falla(f"no Spanish message stops a downgrade: {condiciones}")

# The custom actions: a DLL in the Binary table; the ones that change the PC run in the
# installation's script as the system, one only on rollback.
DLL, ROLLBACK, EN_SCRIPT, SIN_SUPLANTAR, OCULTA = 1, 256, 1024, 2048, 8192
binarios = {f["Name"] for f in tabla(paquete, "Binary")}
acciones = {f["Action"]: f for f in tabla(paquete, "CustomAction")}
for accion, bits, sin in (
    ("PrepararAgente", DLL, EN_SCRIPT | ROLLBACK),
    ("InstalarAgente", DLL | EN_SCRIPT | SIN_SUPLANTAR | OCULTA, ROLLBACK),
    ("DeshacerAgente", DLL | EN_SCRIPT | ROLLBACK | SIN_SUPLANTAR, 0),
    ("QuitarAgente", DLL | EN_SCRIPT | SIN_SUPLANTAR, ROLLBACK),
    ("OlvidarCodigo", DLL, EN_SCRIPT | ROLLBACK),
):
    f = acciones.get(accion)
    if not f:
        falla(f"no custom action {accion}")
        continue
    tipo = int(f["Type"])
    if tipo & 0x3F != bits & 0x3F or tipo & bits != bits or tipo & sin:
        falla(f"{accion} has type {tipo}, wants the bits {bits} and none of {sin}")
    if f["Source"] not in binarios or f["Target"] != accion:
        falla(f"{accion} does not call {accion} of a DLL in the Binary table: {f}")

# When they run: the data are handed over before the script starts; the rollback action is in
# the script before the installation's own, after the files, and only when the agent was not
# there before; the removal's runs before the service is stopped and the files go, never in
# an upgrade's removal of the older version.
secuencia = {f["Action"]: f for f in tabla(paquete, "InstallExecuteSequence")}


def orden(accion):
    return int(secuencia[accion]["Sequence"]) if accion in secuencia else -1


for accion, condicion in (
    ("PrepararAgente", ""),
    ("DeshacerAgente", "NOT REMOVE AND NOT AgentePrevio"),
    ("InstalarAgente", "NOT REMOVE"),
    ("OlvidarCodigo", ""),
    ("QuitarAgente", 'REMOVE="ALL" AND NOT UPGRADINGPRODUCTCODE'),
):
    if accion not in secuencia:
        falla(f"{accion} is not in InstallExecuteSequence")
    elif secuencia[accion]["Condition"] != condicion:
        falla(f"{accion} runs on {secuencia[accion]['Condition']!r}, not {condicion!r}")
for antes, despues in (
    ("InstallValidate", "RemoveExistingProducts"),
    ("RemoveExistingProducts", "PrepararAgente"),
    ("CostFinalize", "PrepararAgente"),
    ("PrepararAgente", "InstallInitialize"),
    ("InstallFiles", "DeshacerAgente"),
    ("DeshacerAgente", "InstalarAgente"),
    ("InstalarAgente", "OlvidarCodigo"),
    ("OlvidarCodigo", "InstallFinalize"),
    ("InstallInitialize", "QuitarAgente"),
    ("QuitarAgente", "StopServices"),
    ("QuitarAgente", "RemoveFiles"),
    ("RemoveExistingProducts", "InstallInitialize"),
):
    if not 0 <= orden(antes) < orden(despues):
        falla(f"{antes} ({orden(antes)}) does not run before {despues} ({orden(despues)})")

# The agent where it installs itself, 64-bit; its service stopped before its file is replaced
# or removed, never deleted by msiexec (the agent removes it).
directorios = {f["Directory"]: f for f in tabla(paquete, "Directory")}
archivos = [f for f in tabla(paquete, "File") if f["FileName"] == "corvialtex-agent.exe"]
componentes = {f["Component"]: f for f in tabla(paquete, "Component")}
if len(archivos) != 1 or len(tabla(paquete, "File")) != 1:
    falla(f"the package does not hold corvialtex-agent.exe alone: {tabla(paquete, 'File')}")
else:
    componente = componentes[archivos[0]["Component_"]]
    padre = directorios[componente["Directory_"]]["Directory_Parent"]
    abuelo = directorios[padre]["Directory_Parent"]
    if (directorios[componente["Directory_"]]["DefaultDir"], directorios[padre]["DefaultDir"], abuelo) != \
            ("Agent", "Corvialtex", "ProgramFiles64Folder"):
        falla("corvialtex-agent.exe is not installed in ProgramFiles64Folder\\Corvialtex\\Agent")
    if not int(componente["Attributes"]) & 256:
        falla("the agent's component is not 64-bit")
STOP_INSTALL, STOP_UNINSTALL, DELETE = 2, 32, 8 | 128
servicios = [f for f in tabla(paquete, "ServiceControl") if f["Name"] == "CorvialtexAgent"]
if len(servicios) != 1 or int(servicios[0]["Event"]) & (STOP_INSTALL | STOP_UNINSTALL) != STOP_INSTALL | STOP_UNINSTALL \
        or int(servicios[0]["Event"]) & DELETE:
    falla(f"the agent's service is not stopped, or is deleted, by msiexec: {servicios}")

# The same bytes in every build: no build time in the summary information.
info = suminfo(paquete)
if info.get("Template") != "x64;3082":
    falla(f"the package is not for x64 in Spanish: {info.get('Template')}")
if info.get("Created") != info.get("Last saved") or "Jan  1 00:00:00" not in info.get("Created", ""):
    falla(f"the summary's times are not the fixed ones: {info.get('Created')}, {info.get('Last saved')}")

for f in fallos:
    print("FALLA:", f)
if not fallos:
    print(f"paquete_msi: {paquete}: upgrades, custom actions, their sequence, hidden properties and the entry as expected")
sys.exit(1 if fallos else 0)
