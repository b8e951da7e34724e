#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/error.h"
#include "ui/os_stubs.h"

using namespace vrx;

TEST(Stubs, EveryStubbedFunctionAnswersWithItsOwnMessage)
{
    // Each of the documented names once: a name left out of the table, or
    // given twice, leaves an empty or a repeated row.
    const std::set<std::string_view> distinct(stubbed_functions.begin(), stubbed_functions.end());
    EXPECT_EQ(distinct.size(), stubbed_functions.size());
    for (std::string_view name : stubbed_functions) {
        clear_error();
        EXPECT_EQ(stub_call(name), -1) << name;
        EXPECT_EQ(std::string(current_error_text()),
                  "Unexpected call to stubbed out function " + std::string(name) + "()");
        EXPECT_TRUE(is_stubbed_function(name)) << name;
    }
    // Functions with a driver or module of their own are not among them.
    for (const char* name : {"hp3478a", "rm72", "Dm", "vert_gain", "findlastseq", "printlastseq", ""})
        EXPECT_FALSE(is_stubbed_function(name)) << name;
}
