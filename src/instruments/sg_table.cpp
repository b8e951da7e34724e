/*
 * Reads a correction table from text into blocks and computes the factor for one frequency and
 * level from a block. read_sg_table gathers the file, and read_sg_table_text cuts it into lines
 * for Reader, which goes from header to body and, inside each block, from levels to path to rows.
 * Reader checks that levels and frequencies rise and then stores the rows and blocks in reverse.
 * sg_correction depends on that order, both for its searches and for divisors that are not zero.
 * find_block supplies the block, and check_sg_table_file runs the same reading for a report.
 */
#include "instruments/sg_table.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iterator>

#include "platform/error.h"
#include "platform/text.h"

namespace vrx {
namespace {

// 8 MiB, checked while the file is being gathered.
constexpr std::size_t FILE_MAX = 8u << 20;
constexpr std::string_view BLANKS = " \t\v\f";
// A level asked for that differs from a table level by rounding alone is
// that level: "DBM 10" must find the 10 dBm column.
constexpr double LEVEL_SLACK_DB = 1e-9;
// Peak-to-peak volts of a 0 dBm sine into 50 ohms: 1 mW gives sqrt(0.05) = 0.2236 V rms, and times
// 2.8284 that is 0.6325.
constexpr double DBM_VPP_50_OHM = 0.632455532;

struct KeyRow {
    std::string_view prefix;
    SgKey key;
};
// The prefixes must stay whole string literals, because sg_key_name hands out their data() as a C
// string.
constexpr KeyRow KEYS[] = {
    {"Serial_No", SgKey::serial_number},
    {"Inst_name", SgKey::inst_name},
    {"Inst_cal_date", SgKey::cal_date},
    {"Attenuation", SgKey::attenuation},
};

bool is_section_line(std::string_view line) { return line.starts_with("####"); }

bool is_comment_or_blank(std::string_view line)
{
    // A "####" line must not pass for a comment, or body_line would miss the end of a block.
    return (line.starts_with("#") && !is_section_line(line)) || line.find_first_not_of(BLANKS) == std::string_view::npos;
}

// The blank-separated words of a line.
std::vector<std::string_view> words_of(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while ((at = line.find_first_not_of(BLANKS, at)) != std::string_view::npos) {
        // The last word has no blank after it; npos is then cut back to the line's end. The words
        // are views, usable only as long as the line's text.
        const std::size_t end = std::min(line.find_first_of(BLANKS, at), line.size());
        out.push_back(line.substr(at, end - at));
        at = end;
    }
    return out;
}

// Peak-to-peak volts of a level: 10 dBm gives 3.1623 * 0.6325, which is 2 V.
double volts(double dbm) { return std::pow(10.0, dbm / 20.0) * DBM_VPP_50_OHM; }

int fail_at(int* line_out, int line, const char* message)
{
    *line_out = line;
    return record_error("%s", message);
}

// Takes the lines one at a time and keeps its place between calls. Once take has returned -1 the
// reading is over; after the last line finish must be called, since it stores the block still open
// and puts the blocks in their final order.
class Reader {
public:
    Reader(SgTableFile* out, int* line_out) : out_(out), line_out_(line_out) {}

    // One line of the file; -1 after recording why the table is refused.
    int take(std::string_view line, int number)
    {
        line_ = number;
        if (line.size() > SG_TABLE_LINE_MAX)
            return fail("SG_TBL-> LINE LONGER THAN 999 CHARACTERS");
        if (sections_ == 0) {
            // The first line opens the header, whatever it is.
            sections_ = 1;
            if (is_section_line(line))
                return 0;
        } else if (sections_ == 1 && is_section_line(line)) {
            // This closes the header. From here on a refused line leaves the collected header to
            // the caller; later "####" lines go to body_line.
            sections_ = 2;
            out_->header_read = true;
            return 0;
        }
        // Past this point a line has at least one word, which header_line, body_line and row_line
        // rely on when they take the first word or character unchecked.
        if (is_comment_or_blank(line))
            return 0;
        return sections_ == 1 ? header_line(line) : body_line(line);
    }

    int finish()
    {
        // Also set when no second "####" came; such a file is all header and yields no blocks.
        out_->header_read = true;
        // The last block needs no "####" after it, so it is closed here.
        end_block();
        std::reverse(out_->blocks.begin(), out_->blocks.end());
        return 0;
    }

private:
    enum class Expect { levels, path, rows };

    int fail(const char* message) { return fail_at(line_out_, line_, message); }

