// The instrument station with a table of generic statements: each is run
// through a family entry point, and what it sent and was answered on the
// bus, its result, its status and its message are checked in turn.
#pragma once

#include <cmath>
#include <functional>
#include <limits>
#include <span>
#include <string>

#include "inst_fixture.h"

namespace vrx::test {

inline constexpr double NOT_CHECKED = std::numeric_limits<double>::quiet_NaN();

struct Statement {
    const char* command;
    int rc;
    const char* bus;      // messages and replies as the bus carried them
    const char* message;  // "" when none is recorded
    double result = NOT_CHECKED;
};

class DriverStation : public InstrumentStation {
protected:
    // Runs `call(command, &result)` for each row, in order: later rows see
    // what earlier ones set.
    void expect_statements(std::span<const Statement> rows, const std::function<int(const char*, double*)>& call)
    {
        for (const Statement& s : rows) {
            SCOPED_TRACE(s.command);
            bus().clear_trace();
            clear_error();
            double result = -12345.0;
            EXPECT_EQ(call(s.command, &result), s.rc);
            EXPECT_EQ(messages_on_bus(), s.bus);
            if (*s.message) {
                EXPECT_STREQ(current_error_text(), s.message);
            } else {
                EXPECT_FALSE(error_pending()) << current_error_text();
            }
            if (!std::isnan(s.result)) {
                EXPECT_DOUBLE_EQ(result, s.result);
            }
        }
    }
};

}  // namespace vrx::test
