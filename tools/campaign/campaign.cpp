/*
 * Lays out a station directory for one simulated DUT, runs the calibration program there
 * unattended and turns what it leaves behind into a RunOutcome. read_station_tree comes first,
 * because the menu numbers it gives the models and sequences are what run_sequence writes into the
 * answer file. make_station then copies the tree and rewrites its description for the unit, and
 * each run_sequence works in that directory. State passes between runs through files: the runs of
 * one unit share a data log, so a run counts the sequences already there and reads only those
 * added after. parse_knobs stands apart and turns the text of a knob list into station changes
 * that a Unit can carry.
 */
#include "campaign.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "control/cntl_parse.h"
#include "core/dutlist.h"
#include "datalog/dlf_reader.h"
#include "platform/error.h"
#include "platform/text.h"

namespace vrx::campaign {
namespace {

// The rows of the work area on the 80 x 25 screen (the frame's row 0 on top).
constexpr int WORK_FIRST_ROW = 8;
// Inclusive: system_errors_of reads rows 8 to 18, eleven rows, and leaves out the title and key
// rows around them.
constexpr int WORK_LAST_ROW = 18;

std::string read_text(const fs::path& path)
{
    // A file that cannot be opened reads as empty text, with no error. run_sequence leans on this:
    // a run that left no screens or timing file simply yields no system errors and zero times.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool write_text(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// A file of the tree whose name is `name` without regard to case, as the
// station finds it.
fs::path find_nocase(const fs::path& dir, const std::string& name)
{
    // With the error code given, a directory that cannot be opened makes the loop run zero times,
    // so the caller gets the same empty path as for a name that is not there.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string n = e.path().filename().string();
        if (upper_case(n) == upper_case(name))
            return e.path();
    }
    return {};
}

// The words of a station-description line; a double-quoted part stays in
// its word with its quotes.
std::vector<std::string> words_of(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    for (char c : line) {
        // The quote only flips the state and is then added to the word like other characters. So
        // a="x y" b gives the two words a="x y" and b, and an unclosed quote takes in the rest of
        // the line.
        if (c == '"')
            quoted = !quoted;
        if (!quoted && (c == ' ' || c == '\t')) {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

// Puts one blank between words, so a line that goes through words_of and back loses its
// indentation and its runs of blanks, but keeps the text inside quotes as it was.
std::string joined(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& w : words)
        out += (out.empty() ? "" : " ") + w;
    return out;
}

// Sets option `key`=`value` in a device line's words.
void set_option(std::vector<std::string>* words, const std::string& key, const std::string& value)
{
    for (std::string& w : *words) {
        // The '=' is part of the match, so key "seed" does not touch an option such as seeds=3.
        // Only the first match is replaced; with none, the option is added at the end.
        if (w.rfind(key + "=", 0) == 0) {
            w = key + "=" + value;
            return;
        }
    }
    words->push_back(key + "=" + value);
}

std::string substituted(std::string text, const std::string& name, const std::string& value)
{
    const std::string token = "${" + name + "}";
    // The search goes on behind the inserted value, not at its start, so a value that itself holds
    // the token is not expanded again and the loop ends.
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
    return text;
}

std::string lower(std::string s) { return lower_case(std::move(s)); }

// The messages of the system-error boxes of a transcript, in order.
std::vector<std::string> system_errors_of(const std::string& transcript)
{
    // Collects the rows of one screen until the next "==== screen " line, then lets take() judge
    // them. Row 0 is the line right after that divider, which is what makes the work area's row
    // numbers fit.
    std::vector<std::string> errors;
    std::istringstream in(transcript);
    std::vector<std::string> screen;
    auto take = [&]() {
        bool system_error = false;
        for (const std::string& row : screen)
            system_error = system_error || row.find("VEXA SYSTEM ERROR") != std::string::npos;
        if (!system_error)
            return;
        std::string message;
        for (int r = WORK_FIRST_ROW; r <= WORK_LAST_ROW && r < static_cast<int>(screen.size()); ++r) {
            std::string row = screen[static_cast<std::size_t>(r)];
            // One frame bar is taken off each side before trimming, so an empty row inside the
            // frame adds nothing to the message.
            if (!row.empty() && row.front() == '|')
                row.erase(0, 1);
            if (!row.empty() && row.back() == '|')
                row.pop_back();
            const std::string text = trim(row);
            if (!text.empty())
                message += (message.empty() ? "" : " ") + text;
        }
        // A box redrawn with the same message counts once: A, A, B, A gives A, B, A. The
        // comparison is with the last message kept, so other screens between two equal boxes do
        // not make them two errors.
        if (!message.empty() && (errors.empty() || errors.back() != message))
            errors.push_back(message);
    };
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("==== screen ", 0) == 0) {
            take();
            screen.clear();
        } else {
            screen.push_back(line);
        }
    }
    // No divider follows the last screen, so it has to be taken here; a run that stops on an error
    // box would lose that error otherwise.
    take();
    return errors;
}

// Sorts a logged test into a Result and fills the failed steps and status of `out`; the caller
// stores the returned value. The order of the checks decides: an interrupted test stays
// interrupted even when some of its steps had failed.
Result result_of(const DlfTest& t, TestOutcome* out)
{
    for (const DlfStep& st : t.steps) {
        if (dlf_get(st.fields, "PRSLT") == "F")
            out->failed_steps.push_back(dlf_get(st.fields, "PSTPD"));
    }
    out->status = dlf_get(t.footer, "TTSES");
    const std::string& s = out->status;
    if (!t.ended || s.rfind("2:", 0) == 0 || s == "0:SYSTEM INTERRUPT")
        return Result::interrupted;
    // Must come before the last line, where this status would count as an error. The condition on
    // the steps keeps a test that did log steps out of this case.
    if (t.steps.empty() && s == "0:LOG ERROR-> NO TEST REVISION NUMBER")
        return Result::not_built;
    // A failed step outweighs the end status: a test with status "1:PASS" and one step whose PRSLT
    // is F is a fail.
    if (!out->failed_steps.empty() || s == "0:FAIL")
        return Result::fail;
    if (s.rfind("1:", 0) == 0)
        return Result::pass;
    return not_in_this_build(s) ? Result::not_built : Result::error;
}

// The number after `key` on its own line of a timing file, 0 when absent.
double timing_value(const std::string& text, const std::string& key)
{
    const auto at = text.find(key + " ");
    return at == std::string::npos ? 0.0 : leading_double(text.substr(at + key.size() + 1));
}

// The number of sequences the log holds now, 0 when it is absent or does not read. run_sequence
// uses it as the index of the first sequence its own run will add.
std::size_t sequences_in(const fs::path& dlf)
{
    DlfLog log;
    std::string why;
    if (!fs::exists(dlf) || read_dlf_file(dlf.string(), &log, &why) != 0)
        return 0;
    return log.sequences.size();
}

}  // namespace

// The stored names are upper case, so any case of `n` fits. The pointer leads into this model's
// own vector and holds only as long as that vector is not changed; null when there is no such
// sequence.
const SequenceInfo* ModelInfo::sequence(const std::string& n) const
{
    for (const SequenceInfo& s : sequences) {
        if (s.name == upper_case(n))
            return &s;
    }
    return nullptr;
}

// Stops at the first control file that is missing or does not check. On -1 `models` may still hold
// the types read before that one, so it is of use only after 0.
int read_station_tree(const fs::path& tree, std::vector<ModelInfo>* models, std::string* why)
{
    models->clear();
    const fs::path list = find_nocase(tree, "dutlist");
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(list.empty() ? nullptr : std::fopen(list.c_str(), "r"),
                                                      std::fclose);
    if (!f) {
        *why = "no dutlist in " + tree.string();
        return -1;
    }
    std::vector<std::string> names;
    if (parse_dutlist(f.get(), &names) < 0) {
        *why = list.string() + ": " + current_error_text();
        return -1;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        ModelInfo m;
        m.name = names[i];
        // The place in the dutlist is the menu number: the third name gets 3, and run_sequence
        // answers the DUT menu with it.
        m.number = static_cast<int>(i) + 1;
        const fs::path con = find_nocase(tree, names[i] + ".CON");
        ControlIndex index;
        if (con.empty() || check_control_file(con.string(), &index) != 0) {
            *why = (con.empty() ? names[i] + ".CON" : con.string()) + ":" + std::to_string(index.line) + ": " +
                   current_error_text();
            return -1;
        }
        for (std::size_t s = 0; s < index.sequences.size(); ++s) {
            SequenceInfo seq;
            seq.name = upper_case(index.sequences[s].label);
            seq.number = static_cast<int>(s) + 1;
            // The index keeps the tests of all sequences in one list, so each sequence picks out
            // its own, in the order of that list and without regard to case.
            for (const SequenceEntry& e : index.entries) {
                if (upper_case(e.sequence) == seq.name)
                    seq.tests.push_back({e.test, e.function});
            }
            m.sequences.push_back(std::move(seq));
        }
        models->push_back(std::move(m));
    }
    return 0;
}

std::string serial_of(int seed)
{
    char text[16];
    // The remainder keeps the number to six digits: seed 7 gives B000007 and seed 1234567 gives
    // B234567. Seeds a million apart therefore share a serial number.
    std::snprintf(text, sizeof text, "B%06d", seed % 1000000);
    return text;
}

int make_station(const Setup& setup, const Unit& unit, const fs::path& dir, std::string* why)
{
    std::error_code ec;
    const fs::path station = dir / "drives" / "c" / "VRX20.ADJ";
    // A directory from before would bring its data log and state file into this unit's runs, so it
    // is refused, not reused.
    if (fs::exists(dir)) {
        *why = dir.string() + " already exists";
        return -1;
    }
    // This also makes drives/c, which the copy below needs: fs::copy creates the target directory
    // itself but not its parents.
    fs::create_directories(dir / "drives" / "c" / "vorevud", ec);
    fs::create_directories(dir / "work", ec);
    fs::copy(setup.tree, station, fs::copy_options::recursive, ec);
    if (ec) {
        *why = "cannot copy " + setup.tree.string() + " to " + station.string() + ": " + ec.message();
        return -1;
    }
    // The DUT of this unit, and the changes of its knob, in its station's description.
    const fs::path sim = station / "sim" / "station.sim";
    std::istringstream in(read_text(sim));
    std::string out;
    bool operator_set = false;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> w = words_of(line);
        // A device line has its type as the fourth word. Only device lines are taken apart and
        // joined again; a line that fits none of the branches is written back unchanged.
        if (w.size() >= 4 && w[0] == "device") {
            if (w[3] == "vrx20") {
                set_option(&w, "model", unit.model);
                set_option(&w, "serial", serial_of(unit.seed));
                set_option(&w, "seed", std::to_string(unit.seed));
            }
            for (const StationChange& c : unit.changes) {
                // The options go in as one piece at the end of the line, so they may hold several
                // words. Unlike set_option, this does not replace an option of the same key that
                // the line already has.
                if (c.target == w[3])
                    w.push_back(c.options);
            }
            line = joined(w);
        } else if (w.size() == 2 && w[0] == "seed") {
            line = "seed " + std::to_string(unit.seed);
        } else if (!w.empty() && w[0] == "operator") {
            // With more than one operator change the last one gives the line. The flag keeps the
            // loop after this one from adding the operator a second time.
            for (const StationChange& c : unit.changes) {
                if (c.target == "operator") {
                    line = "operator " + c.options;
                    operator_set = true;
                }
            }
        }
        out += line + "\n";
    }
    // For a description that has no operator line to replace: the change is added at its end.
    for (const StationChange& c : unit.changes) {
        if (c.target == "operator" && !operator_set)
            out += "operator " + c.options + "\n";
    }
    if (!write_text(sim, out)) {
        *why = "cannot write " + sim.string();
        return -1;
    }
    return 0;
}

