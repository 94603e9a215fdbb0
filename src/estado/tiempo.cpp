#include "estado/tiempo.hpp"

#include "base/texto.hpp"
#include "base/utf8.hpp"
#include "plataforma/procesos.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace brinvel {

uint64_t ahora_unix() {
    auto d = std::chrono::system_clock::now().time_since_epoch();
    auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    return s < 0 ? 0 : static_cast<uint64_t>(s);
}

namespace {

// Signed decimal of two ASCII characters ("05", "+5", "-5"); 0 when invalid.
int64_t entero_de_dos(char a, char b) {
    std::string t{a, b};
    size_t i = 0;
    bool negativo = false;
    if (t[0] == '+' || t[0] == '-') {
        negativo = t[0] == '-';
        i = 1;
    }
    if (i == t.size()) return 0;
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return 0;
        v = v * 10 + (t[i] - '0');
    }
    return negativo ? -v : v;
}

std::string leer_salida_date() {
    auto r = ejecutar_y_leer("date", {"+%z"});
    return r ? r->salida : std::string{};
}

}  // namespace

int64_t interpretar_desfase(std::string_view salida) {
    std::string t(recortar(salida));
    if (t.size() != 5) return 0;
    for (unsigned char c : t)
        if (c >= 0x80) return 0;
    int64_t horas = entero_de_dos(t[1], t[2]);
    int64_t minutos = entero_de_dos(t[3], t[4]);
    int64_t d = horas * 3600 + minutos * 60;
    return t[0] == '-' ? -d : d;
}

int64_t desfase_utc() {
    static std::once_flag una_vez;
    static int64_t valor = 0;
    std::call_once(una_vez, [] { valor = interpretar_desfase(leer_salida_date()); });
    return valor;
}

std::string hora_local_de(uint64_t t, int64_t desfase) {
    int64_t s = static_cast<int64_t>(t) + desfase;
    int64_t dia = ((s % 86400) + 86400) % 86400;
    int64_t hora = ((s % 3600) + 3600) % 3600;
    char texto[16];
    std::snprintf(texto, sizeof texto, "%02d:%02d", static_cast<int>(dia / 3600), static_cast<int>(hora / 60));
    return texto;
}

std::string fecha_legible_de(uint64_t t, int64_t desfase) {
    static constexpr const char* MESES[] = {"ene", "feb", "mar", "abr", "may", "jun",
                                            "jul", "ago", "sep", "oct", "nov", "dic"};
    // Signed, with floor division: an offset west of UTC can take t before 1970.
    int64_t s = static_cast<int64_t>(t > static_cast<uint64_t>(INT64_MAX / 2) ? INT64_MAX / 2 : t) + desfase;
    int64_t dias = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
    int64_t segundos = s - dias * 86400;
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    int64_t z = dias + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t dia = doy - (153 * mp + 2) / 5 + 1;
    int64_t mes = mp < 10 ? mp + 3 : mp - 9;
    int64_t anio = yoe + era * 400 + (mes <= 2 ? 1 : 0);
    char texto[64];
    std::snprintf(texto, sizeof texto, "%lld %s %lld %02d:%02d", static_cast<long long>(dia), MESES[mes - 1],
                  static_cast<long long>(anio), static_cast<int>(segundos / 3600),
                  static_cast<int>(segundos % 3600 / 60));
    return texto;
}

std::string fecha_legible(uint64_t t) { return fecha_legible_de(t, desfase_utc()); }

std::string hora_local() { return hora_local_de(ahora_unix(), desfase_utc()); }

namespace {

const char* variable_valida(const char* nombre) {
    const char* v = std::getenv(nombre);
    // "Valid text" means well-formed UTF-8.
    if (v && utf8_valido({reinterpret_cast<const uint8_t*>(v), std::strlen(v)})) return v;
    return nullptr;
}

}  // namespace

std::string nombre_tecnico_predeterminado() {
    if (auto v = variable_valida("USERNAME")) return v;
    if (auto v = variable_valida("USER")) return v;
    return "Técnico";
}

std::string nombre_equipo() {
    if (auto v = variable_valida("COMPUTERNAME")) return v;
    if (auto v = variable_valida("HOSTNAME")) return v;
    return "Equipo";
}

}  // namespace brinvel
