#include "estado/tiempo.hpp"

#include "estado/proceso.hpp"
#include "base/texto.hpp"
#include "base/utf8.hpp"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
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
