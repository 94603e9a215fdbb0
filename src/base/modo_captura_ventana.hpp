// Screenshot mode: the window is captured into a file and nothing is written
// to the data folder. The program sets it once at start, from BRINVEL_CAPTURA
// and BRINVEL_DEMO, before anything reads it; the save functions of every
// layer check it, which spares each caller a flag of its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace brinvel {

struct ModoCaptura {
    std::filesystem::path destino;  // the window's picture
    std::string demo;               // the demo scenes' name, "" for the first
};

// BRINVEL_CAPTURA and BRINVEL_DEMO as read from the environment (null when
// unset): screenshot mode when the first is set.
std::optional<ModoCaptura> modo_captura_de(const char* captura, const char* demo);

void fijar_modo_captura_ventana(std::optional<ModoCaptura> modo);

std::optional<ModoCaptura> modo_captura_ventana();

bool en_modo_captura_ventana();

}  // namespace brinvel
