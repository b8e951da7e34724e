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

// Past the clock check to the first screen of DUT selection.
inline void start_up(Terminal& t)
{
    ASSERT_TRUE(reach(t, "Verify date/time")) << t.screen();
    // RETURN typed before the prompt is up is dropped: again until it counts.
    for (int attempt = 0; attempt < 5; ++attempt) {
        ASSERT_TRUE(t.wait_for_row(19, "INPUT:")) << t.screen();
        t.key(Key::Enter);
        if (t.wait_gone("Verify date/time", 2s))
            return;
    }
    FAIL() << "the clock check never took RETURN:\n" << t.screen();
}

// A menu choice: the number, then RETURN. A prompt drops keys typed before
// it is up, and the prompt row of the previous screen may still show: the
// number is typed again until the menu echoes it.
inline void choose(Terminal& t, int item)
{
    const std::string digits = std::to_string(item);
    for (int attempt = 0; attempt < 5; ++attempt) {
        ASSERT_TRUE(t.wait_for_row(19, "ENTER SELECTION NUMBER:")) << t.screen();
        t.type(digits);
        if (t.wait_for_row(19, "ENTER SELECTION NUMBER: " + digits, 2s)) {
            t.key(Key::Enter);
            return;
        }
    }
    FAIL() << "the menu never took " << digits << ":\n" << t.screen();
}

// Text on the input line after `prompt`, confirmed with RETURN once echoed.
inline void answer(Terminal& t, const char* prompt, const std::string& text)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        ASSERT_TRUE(t.wait_for_row(19, prompt)) << t.screen();
        t.type(text);
        if (t.wait_for_row(19, std::string(prompt) + " " + text, 2s)) {
            t.key(Key::Enter);
            return;
        }
    }
    FAIL() << "the prompt never took " << text << ":\n" << t.screen();
}

// The serial-number entry with its confirmation.
inline void enter_serial(Terminal& t, const char* serial)
{
    ASSERT_TRUE(t.wait_for("Enter DUT Serial Number")) << t.screen();
    answer(t, "INPUT:", serial);
    ASSERT_TRUE(t.wait_for(std::string("Current Serial Number is ") + serial)) << t.screen();
    ASSERT_TRUE(t.wait_for("Is this correct?"));
    t.key(Key::Enter);  // Yes is preselected
}

// RETURN for a warning box or a waiting bench test, once its prompt is up.
inline void acknowledge(Terminal& t)
{
    ASSERT_TRUE(t.wait_for_row(19, "PRESS RETURN KEY TO CONTINUE")) << t.screen();
    t.key(Key::Enter);
}

}  // namespace vrx::e2e
