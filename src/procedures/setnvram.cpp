#include "procedures/setnvram.h"

#include <cstdint>

#include "dut/rdutlib.h"
#include "platform/error.h"
#include "sim/station/station.h"
#include "steps/tmode.h"
#include "ui/keyboard.h"
#include "ui/menu_box.h"

namespace vrx {
namespace {

// The value the probe writes. A word that already holds it would read the
// same whether the write took or not, and a writable NV RAM would be asked
// to open for ever: such a word is probed with the next value.
constexpr std::int16_t PROBE_VALUE = 555;

}  // namespace

int probe_nv_protection(long address)
{
    std::int16_t v0 = 0, v1 = 0, v2 = 0;
    if (getLongConst(address, -1, &v0) == -1)
        return -1;
    const std::int16_t probe = v0 == PROBE_VALUE ? PROBE_VALUE + 1 : PROBE_VALUE;
    if (setLongConst(address, -1, probe) == -1 || getLongConst(address, -1, &v1) == -1 ||
        setLongConst(address, -1, v0) == -1 || getLongConst(address, -1, &v2) == -1)
        return -1;
    return v2 != v1 ? NV_WRITABLE : NV_PROTECTED;
}

std::vector<std::string> write_protect_lines(int wanted)
{
    return {"-------- MEMORY WRITE PROTECT SWITCH --------",
            " ",
            "LOCATE TWO HOLES NEAR RIGHT FRONT SIDE OF DUT",
            "USING A NON-METALLIC TOOL -                  ",
            "PUSH SWITCH, THROUGH THE HOLE TOWARDS THE",
            wanted == NV_WRITABLE ? " FRONT" : " REAR",
            " ",
            " "};
}

int wpSwitchCheck(int wanted, long address)
{
    for (;;) {
        const int state = probe_nv_protection(address);
        if (state == -1)
            return -1;
        if (state == wanted)
            return 0;
        const std::vector<std::string> lines = write_protect_lines(wanted);
        if (tmode_has('g') || tmode_has('b'))
            scroll_lines_paged(lines);
        else
            show_lines_wait(lines);
        clear_work();
        // Confirmed: on the simulated station its operator now pushes the
        // switch (or says why not, which ends the guidance).
        if (sim::Station* station = sim::current_station()) {
            if (station->sim_operator().carry_out(lines) == -1)
                return -1;
        } else if (no_operator()) {
            return record_error("VEXA ERROR-> NO OPERATOR TO PUSH THE WRITE PROTECT SWITCH");
        }
    }
}

}  // namespace vrx
