// What an operator does on the way through vrxcal's start-up and selection
// screens, for the end-to-end tests: each step waits for its screen, types,
// and checks that the program took the keys.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "station_fixture.h"
#include "terminal.h"

namespace vrx::e2e {

// Start-up boxes of subsystems this build lacks are acknowledged on the way.
inline bool reach(Terminal& t, const char* text, std::chrono::seconds limit = 40s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (t.wait_for(text, 300ms))
            return true;
        if (t.screen().find("VEXA SYSTEM ERROR") != std::string::npos &&
            t.screen().find(text) == std::string::npos) {
            t.key(Key::Enter);
            (void)t.wait_gone("VEXA SYSTEM ERROR", 3s);
        }
    }
    return false;
}

inline Options program(const StationFixture& s, const char* name)
{
    return Options{.argv = {std::string(VRX_BIN_DIR) + "/" + name}, .env = s.env(), .cwd = s.work().string()};
}

// Keys are typed once, when the prompt that takes them is ready: a prompt
// drops what was typed before it was drawn, never what comes after.

// Past the clock check to the first screen of DUT selection.
inline void start_up(Terminal& t)
{
    ASSERT_TRUE(reach(t, "Verify date/time")) << t.screen();
    ASSERT_TRUE(t.wait_for_prompt(19, "INPUT:")) << t.screen();
    t.key(Key::Enter);
    ASSERT_TRUE(t.wait_gone("Verify date/time")) << "the clock check lost RETURN:\n" << t.screen();
}

// A menu choice: the number, then RETURN once the menu has echoed it.
inline void choose(Terminal& t, int item)
{
    const std::string digits = std::to_string(item);
    ASSERT_TRUE(t.wait_for_prompt(19, "ENTER SELECTION NUMBER:")) << t.screen();
    t.type(digits);
    ASSERT_TRUE(t.wait_for_row(19, "ENTER SELECTION NUMBER: " + digits))
        << "the menu lost " << digits << ":\n" << t.screen();
    t.key(Key::Enter);
}

// Text on the input line after `prompt`, confirmed with RETURN once echoed.
inline void answer(Terminal& t, const char* prompt, const std::string& text)
{
    ASSERT_TRUE(t.wait_for_prompt(19, prompt)) << t.screen();
    t.type(text);
    ASSERT_TRUE(t.wait_for_row(19, std::string(prompt) + " " + text))
        << "the prompt lost keys of " << text << ":\n" << t.screen();
    t.key(Key::Enter);
}

// The serial-number entry with its confirmation (a control file without a
// GET_SN section).
inline void enter_serial(Terminal& t, const char* serial)
{
    ASSERT_TRUE(t.wait_for("Enter DUT Serial Number")) << t.screen();
    answer(t, "INPUT:", serial);
    ASSERT_TRUE(t.wait_for(std::string("Current Serial Number is ") + serial)) << t.screen();
    ASSERT_TRUE(t.wait_for("Is this correct?"));
    t.key(Key::Enter);  // Yes is preselected
}

// The serial number of the simulated DUT (its GET_SN section reads the DUT's
// own): nothing to confirm.
inline constexpr const char* SIMULATED_SERIAL = "B010123";
inline void enter_dut_serial(Terminal& t, const char* serial = SIMULATED_SERIAL)
{
    ASSERT_TRUE(t.wait_for("Enter DUT Serial Number")) << t.screen();
    answer(t, "INPUT:", serial);
    ASSERT_TRUE(t.wait_gone("Enter DUT Serial Number")) << t.screen();
}

// RETURN for a warning box or a waiting bench test, once its prompt is up.
inline void acknowledge(Terminal& t)
{
    ASSERT_TRUE(t.wait_for_prompt(19, "PRESS RETURN KEY TO CONTINUE")) << t.screen();
    t.key(Key::Enter);
}

// A calibration or verification sequence that cannot ship ends with the
// warning that says so; RETURN for it.
inline void shipping_warning(Terminal& t)
{
    ASSERT_TRUE(t.wait_for("THIS INSTRUMENT DOES NOT MEET SHIPPING CRITERIA")) << t.screen();
    acknowledge(t);
}

}  // namespace vrx::e2e
