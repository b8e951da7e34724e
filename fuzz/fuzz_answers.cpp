// Answer files of unattended runs: any bytes give answers whose texts fit a
// screen row and whose keys read back the same, or a recorded error on a
// line of the file with nothing kept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "ui/answers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vrx::AnswerFile file;
    int line = 0;
    if (vrx::parse_answers(text, &file, &line) == 0) {
        if (line != 0 || file.answers.size() > vrx::ANSWERS_MAX)
            std::abort();
        for (const vrx::Answer& a : file.answers) {
            if (a.text.empty() || a.text.size() > vrx::ANSWER_TEXT_MAX || a.keys.empty() || a.line < 1)
                std::abort();
            std::vector<int> again;
            if (vrx::parse_keys(vrx::key_text(a.keys), &again) != 0 || again != a.keys)
                std::abort();
        }
    } else if (line < 1 || !file.answers.empty() || !file.keys_ahead.empty()) {
        std::abort();
    }
    vrx::clear_error();
    return 0;
}
