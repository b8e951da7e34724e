// The signal generators' correction tables, sg<unit>.tbl: for each path a
// generator drives (named by the router's text of the path), the factor by
// which its output must be raised at each frequency and level so that the
// DUT receives the amplitude a test asks for. Only the reading and the
// lookup live here (no screen, for the tools that check files); the
// drivers' use of them is sg_cor.
//
// A text file of lines of at most 999 characters. "####" lines delimit
// sections; other lines beginning with '#' are comments; blank lines are
// ignored.
//   Header: up to the second "####" line (a first line that is not "####"
//   is already inside it, so then one "####" ends it). Lines of a key and
//   a value, keys compared by their beginning: Serial_No, Inst_name and
//   Inst_cal_date (the generator the table was measured with, all three
//   needed), Attenuation (the integer after the line's first ':', the
//   voltage ratio of the path's pad; 1 when not given). Others are ignored.
//   Blocks, each in a section of its own:
//     dbm_val: -20,0,10          levels in dBm, rising; -1 ends the list
//     Path_content:<the path's text, right after the colon>
//     <Hz> <factor per level>    rows, rising in frequency; only lines
//                                that begin with a digit count; a factor
//                                of 0.0 is a value not measured
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vrx {

constexpr std::size_t SG_TABLE_LINE_MAX = 999;
constexpr double SG_LEVEL_END = -1.0;  // a level of exactly -1 ends a dbm_val list

struct SgTableRow {
    double frequency = 0.0;      // Hz
    std::vector<double> values;  // one factor (a voltage ratio) per level; 0.0: missing
};

struct SgTableBlock {
    std::string path_content;
    std::vector<double> levels;   // dBm, rising, without the end marker
    std::vector<SgTableRow> rows;  // highest frequency first (the reverse of the file)
    int line = 0;                 // the block's dbm_val line
};

// The blocks as the station keeps them: the last block of the file first,
// so a lookup that takes the first match finds it.
using SgTable = std::vector<SgTableBlock>;

enum class SgKey { serial_number, inst_name, cal_date, attenuation };

// One header line the station acts on, in file order.
struct SgHeaderEntry {
    SgKey key;
    std::string value;    // the second word ("" when none)
    long attenuation = 0;  // Attenuation: the integer after the ':' (0 when none reads)
    int line = 0;
};

struct SgTableFile {
    std::vector<SgHeaderEntry> header;
    bool header_read = false;  // the reading got past the header
    SgTable blocks;
};

// The name a key is written with ("Serial_No", ...).
const char* sg_key_name(SgKey key);

// Reads a whole table. The header is only collected (whether it matches a
// generator is the caller's to judge); a block that breaks the format
// records its message ("SG_TBL-> MISSING DBM POWER LEVELS", "SG_TBL HAS WRONG
// FREQ FORMAT", "SG_TBL-> FAIL TO CONVERT STRING TO FLOAT", ...). 0, or -1
// with *line the line it stopped at; a table refused after its header keeps
// the header, so the caller can judge it first.
[[nodiscard]] int read_sg_table(std::FILE* file, SgTableFile* out, int* line);
[[nodiscard]] int read_sg_table_text(std::string_view text, SgTableFile* out, int* line);

// The first block (the last in the file) whose path content begins with
// the whole path text; null when none does.
const SgTableBlock* find_block(const SgTable& table, std::string_view path_text);

// How a driver's copy of the lookup differs.
struct SgLookup {
    bool step = false;              // the RS72's: the level at or above the amplitude, no
                                    // interpolation between levels; below the first level, the first
    bool short_wording = false;     // the HP ESG's "NO COR. VALUE FOR ..." for a missing value
    double unity_below_hz = 0.0;    // the Wavetek 9100's: factor 1 below this frequency
};

// The correction factor at `frequency` (Hz) and `amplitude` (dBm at the
// generator output): interpolated linearly in frequency between the rows
// about it (a row at the very frequency is the lower one), and between the
// levels about the amplitude linearly in volts. 0, or -1 after recording
// why none can be given (beyond the rows or the levels, a value missing).
[[nodiscard]] int sg_correction(const SgTableBlock& block, double frequency, double amplitude, const SgLookup& how,
                                double* factor);

// vrxcheck's view: 0 with what the table holds in *message, or -1 with the
// line (0 when none) and the message. Every identity key must be given and
// the attenuation must be 1 or more.
[[nodiscard]] int check_sg_table_file(const char* path, int* line, std::string* message);

}  // namespace vrx
