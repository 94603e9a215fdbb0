// Points one language-model provider at a test server until the end of the
// scope, as BRINVEL_ANTHROPIC or BRINVEL_DEEPSEEK does for the program.
#pragma once

#include "asistente/proveedor.hpp"

#include <string>
#include <utility>

namespace prueba {

class UrlProveedor {
public:
    UrlProveedor(brinvel::Proveedor proveedor, std::string url) : previas_(brinvel::urls_proveedores()) {
        auto urls = previas_;
        (proveedor == brinvel::Proveedor::DeepSeek ? urls.deepseek : urls.anthropic) = std::move(url);
        brinvel::fijar_urls_proveedores(std::move(urls));
    }
    ~UrlProveedor() { brinvel::fijar_urls_proveedores(previas_); }
    UrlProveedor(const UrlProveedor&) = delete;
    UrlProveedor& operator=(const UrlProveedor&) = delete;

private:
    brinvel::UrlsProveedores previas_;
};

}  // namespace prueba
