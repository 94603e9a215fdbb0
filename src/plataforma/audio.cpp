#include "plataforma/audio.hpp"

namespace brinvel {

std::string_view nombre_formato(FormatoMuestra f) {
    switch (f) {
        case FormatoMuestra::i8:
            return "i8";
        case FormatoMuestra::i16:
            return "i16";
        case FormatoMuestra::i24:
            return "i24";
        case FormatoMuestra::i32:
            return "i32";
        case FormatoMuestra::i64:
            return "i64";
        case FormatoMuestra::u8:
            return "u8";
        case FormatoMuestra::u16:
            return "u16";
        case FormatoMuestra::u24:
            return "u24";
        case FormatoMuestra::u32:
            return "u32";
        case FormatoMuestra::u64:
            return "u64";
        case FormatoMuestra::f32:
            return "f32";
        case FormatoMuestra::f64:
            return "f64";
        case FormatoMuestra::dsdu8:
            return "dsdu8";
        case FormatoMuestra::dsdu16:
            return "dsdu16";
        case FormatoMuestra::dsdu32:
            return "dsdu32";
    }
    return "?";
}

}  // namespace brinvel
