// The compact binary encoding of everything that travels framed between the
// two computers. Records are plain structs described with
// BOOST_DESCRIBE_STRUCT, their fields listed in declaration order; the
// encoding is the fields in that order with no names, tags or padding.
//
//   uint32_t, uint64_t     LEB128 varint (at most 5 / 10 bytes)
//   int32_t, int64_t       zig-zag, then as the unsigned varint
//   uint8_t, bool          one byte (a bool must be 0 or 1)
//   float                  4 bytes, IEEE 754, little-endian
//   std::string            varint length, then UTF-8 bytes (checked)
//   std::vector<uint8_t>   varint length, then the bytes
//   std::vector<T>         varint count, then each item; a record may bound the
//                          count of one of its lists with an overload of
//                          maximo_elementos(const Registro&, const Lista&),
//                          found by argument-dependent lookup and called with
//                          the fields before the list already read
//   std::optional<T>       byte 0, or byte 1 and the value
//   std::pair / tuple      the elements in order
//   char32_t               as a text of its UTF-8 form (1 to 4 bytes)
//   described enum         its value as a u32 varint; unknown values refused
//   std::variant           index as a u32 varint, then the alternative
//
// Encoding cannot fail. Decoding ignores bytes after a complete value.
#pragma once

#include "base/error.hpp"
#include "base/utf8.hpp"

#include <boost/describe/enum.hpp>
#include <boost/describe/enumerators.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace brinvel {

enum class ErrorDecodificacion {
    fin_inesperado,
    varint_invalido,
    booleano_invalido,
    caracter_invalido,
    texto_invalido,
    opcional_invalido,
    variante_desconocida,
    lista_demasiado_larga,
};

Error error_decodificacion(ErrorDecodificacion e);

namespace codec {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

template <class T>
struct es_vector : std::false_type {};
template <class T>
struct es_vector<std::vector<T>> : std::true_type {};
template <class T>
struct es_optional : std::false_type {};
template <class T>
struct es_optional<std::optional<T>> : std::true_type {};
template <class T>
struct es_variant : std::false_type {};
template <class... T>
struct es_variant<std::variant<T...>> : std::true_type {};
template <class T>
struct es_tupla : std::false_type {};
template <class... T>
struct es_tupla<std::tuple<T...>> : std::true_type {};
template <class A, class B>
struct es_tupla<std::pair<A, B>> : std::true_type {};

template <class T>
inline constexpr bool es_enum_descrito = std::is_enum_v<T>&& boost::describe::has_describe_enumerators<T>::value;
template <class T>
inline constexpr bool es_registro = boost::describe::has_describe_members<T>::value;

template <class T>
using Miembros = boost::describe::describe_members<T, boost::describe::mod_public>;

template <class>
inline constexpr bool siempre_falso = false;

// --- Writing ---

class Escritor {
public:
    explicit Escritor(std::vector<uint8_t>& destino) : d_(destino) {}

    void byte(uint8_t b) { d_.push_back(b); }
    void bytes(const void* p, size_t n) {
        auto b = static_cast<const uint8_t*>(p);
        d_.insert(d_.end(), b, b + n);
    }
    void varint(uint64_t v) {
        uint8_t t[10];
        size_t n = 0;
        while (v >= 0x80) {
            t[n++] = static_cast<uint8_t>(v) | 0x80;
            v >>= 7;
        }
        t[n++] = static_cast<uint8_t>(v);
        bytes(t, n);
    }

private:
    std::vector<uint8_t>& d_;
};

template <class T>
void escribir(Escritor& w, const T& v);

template <class T>
void escribir_miembros(Escritor& w, const T& v) {
    boost::mp11::mp_for_each<Miembros<T>>([&](auto D) { escribir(w, v.*D.pointer); });
}

template <class T>
void escribir(Escritor& w, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        w.byte(v ? 1 : 0);
    } else if constexpr (std::is_same_v<T, uint8_t>) {
        w.byte(v);
    } else if constexpr (std::is_same_v<T, uint32_t> || std::is_same_v<T, uint64_t>) {
        w.varint(v);
    } else if constexpr (std::is_same_v<T, int32_t>) {
        auto u = static_cast<uint32_t>(v);
        w.varint((u << 1) ^ static_cast<uint32_t>(v >> 31));
    } else if constexpr (std::is_same_v<T, int64_t>) {
        auto u = static_cast<uint64_t>(v);
        w.varint((u << 1) ^ static_cast<uint64_t>(v >> 63));
    } else if constexpr (std::is_same_v<T, float>) {
        uint32_t u = std::bit_cast<uint32_t>(v);
        uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
        w.bytes(b, 4);
    } else if constexpr (std::is_same_v<T, std::string>) {
        w.varint(v.size());
        w.bytes(v.data(), v.size());
    } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
        w.varint(v.size());
        w.bytes(v.data(), v.size());
    } else if constexpr (std::is_same_v<T, char32_t>) {
        std::string s;
        agregar_utf8(s, v);
        escribir(w, s);
    } else if constexpr (es_vector<T>::value) {
        w.varint(v.size());
        for (const auto& x : v) escribir(w, x);
    } else if constexpr (es_optional<T>::value) {
        w.byte(v ? 1 : 0);
        if (v) escribir(w, *v);
    } else if constexpr (es_variant<T>::value) {
        w.varint(v.index());
        std::visit([&](const auto& x) { escribir(w, x); }, v);
    } else if constexpr (es_tupla<T>::value) {
        std::apply([&](const auto&... x) { (escribir(w, x), ...); }, v);
    } else if constexpr (es_enum_descrito<T>) {
        w.varint(static_cast<uint32_t>(v));
    } else if constexpr (es_registro<T>) {
        escribir_miembros(w, v);
    } else {
        static_assert(siempre_falso<T>, "type without a wire form");
    }
}