    int header_line(std::string_view line)
    {
        const std::vector<std::string_view> w = words_of(line);
        for (const KeyRow& k : KEYS) {
            if (!w[0].starts_with(k.prefix))
                continue;
            // The value is the second blank-separated word: "Serial_No: 123" gives "123", but
            // "Serial_No:123" is a single word and gives "".
            SgHeaderEntry e{k.key, w.size() > 1 ? std::string(w[1]) : std::string(), 0, line_};
            if (k.key == SgKey::attenuation) {
                // Read from the colon rather than by words, so "Attenuation:10" and "Attenuation:
                // 10" both give 10. Without a colon it is 0, which the callers refuse as invalid.
                const std::size_t colon = line.find(':');
                e.attenuation = colon == std::string_view::npos ? 0 : leading_long(line.substr(colon + 1));
            }
            out_->header.push_back(std::move(e));
            break;
        }
        return 0;
    }

    int body_line(std::string_view line)
    {
        if (is_section_line(line)) {
            // Several "####" lines in a row do no harm, as with no block open this only resets the
            // state.
            end_block();
            return 0;
        }
        switch (expect_) {
        case Expect::levels:
            return levels_line(line);
        case Expect::path:
            // The line after the levels names the path; any other line
            // there is passed over.
            if (line.starts_with("Path_content")) {
                // The text is kept exactly as written, leading blanks included, because find_block
                // compares from its first character.
                const std::size_t colon = line.find(':');
                block_.path_content = colon == std::string_view::npos ? "" : std::string(line.substr(colon + 1));
            }
            expect_ = Expect::rows;
            return 0;
        case Expect::rows:
            // Lines that begin with a letter, a sign or a blank are passed over. The cast is
            // needed because isdigit is undefined for negative char values.
            return std::isdigit(static_cast<unsigned char>(line[0])) ? row_line(line) : 0;
        }
        return 0;
    }

    int levels_line(std::string_view line)
    {
        const std::vector<std::string_view> w = words_of(line);
        const std::size_t colon = line.find(':');
        if (w.empty() || !w[0].starts_with("dbm_val") || colon == std::string_view::npos)
            return fail("SG_TBL-> MISSING DBM POWER LEVELS");
        // values_ is already 0 here, since end_block resets it before another levels line can be
        // expected.
        block_ = SgTableBlock{};
        block_.line = line_;
        std::string_view rest = line.substr(colon + 1);
        bool ended = false;
        for (;;) {
            const std::size_t comma = rest.find(',');
            double v = 0.0;
            if (!parse_double(trim(rest.substr(0, comma)), &v))
                return fail("SG_TBL-> FAIL TO CONVERT STRING TO FLOAT");
            // The end marker and whatever follows it are counted too: "dbm_val: -20,0,10,-1" gives
            // 3 levels, but each row must then hold 4 factors. The surplus ones are stored and not
            // looked up.
            ++values_;
            if (v == SG_LEVEL_END)
                ended = true;
            if (!ended)
                block_.levels.push_back(v);
            if (comma == std::string_view::npos)
                break;
            rest = rest.substr(comma + 1);
        }
        if (block_.levels.empty())
            return fail("SG_TBL-> MISSING DBM POWER LEVELS");
        // Equal neighbours are refused as well, because the interpolation divides by the
        // difference of their volts.
        for (std::size_t i = 1; i < block_.levels.size(); ++i) {
            if (!(block_.levels[i] > block_.levels[i - 1]))
                return fail("SG_TBL-> DBM POWER LEVELS MUST RISE");
        }
        in_block_ = true;
        expect_ = Expect::path;
        return 0;
    }

    int row_line(std::string_view line)
    {
        const std::vector<std::string_view> w = words_of(line);
        SgTableRow row;
        if (!parse_double(w[0], &row.frequency))
            return fail("SG_TBL HAS WRONG FREQ FORMAT");
        // The rows are still in file order here, so back() is the line before. A repeated
        // frequency would make between_rows divide by zero.
        if (!block_.rows.empty() && !(row.frequency > block_.rows.back().frequency))
            return fail("SG_TBL-> FREQUENCIES MUST RISE");
        // Word 0 is the frequency, so value i goes to column i - 1. Too few words refuse the
        // table; words beyond the count are ignored.
        for (std::size_t i = 1; i <= values_; ++i) {
            double v = 0.0;
            if (i >= w.size() || !parse_double(w[i], &v))
                return fail("SG_TBL-> FAIL TO CONVERT STRING TO FLOAT");
            row.values.push_back(v);
        }
        block_.rows.push_back(std::move(row));
        return 0;
    }

    void end_block()
    {
        if (in_block_) {
            // Highest frequency first, as sg_correction searches from the top down: rows at 1, 2
            // and 3 MHz are stored as 3, 2, 1.
            std::reverse(block_.rows.begin(), block_.rows.end());
            out_->blocks.push_back(std::move(block_));
        }
        // The block was moved from, so a fresh one takes its place before the next levels line.
        block_ = SgTableBlock{};
        in_block_ = false;
        values_ = 0;
        expect_ = Expect::levels;
    }

