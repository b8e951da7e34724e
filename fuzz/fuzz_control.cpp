// Control files: the check of the whole file, and for a file that passes,
// the run-time queries over every test, sequence, section and step it has.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "control/cntl_interface.h"
#include "core/settings.h"

namespace {

// The labels of every section of the file, read with the lexer.
std::vector<std::string> section_labels(const uint8_t* data, size_t size)
{
    std::vector<std::string> out;
    vrx::CntlStream in(reinterpret_cast<const char*>(data), size);
    vrx::TokenState ts(in);
    bool after_section = false;
    for (int fresh = 1; get_token(ts, fresh) == 0 && ts.cls != vrx::TOK_EOF; fresh = 0) {
        if (ts.is_keyword(vrx::KW_SECTION))
            after_section = true;
        else if (after_section && ts.is(vrx::TOK_LABEL)) {
            out.emplace_back(ts.view());
            after_section = false;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vrx;
    ctl().log_mode = LOG_OFF;  // the queries' data-log records go nowhere
    ControlIndex index;
    CntlStream in(reinterpret_cast<const char*>(data), size);
    if (begin(in, CHECK_MODE, &index) != 0)
        return 0;

    std::FILE* f = std::tmpfile();
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    if (cntl_open_stream(f, "fuzz", "FUZZ") != 0)
        __builtin_trap();  // the same bytes passed the check above
    cntl_set_spec_type("PV");
    std::vector<std::string> labels, names, functions;
    if (cntl_sequence_labels(&labels) > 0) {
        for (const std::string& s : labels)
            (void)cntl_sequence_tests(s.c_str(), &names, &functions);
    }
    const std::vector<std::string> sections = section_labels(data, size);
    for (const LabelNode& test : index.tests) {
        if (CntlBegin(test.label.c_str()) != 0)
            continue;
        VarRecord var{};
        char** lines = nullptr;
        double v = 0;
        (void)CntlVar("x", &var, SCOPE_TEST);
        (void)CntlMText("x", &lines, SCOPE_TEST);
        int n = 0;
        for (double* p = CntlTabFirst("x", &v); p && n < 100000; p = CntlTabNext(&v))
            ++n;
        for (const std::string& s : sections) {
            StepSpec spec{};
            int steps = 0;
            for (StepSpec* p = CntlFirstStep(s.c_str(), &spec); p && steps < 100000;
                 p = CntlNextStep(&spec)) {
                (void)CntlVar("x", &var, SCOPE_STEP);
                (void)CntlVar("x", &var, SCOPE_SECTION);
                ++steps;
            }
        }
        cntl_free();
    }
    cntl_release();
    return 0;
}
