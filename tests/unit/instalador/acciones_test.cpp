/*
 * Checks the steps that take an installer's four values to a run of the agent and back to a
 * message for the log. The values are encoded to one string and decoded again, validated, and
 * turned into the arguments of a child process. What the child leaves behind, a result file or
 * only its error output and exit code, is then read into a success message or an error. The cases
 * are tables of inputs and exact expected texts, and no process is started, so a change of wording
 * or argument order shows up here.
 */
#include "instalador/acciones.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plataforma/linea_comandos.h"

namespace instalador {
namespace {

const std::string kAgente = R"(C:\Program Files\Corvialtex\Agent\corvialtex-agent.exe)";
const std::string kResultado = R"(C:\Windows\Temp\corvialtex-msi-7-0\resultado.txt)";

// Fills the fields in their declared order, with the agent's path fixed, so the tables vary only
// the other three values.
Datos datosCon(std::string codigo, std::string servidor, std::string soporte) {
  return {kAgente, std::move(codigo), std::move(servidor), std::move(soporte)};
}

// Each value is written after its length and a colon, so the reader counts instead of searching
// for a separator. That is why a value such as "3:abc", which looks like an encoded field, comes
// back unchanged.
TEST(AccionesInstaladorTest, DataSurviveWhateverTheyHold) {
  // The value with a null inside is built with an explicit length of 8; from the bare literal the
  // string would end at "con" and the case would test nothing.
  for (const Datos& d : std::vector<Datos>{
           {kAgente, "DEV-1234", "https://api.ejemplo.com/api", "SI"},
           {kAgente, "", "", ""},
           // Separators, digits and the encoding's own colon inside the values.
           {"C:\\a:b\\12:x.exe", "3:abc", "https://h:8443/a;b|c", "no"},
           {"", "", "", ""},
           {"ñandú \"x\"", "\r\n\t", std::string("con\0nulo", 8), ":::"},
       }) {
    auto [vuelta, err] = DecodificarDatos(CodificarDatos(d));
    ASSERT_FALSE(err) << err.Mensaje();
    EXPECT_EQ(vuelta.agente, d.agente);
    EXPECT_EQ(vuelta.codigo, d.codigo);
    EXPECT_EQ(vuelta.servidor, d.servidor);
    EXPECT_EQ(vuelta.soporte, d.soporte);
  }
}

TEST(AccionesInstaladorTest, DamagedDataAreRefused) {
  // With the server and support empty, the encoded text ends in "0:". Dropping its last character
  // therefore removes the colon that closes the last length.
  const std::string bueno = CodificarDatos(datosCon("DEV-1234", "", ""));
  // The decoder wants exactly four fields and nothing after them. A length that is negative, not a
  // number or absent is refused, and so is "0:0:0:", which holds only three fields.
  for (const std::string& texto : std::vector<std::string>{
           "",
           bueno.substr(0, bueno.size() - 1),  // the last value cut short
           bueno + "0:",                       // a fifth value
           "99:abc0:0:0:",                     // a length past the end
           "-1:a0:0:0:",
           "x:0:0:0:",
           ":0:0:0:",
           "0:0:0:",
       }) {
    EXPECT_TRUE(DecodificarDatos(texto).error) << texto;
  }
}

TEST(AccionesInstaladorTest, ValidatesEveryPropertyBeforeAnythingRuns) {
  struct Caso {
    std::string codigo;
    std::string servidor;
    std::string soporte;
    std::string falla;  // the property the error names; empty: valid
  };
  // Empty values are valid in each of the three properties, and SI or NO is accepted in any letter
  // case. The code with a null needs its explicit length of 4, or it would shrink to a valid
  // "DEV". 65 letters are already too many for a code.
  for (const Caso& c : std::vector<Caso>{
           {"DEV-1234", "", "", ""},
           {"dev-1234", "https://api.ejemplo.com/api", "SI", ""},
           {"ABC123", "http://127.0.0.1:8080/api", "no", ""},
           {"", "", "", ""},  // install or update only
           {"X", "HTTPS://Api.Ejemplo.com", "Si", ""},
           {"", "", "nO", ""},
           // The code: what an enrollment code is made of, nothing else.
           {"DEV\"1234", "", "", "CODIGO"},
           {"DEV-1234\\\"", "", "", "CODIGO"},  // a backslash before a quote
           {"DEV 1234", "", "", "CODIGO"},
           {" DEV-1234", "", "", "CODIGO"},
           {"DEV-1234\t", "", "", "CODIGO"},
           {"DEV-1234\r\n--servidor", "", "", "CODIGO"},
           {"--servidor=x", "", "", "CODIGO"},  // not even an option's equals sign
           {"DEV_1234", "", "", "CODIGO"},
           {"CÓDIGO", "", "", "CODIGO"},
           {std::string("DEV\0", 4), "", "", "CODIGO"},
           {std::string(65, 'A'), "", "", "CODIGO"},
           // The server: an http(s) address with nothing that bends a command line or a log.
           {"DEV-1234", "https://api.ejemplo.com/a\"b", "", "SERVIDOR"},
           {"DEV-1234", "https://api.ejemplo.com/a\\\"b", "", "SERVIDOR"},
           {"DEV-1234", "https://api.ejemplo.com/a'b", "", "SERVIDOR"},
           {"DEV-1234", "https://api.ejemplo.com/ a", "", "SERVIDOR"},
           {"DEV-1234", "https://api.ejemplo.com/\ta", "", "SERVIDOR"},
           {"DEV-1234", "https://api.ejemplo.com/\x7f", "", "SERVIDOR"},
           {"DEV-1234", "https://api.ejemplo.com/\r\nINFO falso", "", "SERVIDOR"},
           {"DEV-1234", "https://api.ejemplo.com/\xC2\xA0", "", "SERVIDOR"},  // no-break space
           {"DEV-1234", "https://api.ejemplo.com/\xC2\x85", "", "SERVIDOR"},  // C1 next line
           {"DEV-1234", "https://api.ejemplo.com/\xFF", "", "SERVIDOR"},      // not UTF-8
           {"DEV-1234", "ftp://api.ejemplo.com", "", "SERVIDOR"},
           {"DEV-1234", "api.ejemplo.com", "", "SERVIDOR"},
           {"DEV-1234", "https://", "", "SERVIDOR"},
           {"DEV-1234", "https:///api", "", "SERVIDOR"},
           {"DEV-1234", " https://api.ejemplo.com", "", "SERVIDOR"},
           // Remote support: what the customer decided, or nothing.
           {"DEV-1234", "", "TAL VEZ", "SOPORTE"},
           {"DEV-1234", "", "sí", "SOPORTE"},
           {"DEV-1234", "", "S", "SOPORTE"},
           {"DEV-1234", "", "SI ", "SOPORTE"},
           {"DEV-1234", "", "true", "SOPORTE"},
       }) {
    const base::Error err = Validar(datosCon(c.codigo, c.servidor, c.soporte));
    if (c.falla.empty()) {
      EXPECT_FALSE(err) << c.codigo << " | " << c.servidor << " | " << c.soporte << ": " << err.Mensaje();
      continue;
    }
    // An assertion that ends the test, since the message checks below mean nothing without an
    // error.
    ASSERT_TRUE(err) << c.codigo << " | " << c.servidor << " | " << c.soporte;
    // The blank after the name makes the property the whole first word of the message, not just
    // the start of a longer one.
    EXPECT_TRUE(err.Mensaje().starts_with(c.falla + " ")) << err.Mensaje();
    // The message is for the log: it never quotes what was given.
    if (!c.codigo.empty()) EXPECT_EQ(err.Mensaje().find(c.codigo), std::string::npos) << err.Mensaje();
    if (c.servidor.size() > 8) EXPECT_EQ(err.Mensaje().find(c.servidor), std::string::npos) << err.Mensaje();
  }
  EXPECT_TRUE(Validar(Datos{}));  // nowhere to run the agent from
}

// The code decides the command: with one the agent enrolls, without one it updates. The result
// path goes last in both, and the optional switches appear only when their value is not empty.
TEST(AccionesInstaladorTest, RunsEnrollWithTheCodeElseTheUpdate) {
  struct Caso {
    Datos datos;
    std::string linea;  // the command line the child is started with
  };
  const std::string exe = "\"" + kAgente + "\"";
  // The support answer is passed in lower case, so "SI" becomes "si" and "No" becomes "no", while
  // the code keeps the letters it was given. The ? and & of an address do not cause it to be
  // quoted.
  for (const Caso& c : std::vector<Caso>{
           {datosCon("", "", ""), exe + " actualizar --resultado " + kResultado},
           // SERVIDOR and SOPORTE only go with a code: "actualizar" takes neither.
           {datosCon("", "https://api.ejemplo.com", "SI"), exe + " actualizar --resultado " + kResultado},
           {datosCon("DEV-1234", "", ""), exe + " enroll --codigo DEV-1234 --resultado " + kResultado},
           {datosCon("dev-1234", "http://127.0.0.1:8080/api", "SI"),
            exe + " enroll --codigo dev-1234 --servidor http://127.0.0.1:8080/api --soporte-remoto si --resultado " +
                kResultado},
           {datosCon("DEV-1234", "https://api.ejemplo.com/a?b=c&d=e", "No"),
            exe +
                " enroll --codigo DEV-1234 --servidor https://api.ejemplo.com/a?b=c&d=e --soporte-remoto no "
                "--resultado " +
                kResultado},
       }) {
    // The arguments are compared after joining, so this also proves that each value reaches the
    // child as one argument.
    EXPECT_EQ(plataforma::LineaDeComandos(c.datos.agente, ArgumentosInstalar(c.datos, kResultado)), c.linea);
  }
  // A result path with blanks stays one argument.
  const std::vector<std::string> args =
      ArgumentosInstalar(datosCon("", "", ""), R"(C:\Users\Ana María\AppData\Local\Temp\r.txt)");
  EXPECT_EQ(plataforma::LineaDeComandos(kAgente, args),
            exe + R"( actualizar --resultado "C:\Users\Ana María\AppData\Local\Temp\r.txt")");
  // Removal takes no values from the installer: its two arguments are fixed.
  EXPECT_EQ(plataforma::LineaDeComandos(kAgente, ArgumentosQuitar()), exe + " uninstall --conservar-archivos");
}

// The first line is the verdict, OK or ERROR, and the second is the message; later lines are left
// out. The byte order mark is optional and lines may end in CRLF or LF.
TEST(AccionesInstaladorTest, ReadsTheResultFileAsTheAgentWritesIt) {
  struct Caso {
    std::string contenido;
    bool exito;
    std::string mensaje;  // for the log, or the error's
  };
  const std::string bom = "\xEF\xBB\xBF";
  // The verdict is compared exactly, so "ok" counts as no result, as do an empty file, a lone byte
  // order mark and a mark cut to two bytes. An ERROR without a message has its own text, which
  // says that the agent failed but gave no reason.
  for (const Caso& c : std::vector<Caso>{
           {bom + "OK\r\nEl equipo quedó vinculado con Taller Sur.", true, "El equipo quedó vinculado con Taller Sur."},
           {"OK\nAgente actualizado a la versión 0.7.0 y corriendo.\n", true,
            "Agente actualizado a la versión 0.7.0 y corriendo."},
           {bom + "OK", true, ""},
           {bom + "OK\r\n", true, ""},
           {bom + "OK\r\nVinculado.\r\nSoporte remoto: activado.", true, "Vinculado."},
           {bom + "ERROR\r\nEl servidor rechazó el código", false, "El servidor rechazó el código"},
           {"ERROR\nEl servicio no arrancó\n", false, "El servicio no arrancó"},
           // A control character from the agent's message cannot start a line of the log.
           {bom + "ERROR\r\nUno\x1b[2Jdos", false, "Uno [2Jdos"},
           {bom + "ERROR", false, "El agente falló (código 1) sin decir por qué."},
           {bom + "ERROR\r\n", false, "El agente falló (código 1) sin decir por qué."},
           {"", false, "El agente terminó con el código 1 sin dejar su resultado."},
           {bom, false, "El agente terminó con el código 1 sin dejar su resultado."},
           {bom + "ok\r\nx", false, "El agente terminó con el código 1 sin dejar su resultado."},
           {"\xEF\xBB"
            "OK\r\nx",
            false, "El agente terminó con el código 1 sin dejar su resultado."},
       }) {
    // The exit code 1 is only used for wording. A file that says OK is a success even though the
    // same code is passed.
    auto [mensaje, err] = LeerResultado(c.contenido, 1);
    if (c.exito) {
      EXPECT_FALSE(err) << c.contenido << ": " << err.Mensaje();
      EXPECT_EQ(mensaje, c.mensaje) << c.contenido;
    } else {
      ASSERT_TRUE(err) << c.contenido;
      EXPECT_EQ(err.Mensaje(), c.mensaje) << c.contenido;
    }
  }
}

// Takes the last line that is not blank, drops a leading "Error: ", raises the first letter and
// adds the exit code. From "aviso", an error line and an empty line, it is the error line that
// remains.
TEST(AccionesInstaladorTest, WithoutAResultFileTheAgentsLastErrorLineAndItsExitCode) {
  struct Caso {
    int codigo;
    std::string errores;
    std::string mensaje;
  };
  // An escape character at the start of the message leaves no blank behind, while the one in the
  // middle of a result file's message became a blank. Output made only of blank lines is treated
  // like no output, and a negative exit code is printed with its sign.
  for (const Caso& c : std::vector<Caso>{
           {1, "Error: el servicio no se detuvo; no se quitó nada: tiempo agotado\r\n",
            "El servicio no se detuvo; no se quitó nada: tiempo agotado (el agente terminó con el código 1)."},
           {1, "aviso\nError: este comando necesita una consola de administrador\n\n",
            "Este comando necesita una consola de administrador (el agente terminó con el código 1)."},
           {3, "algo salió mal", "Algo salió mal (el agente terminó con el código 3)."},
           {1, "Error: \x1b[31mrojo", "[31mrojo (el agente terminó con el código 1)."},
           {-1073741515, "", "El agente terminó con el código -1073741515 sin dejar su resultado."},
           {2, "\r\n \r\n", "El agente terminó con el código 2 sin dejar su resultado."},
       }) {
    EXPECT_EQ(ErrorSinResultado(c.codigo, c.errores).Mensaje(), c.mensaje) << c.errores;
  }
  EXPECT_EQ(ErrorTiempoAgotado().Mensaje(), "El agente no terminó en 10 minutos y se lo detuvo.");
}

}  // namespace
}  // namespace instalador