    SgTableFile* out_;
    int* line_out_;
    int line_ = 0;
    // 0 before the first line, 1 in the header, 2 in the body.
    int sections_ = 0;
    Expect expect_ = Expect::levels;
    // Set only after a levels line has passed its checks, so a section without one adds no block.
    bool in_block_ = false;
    SgTableBlock block_;
    std::size_t values_ = 0;  // values a row holds: one per level of the dbm_val line
};

// Linear in frequency between the lower row (at or below f) and the upper.
double between_rows(const SgTableRow& lower, const SgTableRow& upper, std::size_t i, double f)
{
    // With factors 1.0 at 1 MHz and 1.2 at 2 MHz, 1.5 MHz gives 1.0 + 0.2 * 0.5 = 1.1. At the
    // lower row's own frequency the result is that row's factor.
    return lower.values[i] + (upper.values[i] - lower.values[i]) * (f - lower.frequency) /
                                 (upper.frequency - lower.frequency);
}

}  // namespace

const char* sg_key_name(SgKey key)
{
    for (const KeyRow& k : KEYS) {
        if (k.key == key)
            return k.prefix.data();
    }
    return "";
}

int read_sg_table_text(std::string_view text, SgTableFile* out, int* line)
{
    *out = SgTableFile{};
    *line = 0;
    Reader reader(out, line);
    int number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // A last line without a newline still counts, while a newline at the very end adds no
        // empty line.
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos)
            nl = text.size();
        std::string_view l = text.substr(pos, nl - pos);
        pos = nl + 1;
        // Drops the carriage return of CRLF files, which BLANKS does not include and which would
        // otherwise stay on the path text.
        if (!l.empty() && l.back() == '\r')
            l.remove_suffix(1);
        // Numbers start at 1 and include comments and blank lines. A refusal drops the blocks read
        // so far, so no partial table gets out.
        if (reader.take(l, ++number) == -1) {
            out->blocks.clear();
            if (!out->header_read)
                out->header.clear();
            return -1;
        }
    }
    return reader.finish();
}

int read_sg_table(std::FILE* file, SgTableFile* out, int* line)
{
    std::string text;
    char buf[8192];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) {
        text.append(buf, n);
        // Checked after each buffer, so the text outgrows the limit by less than one buffer before
        // the file is refused.
        if (text.size() > FILE_MAX) {
            *out = SgTableFile{};
            *line = 0;
            return record_error("SG_TBL-> FILE TOO LARGE");
        }
    }
    return read_sg_table_text(text, out, line);
}

const SgTableBlock* find_block(const SgTable& table, std::string_view path_text)
{
    for (const SgTableBlock& b : table) {
        // The content may run on after the path text, so trailing blanks in the file do not
        // prevent a match.
        if (std::string_view(b.path_content).starts_with(path_text))
            return &b;
    }
    return nullptr;
}

