/*
 * Stores the units' serial numbers, NV bytes and error logs in one text file whose last line is a
 * checksum of all before it. format_state and parse_state convert between that text and the units.
 * StateFile::save reads the whole file, replaces one unit's block, writes a temporary file and
 * renames it over the old one, so a reader finds either the old content or the new. Syncing to
 * disk is paced across saves through synced_at_us_ and unsynced_, and the destructor makes up a
 * sync that the pacing left out.
 */
#include "sim/devices/vrx20_state.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"

namespace vrx::sim::vrx20 {
namespace {

// parse_state wants the first line to equal this exactly, so changing it makes existing files
// count as damaged.
constexpr const char* MAGIC = "vrxsim-state 1";
constexpr std::size_t FILE_MAX = 16u << 20;
// Also the parser's limit for one nv line: with a smaller value, files already written with full
// lines would be refused.
constexpr std::size_t NV_LINE_BYTES = 32;
// The least host time between two syncs of the file.
constexpr Micros SYNC_PACE_US = 500000;

// The common reflected CRC-32, as zlib computes it, one bit at a time. The subtraction turns the
// low bit into a mask of all ones or all zeros, so the polynomial is applied only when that bit is
// set.
std::uint32_t crc32(std::string_view data)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Control and non-ASCII bytes become \xNN, so a newline in a log entry is written as \x0A and
// cannot break the one-line-per-item format. Looping over unsigned char keeps bytes from 0x80 up
// positive for the comparison and the two-digit print.
std::string quote(std::string_view s)
{
    std::string q = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            q += '\\';
            q += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            q += buf;
        } else {
            q += static_cast<char>(c);
        }
    }
    return q + "\"";
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The inverse of quote. It refuses a bare quote inside the text and any escape quote does not
// write, apart from accepting lower-case hex digits.
bool unquote(std::string_view s, std::string* out)
{
    if (s.size() < 2 || s.front() != '"' || s.back() != '"')
        return false;
    s = s.substr(1, s.size() - 2);
    out->clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '"')
            return false;
        if (s[i] != '\\') {
            *out += s[i];
            continue;
        }
        // A backslash as the last inner character means the closing quote was itself escaped, so
        // the string never ended.
        if (++i >= s.size())
            return false;
        if (s[i] == '"' || s[i] == '\\') {
            *out += s[i];
        } else if (s[i] == 'x' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
            *out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
            // Steps over the first digit and onto the second; the loop's own increment passes that
            // one.
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

// Eight digits at most keep the value within 32 bits, so the sum cannot overflow. *out is written
// only on success.
bool parse_hex(std::string_view s, std::uint64_t max, std::uint64_t* out)
{
    if (s.empty() || s.size() > 8)
        return false;
    std::uint64_t v = 0;
    for (char c : s) {
        const int d = hex_digit(c);
        if (d < 0)
            return false;
        v = v * 16 + static_cast<std::uint64_t>(d);
    }
    if (v > max)
        return false;
    *out = v;
    return true;
}

}  // namespace

std::string format_state(const Units& units)
{
    std::string t = std::string(MAGIC) + "\n";
    t += "# The simulated DUTs' serial numbers, NV RAM and error logs, one block per unit.\n";
    t += "# Written by the simulated station; a changed byte makes the checksum fail.\n";
    for (const auto& [name, u] : units) {
        t += "unit " + quote(name) + "\n";
        t += "serial " + quote(u.serial) + "\n";
        for (const std::string& e : u.errlog)
            t += "errlog " + quote(e) + "\n";
        auto it = u.nv.begin();
        while (it != u.nv.end()) {
            char head[16];
            std::snprintf(head, sizeof head, "nv %06X ", it->first);
            std::string line = head;
            // A line ends at a gap or after 32 bytes: 37 bytes from 0x10 on give 32 at 000010 and
            // 5 at 000030.
            std::uint32_t next = it->first;
            std::size_t n = 0;
            // A run of consecutive bytes on one line.
            while (it != u.nv.end() && it->first == next && n < NV_LINE_BYTES) {
                char b[4];
                std::snprintf(b, sizeof b, "%02X", it->second);
                line += b;
                ++next;
                ++n;
                ++it;
            }
            t += line + "\n";
        }
        t += "end\n";
    }
    char sum[24];
    std::snprintf(sum, sizeof sum, "sum %08X\n", crc32(t));
    return t + sum;
}

// On every failure *units is left empty and *why says what was wrong, so a caller never sees half
// a file.
bool parse_state(std::string_view text, Units* units, std::string* why)
{
    units->clear();
    if (text.size() > FILE_MAX) {
        *why = "too large";
        return false;
    }
    // The checksum line covers everything before it.
    if (text.empty() || text.back() != '\n') {
        *why = "cut short";
        return false;
    }
    // The search starts before the final newline, so it finds the one that precedes the checksum
    // line. For a text of one lone newline, size - 2 wraps to npos; the checksum line then comes
    // out empty and is refused below.
    const std::size_t last = text.rfind('\n', text.size() - 2);
    const std::size_t sum_at = last == std::string_view::npos ? 0 : last + 1;
    const std::string_view sum_line = text.substr(sum_at, text.size() - 1 - sum_at);
    std::uint64_t sum = 0;
    if (sum_line.substr(0, 4) != "sum " || !parse_hex(sum_line.substr(4), 0xFFFFFFFFu, &sum)) {
        *why = "no checksum line";
        return false;
    }
    const std::string_view body = text.substr(0, sum_at);
    if (crc32(body) != sum) {
        *why = "checksum does not match";
        return false;
    }
    std::size_t pos = 0;
    int line_no = 0;
    UnitState* unit = nullptr;
    auto fail = [&](const char* what) {
        *why = std::string(what) + " in line " + std::to_string(line_no);
        units->clear();
        return false;
    };
    while (pos < body.size()) {
        // The body ends just after a newline, so one is always found here.
        const std::size_t nl = body.find('\n', pos);
        const std::string_view line = body.substr(pos, nl - pos);
        pos = nl + 1;
        ++line_no;
        if (line_no == 1) {
            if (line != MAGIC)
                return fail("not a state file");
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t sp = line.find(' ');
        const std::string_view key = line.substr(0, sp);
        const std::string_view rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
        std::string s;
        if (key == "unit") {
            // A second block of the same name is refused, as its lines would otherwise be merged
            // into the first.
            if (unit || !unquote(rest, &s) || s.empty() || units->count(s))
                return fail("bad unit");
            unit = &(*units)[s];
        } else if (key == "end") {
            if (!unit || !rest.empty())
                return fail("stray end");
            unit = nullptr;
        } else if (!unit) {
            // This test must stay ahead of the field lines below, which use the unit pointer
            // unchecked.
            return fail("line outside a unit");
        } else if (key == "serial") {
            if (!unquote(rest, &s))
                return fail("bad serial");
            unit->serial = s;
        } else if (key == "errlog") {
            if (!unquote(rest, &s))
                return fail("bad errlog entry");
            unit->errlog.push_back(s);
        } else if (key == "nv") {
            const std::size_t sp2 = rest.find(' ');
            std::uint64_t addr = 0;
            if (sp2 == std::string_view::npos || !parse_hex(rest.substr(0, sp2), 0xFFFFFFFFu, &addr))
                return fail("bad nv address");
            const std::string_view bytes = rest.substr(sp2 + 1);
            if (bytes.empty() || bytes.size() % 2 || bytes.size() > 2 * NV_LINE_BYTES)
                return fail("bad nv bytes");
            for (std::size_t i = 0; i < bytes.size(); i += 2) {
                std::uint64_t b = 0;
                if (!parse_hex(bytes.substr(i, 2), 0xFF, &b))
                    return fail("bad nv bytes");
                // Two digits make one byte, hence i / 2: "nv 003000 0102" puts 01 at 0x3000 and 02
                // at 0x3001.
                unit->nv[static_cast<std::uint32_t>(addr + i / 2)] = static_cast<std::uint8_t>(b);
            }
        } else {
            return fail("unknown line");
        }
    }
    if (unit)
        return fail("unit without end");
    // The checksum of no bytes is 0, so a file holding only "sum 00000000" gets past the checksum
    // and is stopped here.
    if (line_no == 0)
        return fail("empty");
    return true;
}

// Returns 1 with the text, 0 when there is no file, which is the normal first start, and -1 with
// *why on an error.
int StateFile::read_all(std::string* text, std::string* why) const
{
    text->clear();
    std::FILE* f = std::fopen(path_.c_str(), "rb");
    if (!f) {
        if (errno == ENOENT)
            return 0;
        *why = std::string("cannot be read: ") + std::strerror(errno);
        return -1;
    }
    char buf[8192];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text->append(buf, n);
        // Checked after each block, so an oversized file is given up early instead of being read
        // into memory whole.
        if (text->size() > FILE_MAX) {
            std::fclose(f);
            *why = "too large";
            return -1;
        }
    }
    const bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) {
        *why = "cannot be read";
        return -1;
    }
    return 1;
}

