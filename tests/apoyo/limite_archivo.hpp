// Makes every write past `bytes` fail with EFBIG, as a full disk would, until
// the end of the scope.
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace prueba {

class LimiteArchivo {
public:
    explicit LimiteArchivo(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &previo_);
        senal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit nuevo = previo_;
        nuevo.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &nuevo);
    }
    ~LimiteArchivo() {
        ::setrlimit(RLIMIT_FSIZE, &previo_);
        std::signal(SIGXFSZ, senal_);
    }
    LimiteArchivo(const LimiteArchivo&) = delete;
    LimiteArchivo& operator=(const LimiteArchivo&) = delete;

private:
    rlimit previo_{};
    void (*senal_)(int) = nullptr;
};

}  // namespace prueba