// --- Reading ---

class Lector {
public:
    explicit Lector(std::span<const uint8_t> d) : p_(d.data()), fin_(d.data() + d.size()) {}

    size_t restantes() const { return static_cast<size_t>(fin_ - p_); }
    bool fallar(ErrorDecodificacion e) {
        if (!error_) error_ = e;
        return false;
    }
    std::optional<ErrorDecodificacion> error() const { return error_; }

    bool byte(uint8_t& b) {
        if (p_ == fin_) return fallar(ErrorDecodificacion::fin_inesperado);
        b = *p_++;
        return true;
    }
    // `n` bytes in place, or an unexpected end.
    bool tomar(size_t n, const uint8_t*& inicio) {
        if (restantes() < n) return fallar(ErrorDecodificacion::fin_inesperado);
        inicio = p_;
        p_ += n;
        return true;
    }
    // An unsigned varint of at most `maximo` bytes whose last byte is at most `tope`.
    bool varint(uint64_t& v, int maximo, uint8_t tope) {
        v = 0;
        for (int k = 0; k < maximo; ++k) {
            uint8_t b;
            if (!byte(b)) return false;
            if (k == maximo - 1 && b > tope) return fallar(ErrorDecodificacion::varint_invalido);
            v |= static_cast<uint64_t>(b & 0x7F) << (7 * k);
            if (!(b & 0x80)) return true;
        }
        return fallar(ErrorDecodificacion::varint_invalido);
    }
    bool u32(uint32_t& v) {
        uint64_t x;
        if (!varint(x, 5, 0x0F)) return false;
        v = static_cast<uint32_t>(x);
        return true;
    }
    bool u64(uint64_t& v) { return varint(v, 10, 0x01); }

private:
    const uint8_t* p_;
    const uint8_t* fin_;
    std::optional<ErrorDecodificacion> error_;
};

// Lists may reserve room for at most this much before their items arrive.
inline constexpr size_t RESERVA_MAXIMA = 1 << 20;

template <class T>
bool leer(Lector& r, T& v);

// No bound beyond the bytes present, unless a record says otherwise.
template <class R, class L>
constexpr uint64_t maximo_elementos(const R&, const L&) {
    return UINT64_MAX;
}

template <class T>
bool leer(Lector& r, T& v);

// A list of at most `maximo` items, refused on its count before anything is
// allocated.
template <class T>
bool leer_lista(Lector& r, T& v, uint64_t maximo) {
    using Item = typename T::value_type;
    static_assert(!(es_registro<Item> && boost::mp11::mp_empty<Miembros<Item>>::value),
                  "a list of empty records could not be bounded by its bytes");
    uint64_t n;
    if (!r.u64(n)) return false;
    if (n > maximo) return r.fallar(ErrorDecodificacion::lista_demasiado_larga);
    v.clear();
    // A forged count reserves at most 1 MiB, and nothing when the bytes cannot hold it.
    if (n <= r.restantes()) v.reserve(std::min<uint64_t>(n, RESERVA_MAXIMA / sizeof(Item)));
    for (uint64_t i = 0; i < n; ++i) {
        if (!leer(r, v.emplace_back())) return false;
    }
    return true;
}

template <class V, size_t... I>
bool leer_alternativa(Lector& r, V& v, size_t indice, std::index_sequence<I...>) {
    using Lectura = bool (*)(Lector&, V&);
    static constexpr Lectura tabla[] = {[](Lector& r, V& v) {
        std::variant_alternative_t<I, V> x{};
        if (!leer(r, x)) return false;
        v.template emplace<I>(std::move(x));
        return true;
    }...};
    return tabla[indice](r, v);
}

