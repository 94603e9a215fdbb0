#include "asincronia/espera.hpp"

namespace brinvel::detalle {

boost::asio::execution_context::id ServicioEsperas::id;

ServicioEsperas::ServicioEsperas(boost::asio::execution_context& contexto)
    : boost::asio::execution_context::service(contexto), registro_(std::make_shared<RegistroEsperas>()) {}

void ServicioEsperas::shutdown() {
    std::list<std::shared_ptr<NodoEspera>> nodos;
    {
        std::lock_guard l(registro_->m);
        registro_->cerrado = true;
        nodos.swap(registro_->nodos);
    }
    // Outside the lock: destroying a coroutine may release other waits.
    for (auto& n : nodos) n->descartar();
}

std::shared_ptr<RegistroEsperas> registro_de(const boost::asio::any_io_executor& ex) {
    auto& contexto = boost::asio::query(ex, boost::asio::execution::context);
    return boost::asio::use_service<ServicioEsperas>(contexto).registro();
}

}  // namespace brinvel::detalle
