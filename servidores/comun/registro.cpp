#include "registro.hpp"

#include <cstdio>
#include <ctime>

namespace brinvel {

std::string hora_utc() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char s[32];
    std::strftime(s, sizeof s, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return s;
}

void anotar_registro(std::string_view linea) {
    // One write per line: threads' lines never mix.
    std::string texto = "[" + hora_utc() + "] ";
    texto += linea;
    texto += '\n';
    std::fwrite(texto.data(), 1, texto.size(), stderr);
    std::fflush(stderr);
}

}  // namespace brinvel
