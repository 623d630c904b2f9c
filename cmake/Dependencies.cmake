# Every dependency comes from a Debian package installed by scripts/setup.sh.
find_package(Threads REQUIRED)

# nlohmann/json is header-only and the same for both builds. Its folder is linked into the
# build tree so that the cross compiler sees only it, never the rest of the host's /usr/include.
if(NOT EXISTS /usr/include/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann/json not found: run scripts/setup.sh")
endif()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/third_party_include)
file(CREATE_LINK /usr/include/nlohmann ${CMAKE_BINARY_DIR}/third_party_include/nlohmann SYMBOLIC)
add_library(nlohmann_json_headers INTERFACE)
target_include_directories(nlohmann_json_headers SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/third_party_include)

if(WIN32)
  # GoogleTest from Debian's sources, compiled with the cross compiler.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
else()
  find_package(GTest REQUIRED)
  find_package(CURL REQUIRED)
  # SHA-256 on the host (Windows has BCrypt).
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
endif()

# gzip: zlib, linked statically into the Windows product (no zlib1.dll beside it).
if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)
