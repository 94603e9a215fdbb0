// Which command lines the assistant may run without the technician's
// approval: only pure queries found in a fixed table of known commands.
#pragma once

#include "asistente/registros.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace brinvel {

inline constexpr size_t LARGO_MAXIMO_AUTOMATICO = 500;

// The commands of a line, split at newline, ';', '|' and '&' outside quotes
// ('&' right after '>' stays), trimmed, empty ones dropped. No escapes.
std::vector<std::string> partir_comando(std::string_view texto);

// The words of a segment: split at white space, outer quotes removed, lower-cased.
std::vector<std::string> palabras_de_comando(std::string_view segmento);

// True when every segment is a known query of the table (`unix` chooses it).
bool comando_solo_lectura(const std::vector<std::string>& segmentos, bool unix);

// The argument rules of single table rows.
bool ip_cambia(const std::vector<std::string>& argumentos);
bool netsh_cambia(const std::vector<std::string>& argumentos);
bool wmic_cambia(const std::vector<std::string>& argumentos);
bool wmic_consulta(const std::vector<std::string>& argumentos);
bool ipconfig_solo_consulta(const std::vector<std::string>& argumentos);
bool arp_solo_consulta(const std::vector<std::string>& argumentos);

// The automatic-run test: text checks, the table, and the stricter checks
// the shell needs (comments, background jobs, escapes and expansion outside
// single quotes), then each command parsed the way its tool parses it
// (opciones.hpp): any option that writes, changes the system, runs a
// program or reveals a secret, any unknown option, and any path that opens
// a device or a secret store (secretos.hpp) waits. Screenshots never.
bool corre_sin_aprobacion(const PeticionHerramienta& peticion, bool unix);

}  // namespace brinvel
