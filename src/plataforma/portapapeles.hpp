// The system clipboard's plain text, for the clipboard thread of each session.
#pragma once

#include <optional>
#include <string>

namespace brinvel {

class ServicioPortapapeles {
public:
    virtual ~ServicioPortapapeles() = default;
    // The clipboard's text as its owner gives it (bytes as they came); nothing
    // when it holds no text or cannot be read.
    virtual std::optional<std::string> leer() = 0;
    // Makes `texto` the clipboard's text; false when that failed.
    virtual bool escribir(const std::string& texto) = 0;
};

// The process-wide clipboard: made on first use and kept for the life of the
// process, so text written from a peer stays pasteable after the session.
ServicioPortapapeles& portapapeles_del_sistema();

}  // namespace brinvel
