// The r_config reader: any text loads or is refused with a recorded error
// and the line it stopped at; it never crashes or hangs, and a refused file
// leaves no routes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "routing/r_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* f = std::tmpfile();
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::rewind(f);
    vrx::RouteConfig cfg;
    int line = 0;
    const vrx::RConfigStatus status = vrx::parse_r_config(f, &cfg, &line);
    std::fclose(f);
    if (status != vrx::RConfigStatus::ok && (!cfg.ports.empty() || !cfg.conns.empty() || !cfg.paths.empty()))
        std::abort();
    return 0;
}
