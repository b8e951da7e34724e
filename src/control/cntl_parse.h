// The control-file grammar: a recursive descent over the tokens, one routine
// per production. It runs in two modes: the check made when a control file
// is opened (the whole file, stopping at the first error and recording the
// sequence and test indexes and the revision), and the extraction of one
// block at run time, after the caller has sought to it.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "control/cntl_lex.h"
#include "control/cntl_misc.h"

namespace vrx {

constexpr int CHECK_MODE = 1;

// One entry of a sequence block: test label '=' test-function name.
struct SequenceEntry {
    std::string sequence;
    std::string test;
    std::string function;
    int line = 1;  // the line of the function name
};

// What the check of a control file found.
struct ControlIndex {
    LabelIndex sequences;  // sequence labels with the offsets of their tokens
    LabelIndex tests;      // test labels likewise
    std::vector<SequenceEntry> entries;  // every sequence's entries, in file order
    std::string revision;  // "major.minor" from the identify block, or empty
    int line = 1;          // the line the check stopped on
};

// Parses a whole control file from its first token. With CHECK_MODE (the
// only mode of a whole file) it checks the syntax and fills *index; 0, or
// -1 with the first error recorded and index->line at its line.
[[nodiscard]] int begin(CntlStream& in, int mode, ControlIndex* index);

// The check of a control file given by its host path, as opening it runs it
// (for the engineers' checker). 0, or -1 with the error recorded.
[[nodiscard]] int check_control_file(const std::string& path, ControlIndex* index);

// ---- extraction of one block (the current token is the block's keyword) ----

// Limits of one spectype block.
struct LimitValues {
    std::array<double, 4> tolerance{};
    std::array<double, 4> absolute{};
    std::string unit;
    bool has_unit = false;
};

// One step block: its number and name, the limits of the spectype block
// labelled with the spectype name and those labelled ADV.
struct StepValues {
    int number = 0;
    std::string name;
    bool has_name = false;
    LimitValues spec;
    bool has_spec = false;
    LimitValues advertised;
    bool has_advertised = false;
};

// A VARIABLE block. *matched tells whether its label is `label`; when it
// is, the value and unit are filled. The token after the block is current.
[[nodiscard]] int extract_variable(TokenState& ts, std::string_view label, bool* matched,
                                   double* value, std::string* unit, bool* has_unit);
// A TEXT block, likewise, with its strings.
[[nodiscard]] int extract_text(TokenState& ts, std::string_view label, bool* matched,
                               std::vector<std::string>* strings);
// A STEP block, with the spectype blocks picked by `spec_type`. The token
// after the block is current.
[[nodiscard]] int extract_step(TokenState& ts, std::string_view spec_type, StepValues* step);

}  // namespace vrx