template <class T>
bool leer(Lector& r, T& v) {
    using Error = ErrorDecodificacion;
    if constexpr (std::is_same_v<T, bool>) {
        uint8_t b;
        if (!r.byte(b)) return false;
        if (b > 1) return r.fallar(Error::booleano_invalido);
        v = b == 1;
        return true;
    } else if constexpr (std::is_same_v<T, uint8_t>) {
        return r.byte(v);
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        return r.u32(v);
    } else if constexpr (std::is_same_v<T, uint64_t>) {
        return r.u64(v);
    } else if constexpr (std::is_same_v<T, int32_t>) {
        uint32_t u;
        if (!r.u32(u)) return false;
        v = static_cast<int32_t>((u >> 1) ^ (~(u & 1) + 1));
        return true;
    } else if constexpr (std::is_same_v<T, int64_t>) {
        uint64_t u;
        if (!r.u64(u)) return false;
        v = static_cast<int64_t>((u >> 1) ^ (~(u & 1) + 1));
        return true;
    } else if constexpr (std::is_same_v<T, float>) {
        const uint8_t* b;
        if (!r.tomar(4, b)) return false;
        uint32_t u = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        v = std::bit_cast<float>(u);
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        uint64_t n;
        if (!r.u64(n)) return false;
        if (n > r.restantes()) return r.fallar(Error::fin_inesperado);
        const uint8_t* b;
        r.tomar(n, b);
        if (!utf8_valido({b, n})) return r.fallar(Error::texto_invalido);
        v.assign(reinterpret_cast<const char*>(b), n);
        return true;
    } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
        uint64_t n;
        if (!r.u64(n)) return false;
        const uint8_t* b;
        // Checked against the bytes present before anything is allocated.
        if (!r.tomar(n, b)) return false;
        v.assign(b, b + n);
        return true;
    } else if constexpr (std::is_same_v<T, char32_t>) {
        uint64_t n;
        if (!r.u64(n)) return false;
        if (n > 4) return r.fallar(Error::caracter_invalido);
        const uint8_t* b;
        if (!r.tomar(n, b)) return false;
        if (n == 0 || !utf8_valido({b, n})) return r.fallar(Error::caracter_invalido);
        primer_caracter({b, n}, v);
        return true;
    } else if constexpr (es_vector<T>::value) {
        return leer_lista(r, v, UINT64_MAX);
    } else if constexpr (es_optional<T>::value) {
        uint8_t m;
        if (!r.byte(m)) return false;
        if (m > 1) return r.fallar(Error::opcional_invalido);
        if (m == 0) {
            v.reset();
            return true;
        }
        return leer(r, v.emplace());
    } else if constexpr (es_variant<T>::value) {
        uint32_t i;
        if (!r.u32(i)) return false;
        if (i >= std::variant_size_v<T>) return r.fallar(Error::variante_desconocida);
        return leer_alternativa(r, v, i, std::make_index_sequence<std::variant_size_v<T>>());
    } else if constexpr (es_tupla<T>::value) {
        return std::apply([&](auto&... x) { return (leer(r, x) && ...); }, v);
    } else if constexpr (es_enum_descrito<T>) {
        uint32_t u;
        if (!r.u32(u)) return false;
        bool conocido = false;
        boost::mp11::mp_for_each<boost::describe::describe_enumerators<T>>([&](auto D) {
            if (static_cast<uint32_t>(D.value) == u) conocido = true;
        });
        if (!conocido) return r.fallar(Error::variante_desconocida);
        v = static_cast<T>(u);
        return true;
    } else if constexpr (es_registro<T>) {
        bool bien = true;
        boost::mp11::mp_for_each<Miembros<T>>([&](auto D) {
            if (!bien) return;
            auto& campo = v.*D.pointer;
            using Campo = std::remove_cvref_t<decltype(campo)>;
            if constexpr (es_vector<Campo>::value && !std::is_same_v<Campo, std::vector<uint8_t>>)
                bien = leer_lista(r, campo, maximo_elementos(std::as_const(v), std::as_const(campo)));
            else
                bien = leer(r, campo);
        });
        return bien;
    } else {
        static_assert(siempre_falso<T>, "type without a wire form");
    }
}

}  // namespace codec

template <class T>
void codificar_en(std::vector<uint8_t>& destino, const T& valor) {
    codec::Escritor w(destino);
    codec::escribir(w, valor);
}

template <class T>
std::vector<uint8_t> codificar(const T& valor) {
    std::vector<uint8_t> d;
    codificar_en(d, valor);
    return d;
}

// One value from the start of `datos`; what follows it is ignored.
template <class T>
Resultado<T> decodificar(std::span<const uint8_t> datos) {
    codec::Lector r(datos);
    T v{};
    if (!codec::leer(r, v)) return error_decodificacion(*r.error());
    return v;
}

}  // namespace brinvel
