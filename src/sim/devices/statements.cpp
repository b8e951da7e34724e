/*
 * Cuts a message into statements and reads numbers, trimming blanks first so that spacing does not
 * matter.
 */
#include "sim/devices/statements.h"

#include "platform/text.h"

namespace vrx::sim {

std::vector<Statement> split_statements(std::string_view message)
{
    std::vector<Statement> out;
    std::size_t start = 0;
    // With <=, a message ending in a separator yields one last empty piece, which is dropped;
    // start then passes size() and the loop ends.
    while (start <= message.size()) {
        std::size_t end = message.find_first_of(";\n", start);
        if (end == std::string_view::npos)
            end = message.size();
        const std::string s = trim(message.substr(start, end - start));
        start = end + 1;
        if (s.empty())
            continue;
        const std::size_t blank = s.find_first_of(" \t");
        Statement st;
        // Without a blank the position is npos and the whole piece is the word, leaving rest
        // empty.
        st.word = upper_case(s.substr(0, blank));
        if (blank != std::string::npos)
            st.rest = trim(std::string_view(s).substr(blank + 1));
        out.push_back(std::move(st));
    }
    return out;
}

std::optional<double> number_of(std::string_view text)
{
    double v = 0.0;
    if (!parse_double(trim(text), &v))
        return std::nullopt;
    return v;
}

}  // namespace vrx::sim
