// What every Registro must do, as the real registry does it: the fake of the host tests is
// held to the same cases as the Windows implementation under Wine. Each test binary
// includes this once and instantiates the suite with its implementation.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plataforma/registro.h"

namespace contratos {

using FabricaRegistro = std::function<std::unique_ptr<plataforma::Registro>()>;

// The parameter is a factory rather than a registry, so each test builds its own implementation in
// SetUp. Everything the tests write lies under kRaiz, which is deleted before and after each test:
// the cases that expect exact lists of subkeys depend on starting from an empty tree, even where
// the registry outlives the process and an earlier run was cut short.
class ContratoRegistro : public testing::TestWithParam<FabricaRegistro> {
 protected:
  // Deleted with everything below it, so it must stay a key that nothing but these tests uses.
  static constexpr const char* kRaiz = "SOFTWARE\\CorvialtexContrato";
  void SetUp() override {
    registro_ = GetParam()();
    // Usually there is nothing to delete here, so this already requires that a missing tree is no
    // error. A failure ends the test before its body runs.
    ASSERT_FALSE(registro_->BorrarArbol(kRaiz));
  }
  void TearDown() override {
    // googletest calls TearDown even when SetUp failed; registro_ is still null if the factory
    // threw.
    if (registro_) EXPECT_FALSE(registro_->BorrarArbol(kRaiz));
  }
  static std::string Bajo(std::string_view resto) { return std::string(kRaiz) + "\\" + std::string(resto); }
  // For lists whose order the contract leaves open; sorts its own copy.
  static std::vector<std::string> Ordenados(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  std::unique_ptr<plataforma::Registro> registro_;
};

TEST_P(ContratoRegistro, WritesReadsAndLists) {
  const std::string clave = Bajo("Servicio");
  ASSERT_FALSE(registro_->EscribirTexto(clave, "Ruta", "C:\\Program Files\\Corvialtex\\año ñ.exe"));
  // An empty text is still a value: the read below must give "", not an empty optional.
  ASSERT_FALSE(registro_->EscribirTexto(clave, "Vacio", ""));
  // All 32 bits set, so a signed or narrower conversion on the way would show.
  ASSERT_FALSE(registro_->EscribirDword(clave, "Inicio", 0xFFFFFFFFU));
  ASSERT_FALSE(registro_->EscribirTexto(clave + "\\Hija\\Nieta", "x", "1"));  // creates the keys on the way

  EXPECT_EQ(registro_->LeerTexto(clave, "Ruta").valor, "C:\\Program Files\\Corvialtex\\año ñ.exe");
  EXPECT_EQ(registro_->LeerTexto(clave, "Vacio").valor, "");
  EXPECT_EQ(registro_->LeerDword(clave, "Inicio").valor, 0xFFFFFFFFU);
  EXPECT_EQ(Ordenados(registro_->Valores(clave).valor), (std::vector<std::string>{"Inicio", "Ruta", "Vacio"}));
  // Only direct children are listed: Nieta appears under Hija, not here.
  EXPECT_EQ(registro_->Subclaves(clave).valor, std::vector<std::string>{"Hija"});
  EXPECT_EQ(registro_->Subclaves(clave + "\\Hija").valor, std::vector<std::string>{"Nieta"});

  ASSERT_FALSE(registro_->EscribirDword(clave, "Inicio", 2));  // a second write replaces
  EXPECT_EQ(registro_->LeerDword(clave, "Inicio").valor, 2U);
}

TEST_P(ContratoRegistro, KeyAndValueNamesIgnoreLetterCase) {
  ASSERT_FALSE(registro_->EscribirTexto(Bajo("Servicio"), "Ruta", "a"));
  EXPECT_EQ(registro_->LeerTexto(Bajo("SERVICIO"), "ruta").valor, "a");
  ASSERT_FALSE(registro_->EscribirTexto(Bajo("servicio"), "RUTA", "b"));  // the same value, not a second one
  EXPECT_EQ(registro_->Valores(Bajo("Servicio")).valor.size(), 1U);
  EXPECT_EQ(registro_->LeerTexto(Bajo("Servicio"), "Ruta").valor, "b");
  EXPECT_EQ(registro_->Subclaves(kRaiz).valor, std::vector<std::string>{"Servicio"}) << "the name as first written";
}

TEST_P(ContratoRegistro, AValueOfAnotherTypeIsAnErrorAndAMissingOneIsNothing) {
  const std::string clave = Bajo("Tipos");
  // The text is a valid number on purpose: reading it as a DWORD must fail, not convert it.
  ASSERT_FALSE(registro_->EscribirTexto(clave, "Texto", "7"));
  ASSERT_FALSE(registro_->EscribirDword(clave, "Numero", 7));

  const auto dwordDeTexto = registro_->LeerDword(clave, "Texto");
  EXPECT_TRUE(dwordDeTexto.error);
  EXPECT_FALSE(dwordDeTexto.valor.has_value());
  const auto textoDeDword = registro_->LeerTexto(clave, "Numero");
  EXPECT_TRUE(textoDeDword.error);
  EXPECT_FALSE(textoDeDword.valor.has_value());

  // Two kinds of absence with the same result: a value missing from an existing key, and a key
  // that does not exist.
  for (const std::string& c : {clave, Bajo("NoEsta")}) {
    const auto texto = registro_->LeerTexto(c, "NoEsta");
    EXPECT_FALSE(texto.error) << c;
    EXPECT_FALSE(texto.valor.has_value()) << c;
    const auto numero = registro_->LeerDword(c, "NoEsta");
    EXPECT_FALSE(numero.error) << c;
    EXPECT_FALSE(numero.valor.has_value()) << c;
  }
  EXPECT_FALSE(registro_->Subclaves(Bajo("NoEsta")).error);
  EXPECT_TRUE(registro_->Subclaves(Bajo("NoEsta")).valor.empty());
  EXPECT_TRUE(registro_->Valores(Bajo("NoEsta")).valor.empty());
}

TEST_P(ContratoRegistro, DeletesValuesAndWholeTrees) {
  const std::string clave = Bajo("Arbol");
  ASSERT_FALSE(registro_->EscribirTexto(clave, "Ruta", "a"));
  ASSERT_FALSE(registro_->EscribirTexto(clave + "\\Hija\\Nieta", "x", "1"));
  ASSERT_FALSE(registro_->EscribirTexto(Bajo("Vecina"), "x", "1"));

  ASSERT_FALSE(registro_->BorrarValor(clave, "Ruta"));
  EXPECT_FALSE(registro_->BorrarValor(clave, "Ruta")) << "a missing value is no error";
  EXPECT_FALSE(registro_->LeerTexto(clave, "Ruta").valor.has_value());

  ASSERT_FALSE(registro_->BorrarArbol(clave));
  EXPECT_TRUE(registro_->Subclaves(clave).valor.empty());
  EXPECT_FALSE(registro_->LeerTexto(clave + "\\Hija\\Nieta", "x").valor.has_value());
  // An empty subkey list for the deleted key proves little, since a missing key and a childless
  // one both give it. The parent's list shows that Arbol itself is gone.
  EXPECT_EQ(registro_->Subclaves(kRaiz).valor, std::vector<std::string>{"Vecina"}) << "the sibling stays";
  EXPECT_FALSE(registro_->BorrarArbol(clave)) << "a missing key is no error";
}

// Hiding an entry must never create one: the write goes only into a key that is there.
TEST_P(ContratoRegistro, AWriteIntoAnExistingKeyOnlyNeverCreatesIt) {
  // Absence is told by the false result, not by an error.
  auto [ausente, err] = registro_->EscribirDwordSiExiste(Bajo("Entrada"), "SystemComponent", 1);
  ASSERT_FALSE(err) << err.Mensaje();
  EXPECT_FALSE(ausente);
  EXPECT_TRUE(registro_->Subclaves(kRaiz).valor.empty()) << "the key was created";

  ASSERT_FALSE(registro_->EscribirTexto(Bajo("Entrada"), "DisplayName", "RustDesk"));
  // The other letter case must find the same key, as in ordinary writes.
  auto [presente, err2] = registro_->EscribirDwordSiExiste(Bajo("ENTRADA"), "SystemComponent", 1);
  ASSERT_FALSE(err2) << err2.Mensaje();
  EXPECT_TRUE(presente);
  EXPECT_EQ(registro_->LeerDword(Bajo("Entrada"), "SystemComponent").valor, 1U);
  EXPECT_EQ(registro_->LeerTexto(Bajo("Entrada"), "DisplayName").valor, "RustDesk");
}

}  // namespace contratos
