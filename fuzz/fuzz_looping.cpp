// The looping criteria as the operator types them: any keys give an edited
// text of at most 34 of the accepted characters, and any text gives criteria
// in range that follow the documented rules (the last action letter and the
// last test-result letter count, the last number is the loop count, held at
// 32767; no number loops without end), shown in the header as a short text.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "executive/os_sel_seq.h"
#include "ui/keyboard.h"
#include "ui/menu_select.h"

namespace {

// The rules, read from the text independently of the parser.
vrx::LoopingCriteria expected(std::string_view text, std::int16_t default_action)
{
    vrx::LoopingCriteria c{-1, -1, default_action};
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (std::toupper(static_cast<unsigned char>(text[i]))) {
        case '?': c.action = 0; break;
        case 'C': c.action = 1; break;
        case 'X': c.action = 2; break;
        case 'F': c.stop_on = -1; break;
        case 'P': c.stop_on = 0; break;
        default:
            if (std::isdigit(static_cast<unsigned char>(text[i]))) {
                long v = 0;
                for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
                    v = std::min(v * 10 + (text[i] - '0'), 32767L);
                --i;
                c.loop_count = static_cast<std::int16_t>(v);
            }
        }
    }
    return c;
}

void check(std::string_view text, std::int16_t default_action)
{
    vrx::LoopingCriteria got{99, 99, 99};
    vrx::parse_looping(text, &got);
    const vrx::LoopingCriteria want = expected(text, default_action);
    if (got.loop_count != want.loop_count || got.stop_on != want.stop_on || got.action != want.action)
        std::abort();
    for (int pass : {0, 1, 32767}) {
        const std::string shown = vrx::looping_text(got, pass, default_action);
        if (shown.size() > 39)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::int16_t default_action = static_cast<std::int16_t>(data[0] % 3);
    vrx::ctl().fail_action = default_action;
    const std::string_view keys(reinterpret_cast<const char*>(data) + 1, size - 1);

    // Straight into the parser.
    check(keys, default_action);

    // Through the editor: only accepted keys stay, up to its length.
    vrx::clear_queued_keys();
    vrx::queue_keys(keys);
    vrx::queue_keys("\r");
    std::string edited;
    vrx::edit_looping(edited, vrx::LOOPING_MAX + 1);
    vrx::clear_queued_keys();
    if (edited.size() > static_cast<std::size_t>(vrx::LOOPING_MAX))
        std::abort();
    for (char c : edited) {
        if (std::string_view("PpFfXxCc?0123456789").find(c) == std::string_view::npos)
            std::abort();
    }
    // A 0 only continues a number: the count is never 0 nor begins with it.
    for (std::size_t i = 0; i < edited.size(); ++i) {
        if (edited[i] == '0' && (i == 0 || !std::isdigit(static_cast<unsigned char>(edited[i - 1]))))
            std::abort();
    }
    check(edited, default_action);
    return 0;
}
