/*
 * Runs the help viewer and keeps its state in file-level variables: the topic list, the current
 * and previous topic and the file on display. help_load_index fills the list and help_set_topic
 * accepts only names on it, so an index has to be loaded first. help_run calls display_topic in a
 * loop; that shows one topic and returns when the operator exits or a link has changed the current
 * topic. HelpTopicKeeper restores a screen's earlier topic, and on a help-key break leaves the
 * topic in broken_topic for the next help_run.
 */
#include "ui/help.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>

#include "core/run.h"
#include "core/settings.h"
#include "core/sysfile.h"
#include "platform/brk.h"
#include "platform/dospath.h"
#include "platform/error.h"
#include "platform/text.h"
#include "ui/errshow.h"
#include "ui/keyboard.h"
#include "ui/menu_box.h"
#include "ui/menu_foot.h"
#include "ui/menu_init.h"
#include "ui/menu_select.h"
#include "ui/os_display_pcx.h"
#include "ui/ui_win.h"

namespace vrx {

namespace {

std::vector<HelpTopic> topics;  // newest first; the system part is the tail
std::size_t system_count = 0;
std::string current;  // topic names; "" for none
std::string previous;
// The topic of the screen a help-key break came out of: the viewer shows it,
// while every screen the break unwound has put its own topic back.
std::string broken_topic;
bool enabled = true;

using Page = HelpPage;

// The file on display.
struct Shown : HelpFile {
    // Kept within the pages by the D and U keys; draw_page uses it as an index without a check.
    std::size_t page = 0;
} shown;

// The first match wins, so with the newest entries in front a later index hides a system topic of
// the same name. The pointer is good only until the list changes.
const HelpTopic* find_topic(std::string_view name)
{
    for (const auto& t : topics)
        if (t.name == name)
            return &t;
    return nullptr;
}

std::string cut(std::string_view s, std::size_t n) { return std::string(s.substr(0, n)); }

// The system-file search, then the subdirectory of VEXAFILES: the shipped
// station tree keeps help and pictures in help\ and graphics\ beside the
// control files, where a station run from the tree finds them.
std::FILE* open_help_file(const std::string& name, const char* dut_name, const char* subdir,
                          std::string* path, const char* mode)
{
    std::FILE* f = open_system_file(name, dut_name, subdir, path, mode);
    if (f || ctl().files.empty())
        return f;
    std::string sub = subdir;
    // "help\" becomes "help" before make_path joins the parts.
    while (!sub.empty() && (sub.back() == '\\' || sub.back() == '/'))
        sub.pop_back();
    const std::string candidate = make_path(ctl().files, sub, name);
    f = dos_fopen(candidate, mode);
    if (f) {
        // The file was found after all, so an error from the search before must not stay pending.
        clear_error();
        if (path)
            *path = candidate;
    }
    return f;
}

// ---- the viewer ---------------------------------------------------------------------

int fail_popup(const char* line1, const char* line2 = nullptr)
{
    popup_warning(line1, line2);
    return -1;
}

void show_header_lines()
{
    char l1[128], l2[128];
    std::snprintf(l1, sizeof l1, " HELP TOPIC: %-25s   PREVIOUS: %-25s", cut(current, 25).c_str(),
                  previous.empty() ? "none" : cut(previous, 25).c_str());
    std::snprintf(l2, sizeof l2, " NEXT: %-68s", shown.next.empty() ? "none" : shown.next.c_str());
    show_title(l1, l2);
}

// A graphic page: the picture full-screen until a key, then the page again
// with the picture's name on it.
void show_picture(const Page& page)
{
    ui::erase(work_win);
    ui::put(work_win, 4, 1, "PICTURE: " + page.picture, char_attr);
    ui::refresh(work_win);
    std::string path;
    std::FILE* f = open_help_file(page.picture, run().dut.name.c_str(), "graphics\\", &path, "rb");
    if (display_pcx(page.picture, f) != 0) {
        (void)show_system_error();
        // The error box took the title and work area: put the page back.
        show_header_lines();
        ui::put(work_win, 4, 1, "PICTURE: " + page.picture, char_attr);
        ui::refresh(work_win);
    }
}

void draw_page()
{
    const Page& page = shown.pages[shown.page];
    if (page.graphic) {
        show_picture(page);
        return;
    }
    ui::erase(work_win);
    // Lives outside the loop so that highlighting can run on from one line to the next; each page
    // starts without it.
    bool high = false;
    for (std::size_t i = 0; i < page.lines.size() && i < static_cast<std::size_t>(PAGE_LINES); ++i) {
        // Text starts in column 1 and each run begins where the last one ended: "Press " takes
        // columns 1 to 6, so the next run starts at 7.
        int col = 1;
        for (const auto& run : format_help_line(page.lines[i], &high)) {
            ui::put(work_win, static_cast<int>(i), col, run.text, run.high ? high_attr : char_attr);
            col += static_cast<int>(run.text.size());
        }
    }
    ui::refresh(work_win);
}

void set_viewer_keys()
{
    // All eight keys are cleared first, or a key offered for the last page would remain. The
    // conditions for N, P, R, U and D are those display_topic tests: on the first of three pages
    // only scrolling down is offered, on the last only up.
    for (int n = 1; n <= 8; ++n)
        footer_clear_key(n);
    (void)footer_set_key(1, "  EXIT", "  HELP", 'E');
    if (current != HELP_INTRO)
        (void)footer_set_key(2, "  HELP ", "  INTRO  ", 'I');
    if (!previous.empty())
        (void)footer_set_key(3, "PREVIOUS", "  TOPIC", 'P');
    if (!shown.next.empty())
        (void)footer_set_key(4, "  NEXT", "  TOPIC", 'N');
    if (!shown.related.empty())
        (void)footer_set_key(5, " RELATED", " TOPICS", 'R');
    if (shown.page > 0)
        (void)footer_set_key(6, "  SCROLL", "   UP", 'U');
    if (shown.page + 1 < shown.pages.size())
        (void)footer_set_key(7, "  SCROLL", "  DOWN", 'D');
    (void)footer_set_key(8, "  GO TO ", "  TOPIC ", 'T');
}

void redisplay()
{
    show_header_lines();
    draw_page();
    set_viewer_keys();
}

// Reads the file's directive head and its pages. -1 after its pop-up.
int load_file(std::FILE* f)
{
    std::string bad_topic;
    // Read into a local, so that a file with a fault leaves shown as it was.
    HelpFile file;
    const HelpFileFault fault =
        read_help_file(f, [](std::string_view t) { return find_topic(t) != nullptr; }, &file, &bad_topic);
    if (fault == HelpFileFault::invalid_topic) {
        char text[64];
        std::snprintf(text, sizeof text, "TOPIC -> '%s'", cut(bad_topic, 40).c_str());
        return fail_popup(help_file_fault_text(fault), text);
    }
    if (fault != HelpFileFault::none)
        return fail_popup(help_file_fault_text(fault));
    // Replaces only the HelpFile part; page keeps the 0 that display_topic gave it.
    static_cast<HelpFile&>(shown) = std::move(file);
    // Only a warning: the topic is still shown.
    if (shown.related_count > RELATED_MAX)
        popup_warning("WARNING - TOO MANY RELATED DIRECTIVES");
    return 0;
}

// Lets the operator pick from "Do Nothing" and `names`; the chosen name or "".
std::string pick_topic(const char* title, const char* nothing, const std::vector<std::string>& names)
{
    // "Do Nothing" takes place 0, so result r stands for names[r - 1]: choosing item 2 returns
    // names[1]. Place 0, an exit or a result out of range gives "".
    Items items{nothing};
    for (const auto& n : names)
        items.push_back(" " + n);
    show_title(title);
    const int r = select_one(items, 0, 1);
    if (r <= 0 || r == SELECT_EXIT || r > static_cast<int>(names.size()))
        return {};
    return names[static_cast<std::size_t>(r - 1)];
}

// Keeps one step of history: after A, B and C, previous is B and A is forgotten.
void follow(const std::string& topic)
{
    previous = current;
    current = topic;
}

// Shows the current topic until the operator leaves (HELP_EXIT) or follows
// a link (0); -1 when it cannot be shown.
int display_topic()
{
    // Drops the last topic's pages and links, so a failure below leaves none of them behind.
    shown = Shown{};
    if (current.empty())
        return fail_popup("SYSTEM ERROR - ENTERED DISPLAYTOPIC WITH", "(NULL) TOPIC");
    const HelpTopic* topic = find_topic(current);
    const std::string name = topic ? topic->file + ".hlp" : current;
    std::string path = name;
    std::FILE* f = topic ? open_help_file(name, run().dut.name.c_str(), "help\\", &path, "rb") : nullptr;
    if (!f) {
        char text[128];
        std::snprintf(text, sizeof text, "UNABLE TO OPEN %s HELP FILE", path.c_str());
        return fail_popup(text);
    }
    const int loaded = load_file(f);
    std::fclose(f);
    if (loaded < 0)
        return -1;

    redisplay();
    for (;;) {
        // Without an operator nobody would press a key, so the viewer leaves instead of waiting.
        if (no_operator())
            return HELP_EXIT;
        const int k = read_key();
        switch (k) {
        case 'D':
            if (shown.page + 1 < shown.pages.size()) {
                ++shown.page;
                redisplay();
            } else {
                popup_warning("END OF HELP FILE ENCOUNTERED");
            }
            break;
        case 'U':
            if (shown.page > 0) {
                --shown.page;
                redisplay();
            } else {
                popup_warning("TOP OF HELP FILE ENCOUNTERED");
            }
            break;
        case 'E':
            return HELP_EXIT;
        case 'I':
            follow(HELP_INTRO);
            // The 0 tells help_run to call again, which opens the file of the new current topic.
            return 0;
        case 'N':
            if (shown.next.empty())
                break;
            follow(shown.next);
            return 0;
        case 'P':
            if (previous.empty())
                break;
            // A swap, so pressing P twice comes back to the same topic.
            std::swap(current, previous);
            return 0;
        case 'R': {
            if (shown.related.empty())
                break;
            const std::string t = pick_topic("SELECT RELATED TOPIC", "Do Nothing", shown.related);
            if (!t.empty()) {
                follow(t);
                return 0;
            }
            // The menu has taken over the title and keys, so the page is drawn again; continue
            // then skips the beep.
            redisplay();
            continue;
        }
        case 'T': {
            std::vector<std::string> names;
            for (const auto& t : topics)
                names.push_back(t.name);
            if (names.empty()) {
                popup_warning("TOPIC NAMES ARE UNAVAILABLE in TOPICS.IDX FILE");
                continue;
            }
            const std::string t = pick_topic("SELECT TOPIC TO BE DISPLAYED", " Do Nothing", names);
            if (!t.empty()) {
                follow(t);
                return 0;
            }
            redisplay();
            continue;
        }
        default:
            break;
        }
        // Reached by unknown keys and by links this topic lacks. D and U either scrolled or showed
        // a pop-up, so they stay silent.
        if (!(k == 'D' || k == 'U'))
            beep();
    }
}

}  // namespace

// ---- the interface ---------------------------------------------------------------------------

int help_load_index(const char* name)
{
    const std::string index = name ? name : "";
    const bool system = index == "system";
    if (system) {
        topics.clear();
        system_count = 0;
    } else {
        // Drops everything in front of the system tail: with 5 topics and a system_count of 3, the
        // first 2 go.
        topics.erase(topics.begin(), topics.end() - static_cast<std::ptrdiff_t>(system_count));
    }
    // The old entries are already gone here, so a failed load does not leave another DUT's topics
    // in the list.
    if (check_path_name(index, "HELP INDEX NAME") != 0)
        return -1;
    const std::string file = index + ".idx";
    std::string path;
    std::FILE* f = open_help_file(file, system ? nullptr : run().dut.name.c_str(), "help\\", &path, "r");
    if (!f)
        return record_error("HELP ERROR-> CAN'T OPEN %s FILE", file.c_str());
    std::vector<IndexLine> entries;
    int rc = read_help_index(f, file, &entries);
    std::vector<HelpTopic> loaded;
    for (auto& entry : entries)
        loaded.push_back(HelpTopic{std::move(entry.topic), std::move(entry.file)});
    if (std::fclose(f) != 0 && rc == 0)
        rc = record_error("HELP ERROR-> CAN'T CLOSE %s FILE.", file.c_str());
    // A read or close error discards the whole index; no part of it joins the list.
    if (rc != 0)
        return -1;
    // Newest first: the file's last entry heads the list.
    topics.insert(topics.begin(), loaded.rbegin(), loaded.rend());
    // The list was cleared above, so its size is exactly the number of system topics.
    if (system)
        system_count = topics.size();
    shown.next.clear();
    return 0;
}

// While help is disabled this succeeds without changing anything. An unknown name is an error and
// leaves the current topic as it was.
int help_set_topic(const char* topic)
{
    if (!enabled)
        return 0;
    const std::string name = topic ? topic : "";
    if (!find_topic(name))
        return record_error("HELP ERROR-> TOPIC (%s) IS NOT IN THE TOPIC LIST", name.c_str());
    current = name;
    return 0;
}

std::string help_current_topic() { return current; }

// An empty topic means that none was set, so the current one stays.
int help_restore_topic(const std::string& topic)
{
    return topic.empty() ? 0 : help_set_topic(topic.c_str());
}

void help_enable()
{
    enabled = true;
    (void)footer_set_key(1, "  HELP  ", "", FKEY_HELP);
}

// Allowed only while run_state is RUN_TESTS; otherwise the error is shown and help stays on.
void help_disable()
{
    if (run().run_state != RUN_TESTS) {
        record_error("HELP ERROR -> HELP CAN'T BE DISABLED");
        (void)show_system_error();
        return;
    }
    footer_clear_key(1);
    enabled = false;
}

bool help_enabled() { return enabled; }

// Remembers how many exceptions are in flight. A higher count in the destructor means that a new
// one is unwinding this screen, which holds even for a keeper made during an earlier unwinding.
HelpTopicKeeper::HelpTopicKeeper() : kept_(current), exceptions_(std::uncaught_exceptions()) {}

// With screen B inside screen A, B's keeper goes first: it stores B's topic in broken_topic and
// puts A's back. A's keeper then finds broken_topic filled and leaves it alone.
HelpTopicKeeper::~HelpTopicKeeper()
{
    // The innermost screen a help-key break leaves is the one whose help the
    // operator asked for.
    if (std::uncaught_exceptions() > exceptions_ && key_source == 1 && broken_topic.empty())
        broken_topic = current;
    // With no topic before there is nothing to go back to.
    if (kept_.empty())
        return;
    // A swap of strings does not allocate, so the destructor cannot throw here.
    current.swap(kept_);
}

void help_run()
{
    // Links change the current topic while the viewer runs; this puts the caller's topic back at
    // the end.
    const HelpTopicKeeper keep;
    if (!broken_topic.empty()) {
        current = broken_topic;
        // Emptied once used, because a keeper stores a topic only while this is empty.
        broken_topic.clear();
    }
    // A break out of an earlier visit may have left its link behind.
    previous.clear();
    clear_input();
    for (;;) {
        const int r = display_topic();
        shown = Shown{};
        if (r == HELP_EXIT)
            break;
        if (r == 0)
            continue;
        if (error_pending())
            (void)show_system_error();
        if (!previous.empty()) {
            // Back to where the operator came from; forgetting it there keeps
            // two broken files from sending the viewer back and forth.
            current = previous;
            previous.clear();
        } else if (current.empty() || current == HELP_INTRO) {
            // The end of the fallbacks. A broken topic with nothing before it is replaced by the
            // introduction; if that fails too, previous is empty and current is HELP_INTRO, so the
            // loop stops here.
            popup_warning("HELP ERROR-> TOP HELP FILE DOES NOT EXIST", "EXITING HELP SYSTEM");
            break;
        } else {
            popup_warning("DUE TO PREVIOUS ERROR, TOPIC HAS", "BEEN DEFAULTED TO HELP INTRODUCTION");
            current = HELP_INTRO;
        }
    }
    previous.clear();
    clear_work_and_title();
    // The viewer put its own keys in the footer, so the footer is set up again on leaving.
    footer_init();
}

const std::string& help_break_topic() { return broken_topic; }

const std::vector<HelpTopic>& help_topics() { return topics; }

// Puts all of this state back to its starting values, with help enabled. An index must be loaded
// again before a topic can be set.
void help_reset()
{
    topics.clear();
    system_count = 0;
    current.clear();
    previous.clear();
    broken_topic.clear();
    enabled = true;
    shown = Shown{};
}

}  // namespace vrx
