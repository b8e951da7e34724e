// The g_config loader: any text loads or is refused with a recorded error
// naming its line; it never crashes, and the due check copes with whatever
// dates the records hold.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/run.h"
#include "instruments/inst_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* f = std::tmpfile();
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::rewind(f);
    vrx::run().station_number = 1;
    if (vrx::load_g_config_stream(f, "g_config") == 0)
        (void)vrx::check_cal_due();
    std::fclose(f);
    vrx::reset_instrument_state();
    return 0;
}
