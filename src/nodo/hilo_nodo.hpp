// The endpoint's own thread: one io_context run by one thread, so the
// endpoint's work never waits behind, or wakes, the caller's pool.
//
// Lifetime:
// - The thread belongs to a service of the caller's execution context (the
//   context behind the executor given to Nodo::crear), not to the endpoint.
// - It runs while its HiloNodo handle exists (held by the endpoint's core, or
//   by its relay channel for the relay connection's thread), then finishes
//   what is queued and ends by itself; it is joined later
//   by a caller's thread (when the next endpoint starts, or at the latest when
//   the caller's context shuts down). No code joins from inside the thread.
// - When the caller's context shuts down (its destructor), every endpoint
//   thread of that context is stopped and joined, and the work it left queued
//   is destroyed, before that context destroys its own handlers: nothing an
//   endpoint runs can touch the caller's context after that. What those
//   handlers leave on an endpoint's queue as they go is destroyed when the
//   caller's context destroys its services.
#pragma once

#include "base/error.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <memory>

namespace brinvel::nodo {

class HiloNodo {
public:
    // Starts a thread tied to the execution context of `del_llamador`; an
    // error when that context is shutting down.
    static Resultado<std::shared_ptr<HiloNodo>> crear(const boost::asio::any_io_executor& del_llamador);
    // Lets the thread end once its queue is empty; never waits for it.
    ~HiloNodo() = default;
    HiloNodo(const HiloNodo&) = delete;
    HiloNodo& operator=(const HiloNodo&) = delete;

    boost::asio::any_io_executor ejecutor() const;

    class Contexto;

private:
    using Guardia = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
    HiloNodo(std::shared_ptr<Contexto> io, Guardia guardia);

    std::shared_ptr<Contexto> io_;
    Guardia guardia_;
};

}  // namespace brinvel::nodo