// Reads the clock as UTC and writes it back as UTC, so no change to summer time can shift it;
// 23:00:00 and 2 hours give 01:00:00 of the next day. With 0 hours, or a text that does not hold
// all six numbers, the clock comes back as it was.
std::string clock_later(const std::string& clock, int hours_later)
{
    std::tm tm{};
    if (hours_later == 0 || std::sscanf(clock.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                                        &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
        return clock;
    // std::tm counts years from 1900 and months from 0, so 2026 becomes 126 and March becomes 2.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    const std::time_t t = ::timegm(&tm) + static_cast<std::time_t>(hours_later) * 3600;
    std::tm later{};
    ::gmtime_r(&t, &later);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &later);
    return text;
}

// Named by model and serial number, not by sequence, so ADJ and PV runs of one unit share this
// log.
fs::path data_log_of(const fs::path& dir, const Unit& unit)
{
    return dir / "drives" / "c" / "vorevud" / unit.model / (serial_of(unit.seed) + ".DLF");
}

fs::path printer_file_of(const fs::path& dir) { return dir / "drives" / "c" / "vorevud" / "printer.txt"; }

fs::path state_file_of(const fs::path& dir) { return dir / "drives" / "c" / "vorevud" / "vrxsim.sta"; }

std::vector<std::string> run_environment(const Setup& setup, const fs::path& dir, const std::string& tag,
                                         const std::string& clock)
{
    // The tag names the answer, screen and timing files. run_sequence builds the same lower-case
    // names for the files it writes and reads, so the two have to change together.
    const std::string seq = lower(tag);
    std::vector<std::string> env = {
        "PATH=/usr/bin:/bin",
        "HOME=" + dir.string(),
        // The station's dates are local time; one zone for every run.
        "TZ=UTC",
        "LANG=C",
        "VRXDRIVES=" + (dir / "drives").string(),
        "VRXDRIVE=C",
        "VEXAFILES=\\VRX20.ADJ",
        "VRXSIM=" + (dir / "drives" / "c" / "VRX20.ADJ" / "sim" / "station.sim").string(),
        "VRXCLOCK=" + clock,
        "VRXANSWERS=" + (dir / (seq + ".ans")).string(),
        "VRXSCREENS=" + (dir / (seq + ".screens")).string(),
        "VRXTIMING=" + (dir / (seq + ".timing")).string(),
        "VRXTRACEFILE=" + (dir / "work" / "vrxcal.trace").string(),
        "OPER=CAMPAIGN",
        "VEXAHARDCOPY=NORMAL",
    };
    // The sanitizers' settings of a sanitizer build reach the program: they
    // change nothing it does, only how a finding ends it.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* v = std::getenv(name))
            env.push_back(std::string(name) + "=" + v);
    }
    // An extra setting of a name given above takes its place.
    for (const std::string& extra : setup.extra_env) {
        // The name is compared with its '=', so an extra VRXDRIVE=D takes the place of VRXDRIVE
        // but leaves VRXDRIVES alone. Of two extras with one name, the later stays.
        const std::string name = extra.substr(0, extra.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        env.push_back(extra);
    }
    return env;
}

const char* ending_text(Ending e)
{
    switch (e) {
    case Ending::in_order: return "ended in order";
    case Ending::no_answer: return "no answer";
    case Ending::refused: return "did not start";
    case Ending::hung: return "hung";
    case Ending::crashed: return "crashed";
    case Ending::killed: return "killed";
    }
    return "?";
}

const char* result_text(Result r)
{
    switch (r) {
    case Result::pass: return "pass";
    case Result::fail: return "fail";
    case Result::error: return "error";
    case Result::not_built: return "not built";
    case Result::interrupted: return "interrupted";
    case Result::not_run: return "not run";
    }
    return "?";
}

// Fits both a test's end status and a system error. A message broken over several rows of its box
// still matches, because system_errors_of joins the rows with single blanks.
bool not_in_this_build(const std::string& message)
{
    return message.find("IS NOT AVAILABLE IN THIS BUILD") != std::string::npos ||
           message.find("IS NOT IN THIS BUILD") != std::string::npos;
}

// Writes the answers, starts the program, waits for it and reads its files. Returns before the
// program starts leave the ending at its default, Ending::refused, with the reason in message, so
// callers need no separate error path.
RunOutcome run_sequence(const Setup& setup, const ModelInfo& model, const fs::path& dir, const Unit& unit,
                        const std::string& sequence, const RunOptions& options)
{
    RunOutcome r;
    const std::string seq = lower(options.tag.empty() ? sequence : options.tag);
    const SequenceInfo* info = model.sequence(sequence);
    if (!info) {
        // The menu has no number for it: nothing to answer.
        r.message = model.name + ".CON has no sequence " + upper_case(sequence);
        return r;
    }
    std::string answers = read_text(setup.answers);
    answers = substituted(answers, "DUT", std::to_string(model.number));
    answers = substituted(answers, "SERIAL", serial_of(unit.seed));
    answers = substituted(answers, "SEQUENCE", std::to_string(info->number));
    if (!write_text(dir / (seq + ".ans"), answers)) {
        r.message = "cannot write the answer file";
        return r;
    }
    const fs::path dlf = data_log_of(dir, unit);
    // Has to be counted before the program starts; afterwards the new sequences could not be told
    // from those of earlier runs.
    const std::size_t before = sequences_in(dlf);

    const std::vector<std::string> env =
        run_environment(setup, dir, seq, clock_later(setup.clock, options.hours_later));
    std::vector<char*> envp;
    // envp only points into the strings of env, so env must stay alive and unchanged until
    // posix_spawn has returned. The null entry after the loop marks the end of the list.
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string program = (setup.programs / setup.program).string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const std::string out_path = (dir / (seq + ".out")).string();
    const std::string err_path = (dir / (seq + ".err")).string();
    const std::string work = (dir / "work").string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions are carried out in the order they were added, so a relative output path is
    // opened from the caller's directory before the child moves to its work directory.
    posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
    const auto began = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, which is why strerror gets `spawned` and not
    // errno.
    if (spawned != 0) {
        r.message = "cannot start " + program + ": " + std::strerror(spawned);
        return r;
    }
    int status = 0;
    rusage usage{};
    bool hung = false, killed = false;
    const auto kill_at = began + std::chrono::milliseconds(options.kill_after_ms);
    for (;;) {
        // Polls without blocking so that the two time limits below can be checked between calls.
        // wait4 also gives the resource use of this one child, where the peak memory comes from.
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR) {
            r.message = std::string("lost the program: ") + std::strerror(errno);
            return r;
        }
        const auto now = std::chrono::steady_clock::now();
        // At most one of the two flags is ever set, so SIGKILL is sent once, and the loop then
        // goes on until the child has been collected. When both limits are due in the same pass,
        // the kill on purpose wins.
        if (!hung && !killed && options.kill_after_ms >= 0 && now >= kill_at) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        if (!hung && !killed && now - began > std::chrono::seconds(setup.timeout_s)) {
            ::kill(pid, SIGKILL);
            hung = true;
        }
        // A run to be killed at a given time is polled every millisecond to hit it closely; others
        // every 5 ms, so wall_s can run over by about that much.
        std::this_thread::sleep_for(std::chrono::milliseconds(options.kill_after_ms >= 0 ? 1 : 5));
    }
    r.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    r.peak_kb = usage.ru_maxrss;
    // The hung flag decides before the status is looked at. A kill on purpose counts only when
    // SIGKILL really ended the program: if it exited just before the signal, the branches below
    // judge it by its own status.
    if (hung) {
        r.ending = Ending::hung;
    } else if (killed && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        r.ending = Ending::killed;
        r.status = SIGKILL;
    } else if (WIFSIGNALED(status)) {
        r.ending = Ending::crashed;
        r.status = WTERMSIG(status);
    } else {
        r.status = WEXITSTATUS(status);
        r.ending = r.status == 0 ? Ending::in_order : r.status == 1 ? Ending::no_answer : Ending::refused;
    }
    const std::string err = read_text(err_path);
    // Without a line break find gives npos, and substr then takes the whole text. The message is
    // set for every ending, also for a run that ended in order.
    r.message = err.substr(0, err.find('\n'));
    r.system_errors = system_errors_of(read_text(dir / (seq + ".screens")));
    const std::string timing = read_text(dir / (seq + ".timing"));
    r.cpu_s = timing_value(timing, "cpu_s");
    r.tests_wall_s = timing_value(timing, "tests_wall_s");
    r.tests_cpu_s = timing_value(timing, "tests_cpu_s");

    DlfLog log;
    std::string why;
    if (fs::exists(dlf)) {
        if (read_dlf_file(dlf.string(), &log, &why) != 0)
            r.log_error = why;
        else if (log.malformed())
            r.log_error = log.first_error();
    }
    // Only the sequences this run added: if the ADJ left one in the log, `before` is 1 for the PV
    // and reading starts at index 1. When nothing was added, `logged` stays false and `tests`
    // stays empty.
    for (std::size_t s = before; s < log.sequences.size(); ++s) {
        r.logged = true;
        for (const DlfTest& t : log.sequences[s].tests) {
            TestOutcome o;
            o.result = result_of(t, &o);
            // Keyed by test label, so a label logged twice in the run keeps its later outcome.
            r.tests[dlf_get(t.header, "TTSNM")] = o;
        }
    }
    return r;
}

