#include "instruments/drivers/dmm_reading.h"

#include <cmath>
#include <string>

#include "instruments/inst_lang.h"
#include "instruments/inst_util.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/text.h"

namespace vrx {
namespace {

// A status that stays set without saying "ready" ends g_wait at once: a
// tick between polls keeps them from crowding the bus.
constexpr double STATUS_PAUSE_SECONDS = 0.055;

}  // namespace

int dmm_unexpected() { return record_error("DRIVER ERROR-> UNEXPECTED RESPONSE FROM DMM"); }

int dmm_ready(int error_bit)
{
    const int stb = g_wait(0);
    if (stb < 0)
        return -1;
    if (stb & error_bit)
        return record_error("DRIVER ERROR-> %s HAS INTERNAL ERROR", "DMM");
    return 0;
}

int dmm_service_off(const ReadingWait& wait, int rc)
{
    (void)inst_write(wait.service_off);
    return rc;
}

int dmm_await_reading(const ReadingWait& wait, long seconds, double* result)
{
    Clock& clock = station_clock();
    const Micros start = clock.now_us();
    for (;;) {
        const int stb = g_wait(1);
        if (stb < 0)
            return dmm_service_off(wait, -1);
        if (stb & wait.error_bit)
            return dmm_service_off(wait, record_error("DRIVER ERROR-> %s HAS INTERNAL ERROR", "DMM"));
        if (stb & wait.ready_bit)
            break;
        if (stb != 0)
            wait_seconds(STATUS_PAUSE_SECONDS);
        if (clock.now_us() - start >= static_cast<Micros>(seconds) * 1000000)
            return dmm_service_off(wait, record_error("%s", wait.timeout_message));
    }
    std::string reply;
    if (inst_read(&reply) == -1)
        return dmm_service_off(wait, -1);
    const auto value = leading_number(reply);
    if (!value)
        return dmm_service_off(wait, dmm_unexpected());
    // An overloaded input is no reading, whatever the meter's number for it.
    if (std::fabs(*value) > DMM_OVERLOAD)
        return dmm_service_off(wait, record_error("DRIVER ERROR-> %s OVER RANGED", "DMM"));
    *result = *value;
    return inst_write(wait.service_off);
}

}  // namespace vrx
