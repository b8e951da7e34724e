/*
 * Decides which channel each pass of a section runs on and whether a step applies to it.
 * sectionChannels must come first: it fills section_channels from the control text and sets the
 * menu flags that selectChannel then works with, pass by pass. selectChannel stores the chosen
 * channel in StepsState, where isValidChannel compares it with the step's own list. Control texts
 * number the channels from 1 without channel_base, which sectionChannels and isValidChannel add
 * after the range check.
 */
#include "steps/chansel.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/run.h"
#include "platform/error.h"
#include "platform/text.h"
#include "steps/cmdlist.h"
#include "steps/resultsm.h"
#include "steps/step_state.h"
#include "steps/textsrch.h"
#include "steps/tmode.h"
#include "ui/menu_select.h"

namespace vrx {
namespace {

// The channels a control text names; false for a number outside 1..count.
bool parse_channels(const std::string& text, int count, std::vector<std::int16_t>* out)
{
    out->clear();
    // NONE is looked for first and anywhere in the text, so it wins over ALL and over numbers, and
    // it means channel 1, not no channel.
    if (containsText(text.c_str(), "NONE")) {
        out->push_back(1);
        return true;
    }
    if (containsText(text.c_str(), "ALL")) {
        for (int c = 1; c <= count; ++c)
            out->push_back(static_cast<std::int16_t>(c));
        return true;
    }
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '\t')
            ++j;
        if (j > i) {
            long n = 0;
            if (!parse_long(std::string_view(text).substr(i, j - i), 10, 1, count, &n))
                return false;
            // Order and duplicates are kept: with a count of 4, "3 1 3" gives 3, 1, 3, while "5"
            // fails.
            out->push_back(static_cast<std::int16_t>(n));
        }
        i = j;
    }
    if (out->empty())
        out->push_back(1);
    return true;
}

std::string joined(const std::vector<std::string>& entries)
{
    std::string text;
    // The blank between entries keeps "1" and "2" from reading as channel 12.
    for (const std::string& e : entries)
        text += (text.empty() ? "" : " ") + e;
    return text;
}

void set_channel(std::int16_t channel)
{
    StepsState& s = step_state();
    s.current_channel = channel;
    char label[16];
    std::snprintf(label, sizeof label, "CH%d", channel);
    s.channel_label = label;
}

}  // namespace

bool channels_named(const std::vector<std::string>& entries, int count, std::vector<std::int16_t>* out)
{
    if (entries.empty()) {
        *out = {1};
        return true;
    }
    return parse_channels(joined(entries), count, out);
}

bool channel_menu_case()
{
    return (tmode_has('c') && run().test_mode == MODE_SELECT) || step_state().manual_source_mode != 0;
}

int getChannels(const char* name, std::int16_t level)
{
    StepsState& s = step_state();
    std::vector<std::int16_t>& list = level == CHANNELS_OF_STEP ? s.step_channels : s.section_channels;
    std::vector<std::string> entries;
    const int found = read_text_list(name, level, &entries);
    if (found < 0)
        return -1;
    std::vector<std::int16_t> channels;
    // Parsed into a local list first, as parse_channels may leave half a list behind when it
    // fails; the shared list is then emptied, so no old channels stay in it.
    if (!channels_named(entries, s.dut_channels, &channels)) {
        list.clear();
        return record_error(level == CHANNELS_OF_STEP
                                ? "getChannels(): INVALID CHANNEL IN CONTROL FILE...STEP"
                                : "getChannels(): INVALID CHANNEL IN CONTROL FILE...SECTION");
    }
    list = std::move(channels);
    return 0;
}

int sectionChannels()
{
    if (getChannels("CHANNELS", CHANNELS_OF_SECTION) == -1)
        return -1;
    StepsState& s = step_state();
    // With a base of 8, CHANNELS "1 3" becomes 9 and 11. getChannels has just replaced the list,
    // so calling this again does not add the base twice.
    for (std::int16_t& c : s.section_channels)
        c = static_cast<std::int16_t>(c + s.channel_base);
    if (channel_menu_case()) {
        s.all_chosen = false;
        s.menu_primed = true;
    } else {
        s.all_chosen = true;
    }
    return 0;
}

int selectChannel(std::int16_t* counter, const char* section)
{
    StepsState& s = step_state();
    const std::vector<std::int16_t>& list = s.section_channels;
    if (channel_menu_case() && !s.all_chosen && list.size() > 1) {
        // The first menu copies the full list; later ones offer just what has not been picked.
        if (s.menu_primed) {
            s.offered_channels = list;
            s.menu_primed = false;
        }
        char title[80];
        std::snprintf(title, sizeof title, "Section -> %s", section ? section : "");
        show_status_lines(title, nullptr);
        std::vector<std::string> items;
        for (std::int16_t c : s.offered_channels) {
            char item[16];
            std::snprintf(item, sizeof item, "  CH%-2d", c);
            items.emplace_back(item);
        }
        items.emplace_back("  ALL");
        items.emplace_back("  RETURN");
        const int choice = select_one(items, 0, 0);
        // ALL and RETURN follow the n channels, at index n and n + 1. With 1, 2 and 3 offered,
        // picking 2 sets *counter to 1 and leaves 1 and 3, so in the next menu ALL is index 2.
        const int n = static_cast<int>(s.offered_channels.size());
        if (choice < 0 || choice == n + 1)
            return 0;
        if (choice == n) {
            s.all_chosen = true;
        } else {
            const std::int16_t channel = s.offered_channels[static_cast<std::size_t>(choice)];
            s.offered_channels.erase(s.offered_channels.begin() + choice);
            set_channel(channel);
            const auto at = std::find(list.begin(), list.end(), channel);
            *counter = static_cast<std::int16_t>(at - list.begin());
            return 1;
        }
    }
    // A counter beyond the list is an error, not the end of the section, so the calling loop has
    // to stop at the list's size itself.
    if (*counter < 0 || static_cast<std::size_t>(*counter) >= list.size())
        return record_error("selectChannel(): NO CHANNEL FOR PASS %d OF SECTION %s", *counter,
                            section ? section : "");
    set_channel(list[static_cast<std::size_t>(*counter)]);
    return 1;
}

int isValidChannel(std::int16_t* flag)
{
    *flag = 0;
    StepsState& s = step_state();
    std::vector<std::string> entries;
    const int found = read_text_list("VALID_CH", CHANNELS_OF_STEP, &entries);
    if (found < 0)
        return -1;
    // A step that names no channels is valid on every channel of its section.
    if (found == 0) {
        s.step_channels.clear();
        *flag = 1;
        return 0;
    }
    std::vector<std::int16_t> channels;
    if (!parse_channels(joined(entries), s.dut_channels, &channels))
        return record_error("getChannels(): INVALID CHANNEL IN CONTROL FILE...STEP");
    // The channels that selectChannel takes from the section list include the base, so the step's
    // need it too: with a base of 8, VALID_CH "1 2" accepts 9 and 10.
    for (std::int16_t& c : channels)
        c = static_cast<std::int16_t>(c + s.channel_base);
    s.step_channels = channels;
    *flag = std::find(channels.begin(), channels.end(), s.current_channel) != channels.end() ? 1 : 0;
    return 0;
}

int selectSection(const char* name)
{
    if (!channel_menu_case())
        return 1;
    char title[80];
    std::snprintf(title, sizeof title, "Section -> %s", name ? name : "");
    return choice_box(title, {"Do Section", "Skip Section"}) == 0 ? 1 : 0;
}

}  // namespace vrx
