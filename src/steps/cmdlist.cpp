/*
 * Reads named text lists from the control data and either sends their entries to the DUT or shows
 * them to the operator. In sendCmdList each entry goes through expand_escapes, then format_channel
 * when a channel is given, then DutWrite, before the next entry is looked at. showTextList takes
 * both the scope and the display style from one mode number.
 */
#include "steps/cmdlist.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "control/cntl_interface.h"
#include "dut/dutio.h"
#include "platform/error.h"
#include "steps/textsrch.h"
#include "ui/menu_box.h"

namespace vrx {
namespace {

constexpr std::size_t PAGE_MAX_BOX = 12;  // lines a page may have in the message box

void show_page(const Lines& page)
{
    if (page.empty())
        return;
    if (page.size() > PAGE_MAX_BOX)
        scroll_lines_paged(page);
    else
        show_lines_wait(page);
}

}  // namespace

int read_text_list(const char* name, std::int16_t scope, std::vector<std::string>* out)
{
    return cntl_text_list(name, scope, out);
}

bool says_none(const std::vector<std::string>& entries)
{
    // Just the first entry is looked at, and NONE anywhere in it switches off the whole list.
    return !entries.empty() && containsText(entries.front().c_str(), "NONE");
}

std::string expand_escapes(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            std::size_t j = i + 1;
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
                ++j;
            const std::string digits(text.substr(i + 1, j - i - 1));
            // Base 0 makes a leading zero octal: \10 is 10, but \010 is 8. Only the low byte is
            // kept, so \300 gives 44.
            const long code = std::strtol(digits.c_str(), nullptr, 0);
            out += static_cast<char>(code & 0xFF);
            i = j - 1;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool format_channel(std::string_view text, int channel, std::string* out)
{
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *out += text[i];
            continue;
        }
        std::size_t j = i + 1;
        if (j < text.size() && text[j] == '%') {
            *out += '%';
            i = j;
            continue;
        }
        std::string spec = "%";
        while (j < text.size() && std::strchr("-+ 0#", text[j]))
            spec += text[j++];
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])) && spec.size() < 8)
            spec += text[j++];
        // Only %d and %i fit the one argument passed; %s or a lone % at the end is refused before
        // snprintf sees it. OUT%02d with channel 3 gives OUT03.
        if (j >= text.size() || (text[j] != 'd' && text[j] != 'i'))
            return false;
        spec += 'd';
        char number[64];
        std::snprintf(number, sizeof number, spec.c_str(), channel);
        *out += number;
        i = j;
    }
    return true;
}

int sendCmdList(const char* name, std::int16_t level, std::int16_t channel)
{
    std::vector<std::string> entries;
    const int found = read_text_list(name, level, &entries);
    if (found <= 0)
        return found;
    if (says_none(entries))
        return 0;
    for (const std::string& entry : entries) {
        // Escapes come first, so \37 becomes a percent sign that format_channel then reads as the
        // start of a conversion.
        std::string command = expand_escapes(entry);
        // A negative channel sends the text unformatted, so %% stays two signs.
        if (channel >= 0) {
            std::string formatted;
            if (!format_channel(command, channel, &formatted))
                return record_error("CONTROL FILE ERROR: BAD FORMAT IN %s", name);
            command = formatted;
        }
        if (DutWrite(command.c_str()) == -1)
            return -1;
    }
    return 0;
}

int showTextList(const char* name, std::int16_t mode)
{
    std::vector<std::string> entries;
    const int found = read_text_list(name, static_cast<std::int16_t>(mode & 3), &entries);
    if (found < 0)
        return -1;
    // Unlike in sendCmdList, a missing list is an error here.
    if (found == 0)
        return record_error("CONTROL ERROR-> TEXT BLOCK %s NOT FOUND, CntlMText() FAILED", name);
    if (!entries.empty() && (entries.front().find("NONE") != std::string::npos ||
                             entries.front().find("none") != std::string::npos))
        return 0;
    const Lines lines(entries.begin(), entries.end());
    // The low two bits were the scope and the rest is the style: mode 50 shows a list of scope 2
    // in style 48. Other styles split the text into pages at empty entries.
    switch (mode & ~3) {
    case 16:
    case 32: scroll_lines(lines, 0); break;
    case 48: show_lines_wait(lines); break;
    case 64: show_lines(lines); break;
    default: {
        Lines page;
        for (const std::string& e : entries) {
            if (e.empty()) {
                show_page(page);
                page.clear();
            } else {
                page.push_back(e);
            }
        }
        // The last page may have no empty entry after it, so it is shown here; an empty page shows
        // nothing.
        show_page(page);
        break;
    }
    }
    return static_cast<int>(entries.size());
}

}  // namespace vrx
