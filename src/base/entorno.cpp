#include "base/entorno.hpp"

#include <string>
#include <vector>

extern char** environ;

namespace brinvel {

namespace {

struct Entorno {
    std::vector<std::string> variables;
    std::vector<char*> punteros;
};

// Written once before any thread starts, read afterwards.
Entorno* ORIGINAL = nullptr;

}  // namespace

void guardar_entorno_original() {
    static Entorno e;
    e.variables.clear();
    for (char** v = environ; v && *v; ++v) e.variables.emplace_back(*v);
    e.punteros.clear();
    for (auto& v : e.variables) e.punteros.push_back(v.data());
    e.punteros.push_back(nullptr);
    ORIGINAL = &e;
}

char* const* entorno_original() { return ORIGINAL ? ORIGINAL->punteros.data() : environ; }

}  // namespace brinvel