// Returns 0 both for a missing file and for a file without this unit. *out is changed only when
// the result is 1.
int StateFile::load(const std::string& unit, UnitState* out, std::string* why)
{
    std::string text;
    const int r = read_all(&text, why);
    if (r <= 0)
        return r;
    Units units;
    if (!parse_state(text, &units, why))
        return -1;
    const auto it = units.find(unit);
    if (it == units.end())
        return 0;
    *out = it->second;
    return 1;
}

int StateFile::save(const std::string& unit, const UnitState& state, std::string* why)
{
    std::string text;
    Units units;
    const int r = read_all(&text, why);
    if (r > 0 && !parse_state(text, &units, why)) {
        // Keep the damaged file for whoever wants to look at it.
        const std::string aside = path_ + ".bad";
        if (std::rename(path_.c_str(), aside.c_str()) != 0) {
            *why = "is damaged and cannot be moved aside: " + std::string(std::strerror(errno));
            return -1;
        }
        // The new file starts with this unit alone; the other units' blocks remain only in the
        // file set aside.
        units.clear();
    } else if (r < 0) {
        // A file that exists but could not be read stays as it is, since writing now would drop
        // the other units' blocks.
        return -1;
    }
    units[unit] = state;
    const std::string out = format_state(units);

    const std::size_t slash = path_.find_last_of('/');
    // "state" gives ".", "/state" gives "/", and "a/b/state" gives "a/b".
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path_.substr(0, slash));
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        (void)::mkdir(dir.c_str(), 0775);
    // The temporary file sits beside the target because rename works only within one file system.
    // mkstemp fills in the X's in place and creates the file for its owner alone, hence the
    // fchmod.
    std::string tmp = path_ + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        *why = "cannot be written: " + std::string(std::strerror(errno));
        return -1;
    }
    (void)::fchmod(fd, 0644);
    std::size_t done = 0;
    while (done < out.size()) {
        // write may take only part of the data, so the loop goes on from what is done. An error
        // other than EINTR leaves done short, which makes ok false.
        const ssize_t w = ::write(fd, out.data() + done, out.size() - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        done += static_cast<std::size_t>(w);
    }
    const Micros now = host_wall_us();
    // The first save syncs, later ones only when the pace allows: of saves at 0, 0.2 and 0.6 s,
    // the first and the third do.
    const bool sync = synced_at_us_ == 0 || now - synced_at_us_ >= SYNC_PACE_US;
    const bool ok = done == out.size() && (!sync || ::fsync(fd) == 0);
    // close can overwrite errno, so the value is kept for the message.
    const int saved_errno = errno;
    ::close(fd);
    // The rename comes only after a complete write and any sync that is due; on failure the old
    // file is still in place and the temporary one is removed.
    if (!ok || std::rename(tmp.c_str(), path_.c_str()) != 0) {
        *why = "cannot be written: " + std::string(std::strerror(ok ? errno : saved_errno));
        ::unlink(tmp.c_str());
        return -1;
    }
    if (sync) {
        sync_directory();
        synced_at_us_ = now;
    }
    // Reached only on success: a failed save leaves the flag alone, so an earlier unsynced save is
    // still synced by the destructor.
    unsynced_ = !sync;
    return 0;
}

void StateFile::sync_directory() const
{
    // The rename itself reaches the disk with the directory.
    const std::size_t slash = path_.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path_.substr(0, slash));
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
}

StateFile::~StateFile()
{
    if (!unsynced_)
        return;
    // fsync acts on the file, not on the descriptor that wrote it, so opening the renamed file
    // read-only is enough.
    const int fd = ::open(path_.c_str(), O_RDONLY);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
    sync_directory();
}

}  // namespace vrx::sim::vrx20
