// The sound system hangs: another program left JACK's metadata database
// locked, and every client library that starts waits on it. Voice must say so
// within its start limit, now and in every later session. Its own program:
// PortAudio starts once per process, and the lock lives in a private
// /dev/shm of this process, so nothing else on the machine sees it.
#include "voz/voz.hpp"

#include "apoyo/esperar.hpp"
#include "apoyo/nodo_apoyo.hpp"
#include "dobles/nodo_falso.hpp"

#include <gtest/gtest.h>

#include <db.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

using namespace brinvel;
using namespace std::chrono_literals;

namespace {

// A /dev/shm of this process's own. Must run before any thread starts.
std::string shm_privado() {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mount /: ") + std::strerror(errno);
    if (::mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777") != 0)
        return std::string("mount /dev/shm: ") + std::strerror(errno);
    return {};
}

// In the child: opens JACK's metadata database the way its client library
// does, takes the write lock of its first page and keeps it until killed.
[[noreturn]] void tener_el_cerrojo(int aviso) {
    const std::string dir = "/dev/shm/jack_db-" + std::to_string(::getuid());
    ::mkdir(dir.c_str(), 0777);
    DB_ENV* env = nullptr;
    DB* db = nullptr;
    if (db_env_create(&env, 0) != 0 ||
        env->open(env, dir.c_str(), DB_CREATE | DB_INIT_LOCK | DB_INIT_MPOOL | DB_THREAD, 0) != 0 ||
        db_create(&db, env, 0) != 0 ||
        db->open(db, nullptr, (dir + "/metadata.db").c_str(), nullptr, DB_HASH, DB_CREATE | DB_THREAD, 0666) != 0)
        ::_exit(1);
    DB_LOCK_ILOCK pagina{};
    pagina.pgno = 0;
    pagina.type = DB_PAGE_LOCK;
    DB_MPOOLFILE* mpf = db->get_mpf(db);
    u_int32_t quien = 0;
    DB_LOCK cerrojo;
    DBT objeto{};
    objeto.data = &pagina;
    objeto.size = sizeof pagina;
    if (mpf->get_fileid(mpf, pagina.fileid) != 0 || env->lock_id(env, &quien) != 0 ||
        env->lock_get(env, quien, 0, &objeto, DB_LOCK_WRITE, &cerrojo) != 0)
        ::_exit(1);
    (void)!::write(aviso, "x", 1);
    for (;;) ::pause();
}

// The child holding the lock, killed with the test.
struct CerrojoJack {
    pid_t pid = -1;
    std::string error;
    CerrojoJack() {
        int t[2];
        if (::pipe(t) != 0) {
            error = "pipe";
            return;
        }
        pid = ::fork();
        if (pid == 0) {
            ::close(t[0]);
            tener_el_cerrojo(t[1]);
        }
        ::close(t[1]);
        char c;
        if (pid < 0 || ::read(t[0], &c, 1) != 1) error = "el proceso hijo no tomó el cerrojo";
        ::close(t[0]);
    }
    ~CerrojoJack() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

std::vector<std::string> avisos(const Compartido& c) {
    return con_estado(c, [](Estado& e) {
        std::vector<std::string> v;
        for (auto& a : e.avisos) v.push_back(a.texto);
        return v;
    });
}

TEST(VozAudioBloqueado, ElMicrofonoDiceQueElSistemaDeAudioNoResponde) {
    if (auto e = shm_privado(); !e.empty()) GTEST_SKIP() << "sin /dev/shm propio (hace falta root): " << e;
    CerrojoJack jack;
    ASSERT_TRUE(jack.error.empty()) << jack.error;

    Runtime rt{2};
    testing::internal::CaptureStderr();
    // Two sessions one after the other: the second must not wait behind the first.
    for (int sesion = 0; sesion < 2; ++sesion) {
        SCOPED_TRACE("sesión " + std::to_string(sesion + 1));
        auto par = nodo::crear_par_falso(rt.ejecutor(), nodo::llave_de_secreto(nodo::prueba::secreto_nuevo()),
                                         nodo::llave_de_secreto(nodo::prueba::secreto_nuevo()));
        Compartido tecnico{estado_inicial(std::chrono::steady_clock::now()), nullptr};
        Compartido ayudado{estado_inicial(std::chrono::steady_clock::now()), nullptr};
        auto voz_ayudado = iniciar_voz(par.b, audio_portaudio(), ayudado, rt.ejecutor());
        auto voz_tecnico = iniciar_voz(par.a, audio_portaudio(), tecnico, rt.ejecutor());
        voz_tecnico.abierto->store(true);
        voz_tecnico.microfono.enviar(true);
        // The toolbar's button goes back to closed and the technician reads why.
        EXPECT_TRUE(prueba::esperar([&] { return !voz_tecnico.abierto->load() && !avisos(tecnico).empty(); }, 120s));
        auto v = avisos(tecnico);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].rfind("No se pudo abrir el micrófono: el sistema de audio no respondió en ", 0), 0u) << v[0];
    }
    auto err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("bocinas: el sistema de audio no respondió en "), std::string::npos) << err;
    EXPECT_NE(err.find("micrófono: el sistema de audio no respondió en "), std::string::npos) << err;
}

}  // namespace
