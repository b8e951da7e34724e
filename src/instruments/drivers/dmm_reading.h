#pragma once
// What the multimeters that announce a reading by service request share:
// the wait for it, the reading itself, and the request switched off again
// on every way out.

namespace vrx {

// The HP 3478A and the Fluke meters read +9.99999E+9 when overloaded.
inline constexpr double DMM_OVERLOAD = 1.9e9;

// "DRIVER ERROR-> UNEXPECTED RESPONSE FROM DMM". Gives -1.
int dmm_unexpected();

struct ReadingWait {
    int error_bit;                // status bit of the meter's internal error
    int ready_bit;                // status bit of a reading ready
    const char* service_off;      // the message that ends the service request
    const char* timeout_message;  // the meter's own words for a reading that never came
};

// Polls the meter (a clock tick between polls while its status stays set
// without saying "ready") for at most `seconds`, then reads and returns the
// reading. An overload, no number, the internal error or the time limit fail
// with their messages. The service request is switched off however it ends.
// 0 or -1.
int dmm_await_reading(const ReadingWait& wait, long seconds, double* result);

// The poll before every statement: -1 when it fails or the meter reports
// its internal error (`error_bit`), else 0.
int dmm_ready(int error_bit);

// Sends `service_off` and gives rc: for the ways out before the wait.
int dmm_service_off(const ReadingWait& wait, int rc);

}  // namespace vrx
