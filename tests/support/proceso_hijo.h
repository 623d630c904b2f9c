// A helper process for host tests (a protocol peer): started with its arguments, its first
// lines of standard output read, and ended by its own process id when the owner goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace pruebas {

class ProcesoHijo {
 public:
  explicit ProcesoHijo(const std::vector<std::string>& argv) {
    int tubo[2];
    if (pipe(tubo) != 0) return;
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, tubo[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&acciones, tubo[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &acciones, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&acciones);
    close(tubo[1]);
    salida_ = fdopen(tubo[0], "r");
  }
  ProcesoHijo(const ProcesoHijo&) = delete;
  ProcesoHijo& operator=(const ProcesoHijo&) = delete;
  ~ProcesoHijo() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (salida_ != nullptr) fclose(salida_);
  }

  bool Vivo() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // The next line of its standard output, without the line end; empty at the end.
  std::string Linea() {
    std::string linea;
    if (salida_ == nullptr) return linea;
    for (int c = fgetc(salida_); c != EOF && c != '\n'; c = fgetc(salida_)) linea.push_back(static_cast<char>(c));
    return linea;
  }

 private:
  pid_t pid_ = -1;
  FILE* salida_ = nullptr;
};

}  // namespace pruebas
