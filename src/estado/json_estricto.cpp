#include "estado/json_estricto.hpp"

#include <vector>

namespace brinvel::json {

namespace {

// Builds the document like nlohmann's own DOM builder, refusing repeated keys.
class Constructor : public nlohmann::json_sax<Valor> {
public:
    explicit Constructor(Valor& raiz) : raiz_(raiz) {}

    bool null() override { return poner(nullptr); }
    bool boolean(bool b) override { return poner(b); }
    bool number_integer(number_integer_t n) override { return poner(n); }
    bool number_unsigned(number_unsigned_t n) override { return poner(n); }
    bool number_float(number_float_t n, const string_t&) override { return poner(n); }
    bool string(string_t& s) override { return poner(std::move(s)); }
    bool binary(binary_t& b) override { return poner(Valor::binary_t(std::move(b))); }

    bool start_object(std::size_t) override {
        Valor* v = poner_contenedor(Valor::object());
        if (!v) return false;
        pila_.push_back(v);
        return true;
    }
    bool key(string_t& k) override {
        Valor& objeto = *pila_.back();
        if (objeto.contains(k)) {
            error_ = "duplicate field `" + k + "`";
            return false;
        }
        clave_ = &objeto[k];
        return true;
    }
    bool end_object() override {
        pila_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        Valor* v = poner_contenedor(Valor::array());
        if (!v) return false;
        pila_.push_back(v);
        return true;
    }
    bool end_array() override {
        pila_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        error_ = e.what();
        return false;
    }

    const std::string& error() const { return error_; }

private:
    template <class T>
    bool poner(T&& valor) {
        return poner_contenedor(Valor(std::forward<T>(valor))) != nullptr;
    }

    Valor* poner_contenedor(Valor valor) {
        if (pila_.empty()) {
            raiz_ = std::move(valor);
            return &raiz_;
        }
        Valor& padre = *pila_.back();
        if (padre.is_array()) {
            padre.push_back(std::move(valor));
            return &padre.back();
        }
        *clave_ = std::move(valor);
        return clave_;
    }

    Valor& raiz_;
    std::vector<Valor*> pila_;
    Valor* clave_ = nullptr;
    std::string error_;
};

}  // namespace

Resultado<Valor> analizar(std::string_view texto) {
    // nlohmann skips a byte-order mark; these files never have one.
    if (texto.starts_with("\xEF\xBB\xBF")) return Error("expected value at line 1 column 1");
    Valor raiz;
    Constructor c(raiz);
    bool bien = false;
    try {
        bien = Valor::sax_parse(texto.begin(), texto.end(), &c, nlohmann::json::input_format_t::json, true);
    } catch (const std::exception& e) {
        return Error(e.what());
    }
    if (!bien) return Error(c.error().empty() ? "invalid JSON" : c.error());
    return Resultado<Valor>(boost::system::in_place_value, std::move(raiz));
}

void fallar(std::string texto) { throw Fallo{std::move(texto)}; }

std::string leer_texto(const Valor& v) {
    if (!v.is_string()) fallar("invalid type: " + std::string(v.type_name()) + ", expected a string");
    return v.get<std::string>();
}

bool leer_booleano(const Valor& v) {
    if (!v.is_boolean()) fallar("invalid type: " + std::string(v.type_name()) + ", expected a boolean");
    return v.get<bool>();
}

uint64_t leer_u64(const Valor& v) {
    if (v.is_number_unsigned()) return v.get<uint64_t>();
    if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
    fallar("invalid value: " + v.dump() + ", expected u64");
}

uint32_t leer_u32(const Valor& v) {
    uint64_t n = 0;
    try {
        n = leer_u64(v);
    } catch (const Fallo&) {
        fallar("invalid value: " + v.dump() + ", expected u32");
    }
    if (n > UINT32_MAX) fallar("invalid value: integer `" + std::to_string(n) + "`, expected u32");
    return static_cast<uint32_t>(n);
}

void leer_registro(const Valor& v, std::string_view nombre, std::initializer_list<std::string_view> campos, bool todos,
                   const std::function<void(size_t, const Valor&)>& campo) {
    std::vector<bool> visto(campos.size(), false);
    if (v.is_object()) {
        for (const auto& [clave, valor] : v.items()) {
            size_t i = 0;
            for (auto c : campos) {
                if (c == clave) break;
                ++i;
            }
            if (i == campos.size()) continue;
            campo(i, valor);
            visto[i] = true;
        }
    } else if (v.is_array()) {
        if (v.size() > campos.size())
            fallar("invalid length " + std::to_string(v.size()) + ", expected " + std::string(nombre) + " with " +
                   std::to_string(campos.size()) + " elements");
        for (size_t i = 0; i < v.size(); ++i) {
            campo(i, v[i]);
            visto[i] = true;
        }
    } else {
        fallar("invalid type: " + std::string(v.type_name()) + ", expected " + std::string(nombre));
    }
    if (!todos) return;
    size_t i = 0;
    for (auto c : campos) {
        if (!visto[i++]) fallar("missing field `" + std::string(c) + "` in " + std::string(nombre));
    }
}

void leer_lista(const Valor& v, const std::function<void(const Valor&)>& elemento) {
    if (!v.is_array()) fallar("invalid type: " + std::string(v.type_name()) + ", expected a sequence");
    for (const auto& e : v) elemento(e);
}

}  // namespace brinvel::json
