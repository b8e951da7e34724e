// The control-file access interface. The control file of the chosen DUT type
// is checked once when it is opened, which leaves the sequence and test
// indexes; every query then seeks to the block it needs and re-reads only
// that block. Everything a query hands out lives in the memory list until
// cntl_free after the test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "control/cntl_misc.h"
#include "control/cntl_parse.h"

namespace vrx {

// The limits of a step's ADV spectype block.
struct AdvertisedSpec {
    double tolerance[4];
    double absolute[4];
    char* unit;
};

// One step as the step walk fills it. `unit` null: the step has no spectype
// block for the running sequence.
struct StepSpec {
    std::int16_t number;
    char* name;
    double tolerance[4];
    double absolute[4];
    char* unit;
    AdvertisedSpec* advertised;
};

// What CntlVar reads.
struct VarRecord {
    char* unit;
    double value;
};

// Block scope of the queries: only blocks directly inside it are seen.
enum CntlScope : std::int16_t { SCOPE_TEST = 0, SCOPE_SECTION = 1, SCOPE_STEP = 2 };

// ---- opening ------------------------------------------------------------------

// Opens and checks "<DUT type>.CON" of the chosen DUT type (dut.name) through
// the system-file search, subdirectory "control". 0, or -1 with the error;
// a file that fails its check is closed and never used.
[[nodiscard]] int open_cntlfile();
// Checks an already opened stream and, when it passes, keeps it as the open
// control file (taking ownership). `path` is shown while checking.
[[nodiscard]] int cntl_open_stream(std::FILE* file, std::string_view path,
                                   std::string_view dut_type);
// Closes the open control file, if any. 0.
int init_cntlfile();
// Frees both indexes, forgets the current test, section and step.
void cntl_setup();
// At the end of the program or when the DUT type changes: closes the file,
// frees the indexes and the memory list.
void cntl_release();

bool cntl_is_open();
const std::string& cntl_path();
// The control file's revision ("1.4"), or empty.
const std::string& cntl_revision();
// The label of the running sequence, which picks the steps' spectype blocks.
void cntl_set_spec_type(const char* label);
const std::string& cntl_spec_type();
// The types of this application come from dutlist; with the built-in list a
// DUT type needs no control file. Set by the DUT selection.
void cntl_set_types_from_file(bool from_file);

// ---- the current test ---------------------------------------------------------------

[[nodiscard]] int CntlBegin(const char* label);
[[nodiscard]] int CntlUtil(const char* label);
bool cntl_has_test(const char* label);

// ---- variables, texts, tables -----------------------------------------------------

[[nodiscard]] int CntlVar(const char* label, VarRecord* out, std::int16_t scope);
[[nodiscard]] int CntlText(const char* label, char** out, std::int16_t scope);
// The number of strings, or -1; *out is a null-terminated array.
[[nodiscard]] int CntlMText(const char* label, char*** out, std::int16_t scope);
// out with the first value of the current test's table, or null.
[[nodiscard]] double* CntlTabFirst(const char* label, double* out);
// out with the next value, or null (also at the end of the table, after
// "CONTROL ERROR-> NO MORE TABLE VALUES").
[[nodiscard]] double* CntlTabNext(double* out);

// The strings of the TEXT block `label` at `scope`, for the lists the step
// machinery looks for at every step (STEP_INFO, VALID_CH, MF_UNSET_LOC):
// 1 found, 0 the scope has no such block (nothing is recorded), -1 any other
// failure. The strings are the caller's; nothing joins the memory list.
[[nodiscard]] int cntl_text_list(const char* label, std::int16_t scope, std::vector<std::string>* out);

// The variable `label` of `scope`, for a variable a routine only looks for
// (a step's FORCE_CONTROL): 1 found, 0 the scope has no such variable, or
// there is no control file, test or current block of that scope to look in
// (nothing is recorded); -1 any other failure.
[[nodiscard]] int cntl_find_var(const char* label, std::int16_t scope, VarRecord* out);

// Scope-0 conveniences for the executive: the first string of a text block,
// the value of a variable.
[[nodiscard]] int cntl_text(const char* label, std::string* out);
[[nodiscard]] int cntl_number(const char* label, double* out);

// ---- the step walk ----------------------------------------------------------------

// "ch1|2" walks section ch1 and logs it as "ch1-2".
[[nodiscard]] StepSpec* CntlFirstStep(const char* section, StepSpec* spec);
[[nodiscard]] StepSpec* CntlFirstUtil(const char* section, StepSpec* spec);
[[nodiscard]] StepSpec* CntlNextStep(StepSpec* spec);

// ---- sequences -----------------------------------------------------------------------

// The sequence labels in upper case, null-terminated; their number or -1.
[[nodiscard]] int get_proc(char*** out);
// The entries of a sequence: test names and function names, null-terminated;
// their number or -1.
[[nodiscard]] int get_test(const char* sequence, char*** names, char*** functions);
[[nodiscard]] int cntl_sequence_labels(std::vector<std::string>* labels);
[[nodiscard]] int cntl_sequence_tests(const char* sequence, std::vector<std::string>* names,
                                      std::vector<std::string>* functions);


}  // namespace vrx
