// The q_config file: the header and footer sections of certificate
// questions, read as the station reads them. No screen: vrxcheck uses it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vrx {

constexpr std::size_t QCONFIG_LINE_MAX = 256;
constexpr std::size_t QPROMPT_MAX = 128;
constexpr std::size_t QCHOICE_MAX = 125;
constexpr int QCHOICES_MAX = 9;

struct CertVariable {
    const char* name;
    std::size_t max;       // characters kept
    unsigned skip_modes;   // bit n: asked in skip mode n
};
// The certificate variables, their sizes and when they are asked.
const CertVariable* cert_variable(std::string_view name);
extern const CertVariable CERT_VARIABLES[];
extern const std::size_t CERT_VARIABLE_COUNT;

enum class QKind : char { optional = ' ', required = '*', fixed = '=', selection = '&' };

struct Question {
    int line = 0;
    std::string variable;
    QKind kind = QKind::optional;
    bool active = true;
    std::string prompt;
    std::string help;
    std::vector<std::string> choices;  // "%d. " numbered
};

enum class SectionEnd {
    end_line,       // .ENDHEADER / .ENDFOOTER
    missing,        // no start line in the file
    other_line,     // a line the format does not know ended it early
    end_of_file,    // the file ended inside the section
    unknown_variable,
    tenth_choice,
};

struct QSection {
    std::vector<Question> questions;
    SectionEnd end = SectionEnd::missing;
    int end_line = 0;          // the line that ended it
    std::string unknown;       // the unknown variable's name
};

// Section 0 the header, 1 the footer.
QSection parse_qconfig(std::string_view text, int section);
// vrxcheck's check: 0 when both sections read to their end lines (summary
// filled), -1 with the line and the message.
int check_qconfig_text(std::string_view text, int* line, std::string* message, std::string* summary);

}  // namespace vrx
