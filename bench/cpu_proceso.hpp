// Processor time (user + system, every thread, the ended ones too) of another
// process, read from its CPU clock to the nanosecond: /proc counts in clock
// ticks (10 ms), too coarse for a cost of a millisecond or less per event.
#pragma once

#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

// -1 when unknown (the process is gone).
inline double cpu_de_proceso_ms(pid_t pid) {
    clockid_t reloj{};
    timespec t{};
    if (::clock_getcpuclockid(pid, &reloj) == 0 && ::clock_gettime(reloj, &t) == 0)
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    // Without the clock, /proc's ticks.
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto i = s.rfind(')');
    if (i == std::string::npos) return -1;
    std::istringstream campos(s.substr(i + 2));
    std::string c;
    double ticks = 0;
    // Fields 3.. after the name; utime is field 14, stime 15.
    for (int n = 3; n <= 15 && campos >> c; ++n)
        if (n == 14 || n == 15) ticks += std::stod(c);
    return ticks * 1e3 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}
