// The station files of step execution that come from outside: any text as
// a q_config (both sections) and as a variable-rate list is read or refused
// with its line, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "steps/qconfig_parse.h"
#include "steps/varfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (int section = 0; section < 2; ++section) {
        const vrx::QSection q = vrx::parse_qconfig(text, section);
        for (const vrx::Question& question : q.questions) {
            if (question.choices.size() > static_cast<std::size_t>(vrx::QCHOICES_MAX) ||
                question.prompt.size() > vrx::QPROMPT_MAX)
                __builtin_trap();
        }
    }
    int line = 0;
    std::string message, summary;
    (void)vrx::check_qconfig_text(text, &line, &message, &summary);
    (void)vrx::check_var_text(text, &line, &message, &summary);
    (void)vrx::var_line_lists(text, "gain");
    return 0;
}