// A line such as low VRX24 adj:gain "OUT OF RANGE" meter offset=2 noise=1 gives sequence ADJ, test
// gain, message OUT OF RANGE, target meter and options "offset=2 noise=1". The model is not
// checked here, as the dutlist is not known.
int parse_knobs(const std::string& text, std::vector<Knob>* knobs, std::string* why)
{
    knobs->clear();
    std::istringstream in(text);
    int line_no = 0;
    for (std::string line; std::getline(in, line);) {
        // Counted before blank and comment lines are skipped, so the number in an error is the
        // line's place in the file.
        ++line_no;
        const std::string body = trim(line);
        if (body.empty() || body[0] == '#')
            continue;
        // Each error goes through here, which empties the list: the caller never gets the knobs
        // read before a bad line.
        auto fail = [&](const std::string& what) {
            *why = std::to_string(line_no) + ": " + what;
            knobs->clear();
            return -1;
        };
        std::istringstream w(body);
        Knob k;
        k.line = line_no;
        std::string caught_by;
        if (!(w >> k.name >> k.model >> caught_by))
            return fail("a knob line is: name model SEQUENCE:test \"message\" target options");
        // The first colon splits, and neither side may be empty. The sequence is put in upper case
        // to fit SequenceInfo::name; the test keeps its case, since it is compared as written.
        const auto colon = caught_by.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == caught_by.size())
            return fail("the catching test is SEQUENCE:test (" + caught_by + ")");
        k.sequence = upper_case(caught_by.substr(0, colon));
        k.test = caught_by.substr(colon + 1);
        std::string rest;
        std::getline(w, rest);
        rest = trim(rest);
        if (rest.empty() || rest[0] != '"')
            return fail("no \"message\" after " + caught_by);
        // The message ends at the next quote, so it cannot hold one itself. An empty pair of
        // quotes is accepted and gives an empty message.
        const auto close = rest.find('"', 1);
        if (close == std::string::npos)
            return fail("the message has no closing quote");
        k.message = rest.substr(1, close - 1);
        rest = trim(rest.substr(close + 1));
        const auto blank = rest.find_first_of(" \t");
        k.change.target = rest.substr(0, blank);
        // With no blank after the target there are no options, and the check below refuses the
        // line.
        k.change.options = blank == std::string::npos ? "" : trim(rest.substr(blank));
        if (k.change.target.empty() || k.change.options.empty())
            return fail("no station change (a device type or operator, and its options)");
        // Names must differ because the campaign makes each knob's station directory from its
        // name, and make_station refuses one that exists.
        for (const Knob& other : *knobs) {
            if (other.name == k.name)
                return fail("knob " + k.name + " twice");
        }
        knobs->push_back(std::move(k));
    }
    return 0;
}

}  // namespace vrx::campaign
