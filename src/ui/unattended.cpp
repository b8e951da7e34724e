/*
 * Answers the station's requests for keys from a parsed answer file, with all progress held in one
 * static record. unattended_start resets that record, loads the answers, opens the transcript if
 * one is named and turns the run on last. Each later call of unattended_answer takes the screen
 * rows, looks for the first usable answer and queues its keys. When it finds none, or the same
 * screen keeps coming back, stop stores the reason and the rows for the two getters and the call
 * gives false.
 */
#include "ui/unattended.h"

#include <cstdio>
#include <ctime>
#include <memory>

#include "platform/clock.h"
#include "platform/error.h"
#include "ui/answers.h"
#include "ui/keyboard.h"
#include "ui/menu_init.h"

namespace vrx {
namespace {

constexpr std::size_t ANSWER_FILE_MAX = 1 << 20;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

struct UnattendedRun {
    bool on = false;
    std::string path;
    AnswerFile file;
    // Parallel to file.answers: used[i] is set once answer i has been typed.
    std::vector<bool> used;
    std::unique_ptr<std::FILE, FileCloser> screens;
    int screen_number = 0;
    // The last screen answered, by which answer, and how often in a row.
    std::vector<std::string> last_screen;
    // -1 matches no index, so the first answer starts a new streak.
    int last_answer = -1;
    int same_in_a_row = 0;
    std::string stop_reason;
    std::vector<std::string> stop_screen;
};

UnattendedRun& state()
{
    static UnattendedRun run;
    return run;
}

// The text must lie within a single row; a phrase that wraps onto the next row does not match.
bool fits(const Answer& a, const std::vector<std::string>& rows)
{
    for (const std::string& row : rows) {
        if (row.find(a.text) != std::string::npos)
            return true;
    }
    return false;
}

std::string without_trailing_blanks(const std::string& row)
{
    const auto end = row.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : row.substr(0, end + 1);
}

// One screen of the transcript: its number, the station clock, what was
// typed (or that nothing fitted), then its rows.
void write_screen(const std::vector<std::string>& rows, const char* what)
{
    UnattendedRun& u = state();
    if (!u.screens)
        return;
    const std::time_t t = station_clock().time_of_day();
    std::tm tm{};
    char when[32] = "";
    if (localtime_r(&t, &tm))
        (void)std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
    std::FILE* f = u.screens.get();
    std::fprintf(f, "==== screen %d, %s: %s\n", u.screen_number, when, what);
    for (const std::string& row : rows)
        std::fprintf(f, "%s\n", without_trailing_blanks(row).c_str());
    // Flushed after each screen so the transcript is up to date even if the process ends abruptly.
    std::fflush(f);
}

// Returns false so that unattended_answer can pass the result straight on. The reason is moved
// into the state first, and the transcript line is then written from there.
bool stop(std::string reason, const std::vector<std::string>& rows)
{
    UnattendedRun& u = state();
    u.stop_reason = std::move(reason);
    u.stop_screen = rows;
    write_screen(rows, u.stop_reason.c_str());
    return false;
}

}  // namespace

int unattended_start(const std::string& answers_path, const std::string& screens_path, int* error_line)
{
    // Dropping the earlier run first also closes its transcript, and it leaves the run attended if
    // any step below fails.
    unattended_end();
    if (error_line)
        *error_line = 0;
    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(answers_path.c_str(), "rb"));
    if (!in)
        return record_error("VEXA ERROR-> CAN'T OPEN ANSWER FILE %.50s", answers_path.c_str());
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in.get())) > 0;) {
        text.append(buf, n);
        // Checked after each block, so reading ends at most one buffer past the limit; a file of
        // exactly 1048576 bytes is accepted.
        if (text.size() > ANSWER_FILE_MAX)
            return record_error("VEXA ERROR-> ANSWER FILE LARGER THAN %zu BYTES", ANSWER_FILE_MAX);
    }
    if (std::ferror(in.get()))
        return record_error("VEXA ERROR-> CAN'T READ ANSWER FILE %.50s", answers_path.c_str());
    UnattendedRun& u = state();
    int line = 0;
    if (parse_answers(text, &u.file, &line) == -1) {
        if (error_line)
            *error_line = line;
        return -1;
    }
    if (!screens_path.empty()) {
        u.screens.reset(std::fopen(screens_path.c_str(), "w"));
        if (!u.screens)
            return record_error("VEXA ERROR-> CAN'T WRITE SCREEN TRANSCRIPT %.50s", screens_path.c_str());
    }
    u.path = answers_path;
    u.used.assign(u.file.answers.size(), false);
    // These keys are queued before any screen has been looked at.
    for (int k : u.file.keys_ahead)
        queue_key(k);
    u.on = true;
    return 0;
}

bool unattended() { return state().on; }

bool unattended_answer()
{
    UnattendedRun& u = state();
    if (!u.on)
        return false;
    const std::vector<std::string> rows = screen_rows();
    ++u.screen_number;
    for (std::size_t i = 0; i < u.file.answers.size(); ++i) {
        const Answer& a = u.file.answers[i];
        // File order decides between several fitting answers. One without the always mark is typed
        // once and then passed over, so a later answer can serve the same text.
        if ((u.used[i] && !a.always) || !fits(a, rows))
            continue;
        const int index = static_cast<int>(i);
        // Only an always answer can extend the streak, since others are not picked twice. Any
        // change in the rows or in the answer restarts the count at 1; with a limit of 50, the
        // 51st identical request stops the run.
        if (rows == u.last_screen && index == u.last_answer) {
            if (u.same_in_a_row >= SAME_SCREEN_ANSWERS_MAX) {
                char why[160];
                std::snprintf(why, sizeof why,
                              "the same screen was answered %d times in a row (%s line %d): the station "
                              "does not take the answer",
                              u.same_in_a_row, u.path.c_str(), a.line);
                return stop(why, rows);
            }
            ++u.same_in_a_row;
        } else {
            u.last_screen = rows;
            u.last_answer = index;
            u.same_in_a_row = 1;
        }
        u.used[i] = true;
        for (int k : a.keys)
            queue_key(k);
        const std::string what =
            "line " + std::to_string(a.line) + " \"" + a.text + "\" types " + key_text(a.keys);
        write_screen(rows, what.c_str());
        return true;
    }
    return stop("no answer in " + u.path + " fits the screen", rows);
}

const std::string& unattended_stop_reason() { return state().stop_reason; }

const std::vector<std::string>& unattended_stop_screen() { return state().stop_screen; }

// Assigning a fresh record closes the transcript through its FileCloser and clears the stop reason
// and screen; keys already queued are not taken back here.
void unattended_end() { state() = UnattendedRun{}; }

}  // namespace vrx
