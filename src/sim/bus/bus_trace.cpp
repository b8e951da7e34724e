/*
 * Turns bus bytes into text lines, following each board's talker and serial-poll mode from its
 * command bytes. A command is written at once, but data bytes are held until EOI, a poll byte, the
 * size limit or the next command, because the first line of a message shows all of its text. The
 * destructor writes what is still held, so the file must stay open until the writer is gone.
 */
#include "sim/bus/bus_trace.h"

#include "dut/gpib/upd7210.h"

namespace vrx::sim {
namespace {

using namespace vrx::ieee488;

// More than any reply the station reads: the text of a longer message is cut.
constexpr std::size_t HOLD_MAX = 64 * 1024;
constexpr std::size_t TEXT_SHOWN = 72;

// An empty result means the byte has no printable form; flush_board() then leaves out the
// separator as well.
std::string char_of(std::uint8_t b)
{
    switch (b) {
    case '\n':
        return "LF";
    case '\r':
        return "CR";
    case '\t':
        return "TAB";
    default:
        break;
    }
    if (b >= 0x20 && b < 0x7F)
        return std::string("'") + static_cast<char>(b) + "'";
    return "";
}

// Quote and backslash are tested before the printable range, which would otherwise pass them
// unescaped. The limit counts message bytes, not characters written: a message of 100 bytes shows
// 72, then the total.
std::string escaped(const std::vector<std::uint8_t>& text)
{
    std::string s = "\"";
    for (std::size_t i = 0; i < text.size() && i < TEXT_SHOWN; ++i) {
        const std::uint8_t b = text[i];
        if (b == '\n')
            s += "\\n";
        else if (b == '"' || b == '\\')
            s += std::string("\\") + static_cast<char>(b);
        else if (b >= 0x20 && b < 0x7F)
            s += static_cast<char>(b);
        else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", b);
            s += buf;
        }
    }
    s += '"';
    if (text.size() > TEXT_SHOWN)
        s += " ... (" + std::to_string(text.size()) + " bytes)";
    return s;
}

}  // namespace

BusTraceWriter::BusTraceWriter(std::FILE* file) : file_(file)
{
    if (file_)
        std::fputs("# vrxsim bus trace: virtual time (s), board, talker> (or ATN), EOI, byte (hex), meaning\n", file_);
}

BusTraceWriter::~BusTraceWriter() { flush(); }

// UNL and UNT are the codes just above the listen and talk address ranges, so both ranges stop
// short of them. The top bit is dropped first: 0xBF is named UNL like 0x3F. Unassigned codes give
// an empty name.
std::string BusTraceWriter::command_name(std::uint8_t byte)
{
    byte &= 0x7F;
    if (byte == UNL)
        return "UNL";
    if (byte == UNT)
        return "UNT";
    if (byte >= LAD_BASE && byte < UNL)
        return "LAD " + std::to_string(byte - LAD_BASE);
    if (byte >= TAD_BASE && byte < UNT)
        return "TAD " + std::to_string(byte - TAD_BASE);
    if (byte >= SAD_BASE && byte <= SAD_LAST)
        return "SAD " + std::to_string(byte - SAD_BASE);
    switch (byte) {
    case GTL:
        return "GTL";
    case SDC:
        return "SDC";
    case PPC:
        return "PPC";
    case GET:
        return "GET";
    case TCT:
        return "TCT";
    case LLO:
        return "LLO";
    case DCL:
        return "DCL";
    case PPU:
        return "PPU";
    case SPE:
        return "SPE";
    case SPD:
        return "SPD";
    default:
        return "";
    }
}

void BusTraceWriter::line(int board, const BusEvent& e, bool poll, const std::string& note)
{
    if (!file_)
        return;
    const BoardState& st = boards_[static_cast<std::size_t>(board)];
    // The talker is shown as "?>" until a talk address has been seen, and again after UNT.
    std::string who = e.atn ? "ATN" : (st.talker >= 0 ? std::to_string(st.talker) + ">" : "?>");
    if (poll)
        who += " POLL";
    std::fprintf(file_, "%12.6f b%d %-8s %-3s %02X  %s\n", static_cast<double>(e.time_us) / 1e6, board, who.c_str(),
                 e.eoi ? "EOI" : "", e.byte, note.c_str());
}

void BusTraceWriter::flush_board(int board)
{
    BoardState& st = boards_[static_cast<std::size_t>(board)];
    if (st.data.empty())
        return;
    // The whole text is collected before the first line is written, since that line carries it.
    // Poll bytes are status, not message text, and are left out.
    std::vector<std::uint8_t> text;
    for (const Held& h : st.data) {
        if (!h.poll)
            text.push_back(h.event.byte);
    }
    for (std::size_t i = 0; i < st.data.size(); ++i) {
        const Held& h = st.data[i];
        std::string note;
        if (h.poll) {
            note = "STB";
            if (h.event.byte & STB_RQS)
                note += " RQS";
        } else {
            note = char_of(h.event.byte);
            if (i == 0 && !text.empty())
                note += (note.empty() ? "" : "  ") + escaped(text);
        }
        line(board, h.event, h.poll, note);
    }
    st.data.clear();
    // Flushed to the file per message, so the trace can be read while the program still runs.
    std::fflush(file_);
}

void BusTraceWriter::byte(int board, const BusEvent& e)
{
    // The board number is checked here, before it indexes boards_ in this and the other methods.
    if (board < 0 || board >= static_cast<int>(boards_.size()))
        return;
    BoardState& st = boards_[static_cast<std::size_t>(board)];
    if (e.atn) {
        // Must come before the talker and polling state change: the held bytes belong to the old
        // talker, and would otherwise be labelled with the new one.
        flush_board(board);
        const std::uint8_t b = e.byte & 0x7F;
        if (b >= TAD_BASE && b < UNT)
            st.talker = b - TAD_BASE;
        else if (b == UNT)
            st.talker = -1;
        else if (b == SPE)
            st.polling = true;
        else if (b == SPD)
            st.polling = false;
        line(board, e, false, command_name(e.byte));
        return;
    }
    // The poll flag is stored with the byte. A poll byte is complete in itself and never gets EOI
    // from the bus, so it is written straight away.
    st.data.push_back(Held{e, st.polling});
    if (e.eoi || st.polling || st.data.size() >= HOLD_MAX)
        flush_board(board);
}

void BusTraceWriter::flush()
{
    for (int b = 0; b < static_cast<int>(boards_.size()); ++b)
        flush_board(b);
    if (file_)
        std::fflush(file_);
}

}  // namespace vrx::sim
