#include "ui/chat_filas.hpp"

#include <algorithm>

namespace brinvel {

bool poner_al_dia(VistaChat& vista, Estado& estado) {
    const std::vector<MensajeChat>& chat = estado.mensajes.chat;
    const size_t n = chat.size();
    const size_t nuevas = static_cast<size_t>(estado.mensajes.no_leidos) + vista.propias;
    estado.mensajes.no_leidos = 0;
    vista.propias = 0;
    auto& filas = vista.filas;
    if (nuevas <= n && n - nuevas <= filas.size()) {
        const size_t quedan = n - nuevas;
        const size_t sobran = filas.size() - quedan;
        // Both ends of what stays must be where the chat has them.
        if (quedan == 0 || (filas[sobran].mensaje == chat[0] && filas.back().mensaje == chat[quedan - 1])) {
            filas.erase(filas.begin(), filas.begin() + static_cast<std::ptrdiff_t>(sobran));
            vista.medidas -= std::min(sobran, vista.medidas);
            for (size_t i = quedan; i < n; ++i) filas.push_back(FilaChat{chat[i]});
            return sobran > 0 || nuevas > 0;
        }
    }
    filas.clear();
    for (const MensajeChat& m : chat) filas.push_back(FilaChat{m});
    vista.medidas = 0;
    return true;
}

}  // namespace brinvel
