// The transfers list under the home screen's cards: every file sent or
// received, how far each is, why one failed, and buttons to open a received
// file, open the received-files folder and clear the ended entries.
#pragma once

#include "estado/registros.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace brinvel {

struct Estado;

// What one row shows after its direction and name.
struct FilaArchivo {
    enum class Tipo { Error, Terminada, EnCurso } tipo = Tipo::EnCurso;
    std::string texto;      // the error, the size, or "{} de {}"
    bool abrir = false;     // an ended, received file with a path
    float progreso = 0.0f;  // while running, 0 to 1
};

FilaArchivo eleccion_fila(const Transferencia& t);

// Removes the ended entries, keeping the others in order; touches no file.
void limpiar_terminadas(std::vector<Transferencia>& lista);

// Draws the list from the locked Estado (called inside its frame, under the
// lock: nothing here may lock it again). `carpeta` gives the received-files
// folder.
void lista_archivos(Estado& e, const std::function<std::filesystem::path()>& carpeta);

}  // namespace brinvel
