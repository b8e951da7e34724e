// The help system: topics named in index files (one for the system, one per
// DUT type), help files read page by page with NEXT, PREVIOUS and RELATED
// links, and the viewer entered with the help key.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "ui/help_file.h"

namespace vrx {

constexpr const char* HELP_INTRO = "Introduction to Help";
constexpr int HELP_EXIT = 69;

struct HelpTopic {
    std::string name;  // at most 20 characters
    std::string file;  // the help file, without ".hlp"
};

// Loads "<name>.idx": "system" the system part, any other name replaces the
// DUT part. 0 or -1 after a HELP ERROR.
[[nodiscard]] int help_load_index(const char* name);
// Makes the named topic current (when help is enabled); -1 when it is not in
// the topic list.
[[nodiscard]] int help_set_topic(const char* topic);
// The current topic's name ("" when none), so callers can switch back.
std::string help_current_topic();
// Switches back to a topic help_current_topic gave; nothing to do when it
// was none (the help index did not load). 0 or -1.
int help_restore_topic(const std::string& topic);
void help_enable();
void help_disable();
bool help_enabled();
// The viewer; returns when the operator leaves it (F1). It shows the topic of
// the screen a help-key break came out of, else the current one.
void help_run();
// The topic of the screen the last help-key break came out of, until the
// viewer has shown it ("" for none).
const std::string& help_break_topic();

// Keeps the current topic and puts it back when the screen that switched
// away from it ends, by return or by a break thrown through it. A break of
// the help key also notes the topic of the screen it was pressed on, which
// the viewer then shows; after the viewer each screen has its own topic.
class HelpTopicKeeper {
public:
    HelpTopicKeeper();
    ~HelpTopicKeeper();
    HelpTopicKeeper(const HelpTopicKeeper&) = delete;
    HelpTopicKeeper& operator=(const HelpTopicKeeper&) = delete;

private:
    std::string kept_;
    int exceptions_;
};

// The topic list, newest first (system part last).
const std::vector<HelpTopic>& help_topics();
// Forgets every topic (tests).
void help_reset();

}  // namespace vrx
