// The servers this computer uses (directory and relay) and the extra CA that
// vouches for them. Each source overrides the one before it: the built-in
// addresses, the system-wide file an administrator writes once, the user's
// file in the data folder, then BRINVEL_RELEVO and BRINVEL_CA_EXTRA. The
// "directorio" key of ajustes.json, when not blank, still wins for the
// directory (url_directorio).
//
// Both files are JSON objects with any of the keys "directorio", "relevo"
// (https addresses) and "ca_extra" (a PEM file of CAs; a relative path is
// taken from the file's own folder).
#pragma once

#include "base/error.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brinvel {

inline constexpr std::string_view ARCHIVO_SERVIDORES = "servidores.json";

// What one source says; an absent value leaves the earlier source's.
struct FuenteServidores {
    std::optional<std::string> directorio;
    std::optional<std::string> relevo;
    std::optional<std::string> ca_extra;
};

struct Servidores {
    std::string directorio = BRINVEL_DIRECTORIO_URL;  // used while ajustes.json's "directorio" is blank
    std::string relevo = BRINVEL_RELEVO_URL;
    std::optional<std::string> ca_extra;
};

// The system-wide file (set at build time, BRINVEL_CONFIGURACION_SISTEMA).
std::filesystem::path ruta_servidores_sistema();

// The user's file: servidores.json in the data folder.
std::filesystem::path ruta_servidores_usuario();

// One file: a missing file says nothing; an unreadable or wrong one is an
// error that names the file and what is wrong with it.
Resultado<FuenteServidores> leer_servidores(const std::filesystem::path& ruta);

// The environment's part, from BRINVEL_RELEVO and BRINVEL_CA_EXTRA (null or
// empty: not given).
FuenteServidores servidores_del_entorno(const char* relevo, const char* ca_extra);

// The built-in addresses overridden by the system's file, the user's file and
// the environment, in that order. A bad file is said on `avisos` and left
// out; it is never changed.
Servidores resolver_servidores(const FuenteServidores& entorno, const std::filesystem::path& usuario,
                               const std::filesystem::path& sistema, std::FILE* avisos);

}  // namespace brinvel