int sg_correction(const SgTableBlock& block, double frequency, double amplitude, const SgLookup& how,
                  double* factor)
{
    *factor = 1.0;
    const std::vector<double>& levels = block.levels;
    // No signal at all (0 V, minus infinity in dB) is below the lowest level.
    if (!levels.empty() && std::isinf(amplitude) && amplitude < 0.0) {
        // The step lookup uses its first level for silence; the interpolating one has no lower
        // level to work from and refuses.
        if (!how.step)
            return record_error("DRIVER ERROR-> SG CAN NOT FIND COR. VALUE FOR AMPL < %.2lf", levels[0]);
        amplitude = levels[0];
    }
    // A NaN must be stopped here, because it fails every comparison in the search below and would
    // pass for the lowest level.
    if (levels.empty() || !std::isfinite(amplitude) || !std::isfinite(frequency)) {
        const double top = levels.empty() ? 0.0 : levels.back();
        return record_error("DRIVER ERROR-> SG CAN NOT FIND COR. VALUE FOR AMPL > %.2lf", top);
    }
    // Finds the first level at or above the amplitude: with levels -20, 0 and 10, 5 dBm gives i =
    // 2 and 0 dBm gives i = 1.
    std::size_t i = 0;
    while (i < levels.size() && amplitude > levels[i] + LEVEL_SLACK_DB)
        ++i;
    if (i == levels.size())
        return record_error("DRIVER ERROR-> SG CAN NOT FIND COR. VALUE FOR AMPL > %.2lf", levels.back());
    if (!how.step && amplitude < levels[0] - LEVEL_SLACK_DB)
        return record_error("DRIVER ERROR-> SG CAN NOT FIND COR. VALUE FOR AMPL < %.2lf", levels[0]);
    // Levels are matched with a little slack, but the volts between them are
    // not: an amplitude a hair beyond a level is that level.
    const bool at_level = std::fabs(amplitude - levels[i]) <= LEVEL_SLACK_DB;
    // Placed after the level checks, so an amplitude above the top level is refused even at these
    // low frequencies.
    if (how.unity_below_hz > 0.0 && frequency < how.unity_below_hz)
        return 0;

    const auto missing = [&] {
        return how.short_wording
                   ? record_error("DRIVER ERROR-> NO COR. VALUE FOR FREQ %.2lf, AMPL %.2lf", frequency, amplitude)
                   : record_error("DRIVER ERROR-> SG DOES NOT HAVE COR. VALUE FOR FREQ %.2lf, AMPL %.2lf",
                                  frequency, amplitude);
    };
    const std::vector<SgTableRow>& rows = block.rows;
    if (rows.empty())
        return missing();
    // The top row serves only as an upper neighbour, so its own frequency is refused too. This
    // also ensures that k is at least 1 when rows[k - 1] is read.
    if (frequency >= rows.front().frequency)
        return record_error("DRIVER ERROR-> SG CAN NOT FIND COR. VALUE FOR FREQ >= %.2lf", rows.front().frequency);
    // Finds the first row at or below the frequency: with rows at 3, 2 and 1 MHz, 2 MHz gives k =
    // 1, between 3 and 2.
    std::size_t k = 0;
    while (k < rows.size() && rows[k].frequency > frequency)
        ++k;
    const SgTableRow& upper = rows[k - 1];
    // Here upper is the lowest row of the block, the one the message names.
    if (k == rows.size())
        return record_error("DRIVER ERROR-> SG CAN NOT FIND COR. VALUE FOR FREQ < %.2lf", upper.frequency);
    const SgTableRow& lower = rows[k];
    const bool between_levels = !how.step && i > 0 && !at_level;
    // Without interpolation between levels the same column is simply tested twice. Both rows must
    // have a value, even when the frequency is exactly the lower row's.
    for (std::size_t j : {i, between_levels ? i - 1 : i}) {
        if (upper.values[j] == 0.0 || lower.values[j] == 0.0)
            return missing();
    }
    double f = between_rows(lower, upper, i, frequency);
    if (between_levels) {
        const double c_lo = between_rows(lower, upper, i - 1, frequency);
        const double v = volts(amplitude), v_lo = volts(levels[i - 1]), v_hi = volts(levels[i]);
        // With 1.0 at 0 dBm (0.632 V) and 1.2 at 10 dBm (2 V), 5 dBm is 1.125 V, 0.36 of the way
        // up, and gives 1.072; halfway in dB would have given 1.1.
        f = c_lo + (v - v_lo) * (f - c_lo) / (v_hi - v_lo);
    }
    // Values too large to interpolate give no factor either.
    if (!std::isfinite(f))
        return missing();
    *factor = f;
    return 0;
}

int check_sg_table_file(const char* path, int* line, std::string* message)
{
    *line = 0;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        *message = "DRIVER ERROR -> COULDN'T OPEN '" + std::string(path).substr(0, 40) + "' FILE";
        return -1;
    }
    SgTableFile table;
    // A fault in the body is reported before the header is looked at, the reverse of
    // load_sg_table's order.
    const int rc = read_sg_table(f, &table, line);
    std::fclose(f);
    if (rc != 0) {
        *message = current_error_text();
        return -1;
    }
    std::string identity[3];
    bool seen[3] = {false, false, false};
    long attenuation = 1;
    for (const SgHeaderEntry& e : table.header) {
        if (e.key == SgKey::attenuation) {
            if (e.attenuation <= 0 || e.attenuation > 32767) {
                *line = e.line;
                *message = "SG TABLE ERROR-> INVALID ATTENUATION";
                return -1;
            }
            attenuation = e.attenuation;
            continue;
        }
        const auto k = static_cast<std::size_t>(e.key);
        // Of a repeated key the last value is the one reported. The indexes follow SgKey: 0 serial
        // number, 1 name, 2 calibration date.
        identity[k] = e.value;
        seen[k] = true;
    }
    // No single line can be named for a missing key, so *line keeps the 0 left by the reading.
    if (!seen[0] || !seen[1] || !seen[2]) {
        *message = "DRIVER ERROR-> SG INFORMATION IS NOT COMPLETE";
        return -1;
    }
    std::size_t rows = 0;
    for (const SgTableBlock& b : table.blocks)
        rows += b.rows.size();
    *message = "correction table of " + identity[1] + " " + identity[0] + " (calibrated " + identity[2] +
               "), attenuation " + std::to_string(attenuation) + ", " + std::to_string(table.blocks.size()) +
               " paths, " + std::to_string(rows) + " rows";
    return 0;
}

}  // namespace vrx
