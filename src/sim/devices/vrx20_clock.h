// The simulated VRX20's own calendar clock: the station clock's time of day
// plus whatever DATE and TIME have moved it by, so it keeps running.
#pragma once

#include <ctime>
#include <string>

namespace vrx::sim::vrx20 {

class DutClock {
public:
    // "\"yyyy-mm-dd\"" and "\"hh:mm:ss\"", as the queries answer.
    std::string date() const;
    std::string time() const;
    // From "yyyy-mm-dd" (1980-2099) and "hh:mm:ss"; false on a bad text.
    bool set_date(const std::string& text);
    bool set_time(const std::string& text);

private:
    std::tm now(std::time_t* t) const;
    void move_to(std::tm tm, std::time_t was);

    std::time_t offset_ = 0;
};

}  // namespace vrx::sim::vrx20
