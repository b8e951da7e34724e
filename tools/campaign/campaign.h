// What the campaign tool, its tests and the whole-run benchmark share: a
// station directory of its own for one simulated DUT (the shipped station
// tree on drive C, the DUT's model, seed and serial number and any fault
// knob in its station description, its own DUT state file), one unattended
// run of a sequence there (vrxcal answered from the campaign's answer file,
// on the virtual clock), and what the run left: the outcome of the program,
// the system errors it showed, and each test's result read from the data log.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vrx::campaign {

namespace fs = std::filesystem;

// The station as the control files and the dutlist describe it.
struct TestEntry {
    std::string label;     // the test's label in the sequence
    std::string function;  // its test function
};
struct SequenceInfo {
    std::string name;  // "ADJ", "PV" (upper case, as the menu shows it)
    int number = 0;    // its place in the sequence menu, from 1
    std::vector<TestEntry> tests;
};
struct ModelInfo {
    std::string name;  // "VRX24"
    int number = 0;    // its place in the DUT menu, from 1
    std::vector<SequenceInfo> sequences;
    const SequenceInfo* sequence(const std::string& name) const;
};
// Reads the dutlist and every type's control file of a station tree. 0, or
// -1 with *why.
[[nodiscard]] int read_station_tree(const fs::path& tree, std::vector<ModelInfo>* models, std::string* why);

// A change of the station description: `target` is a simulated device type
// (every device line of that type gets `options` added) or "operator" (the
// operator line becomes "operator <options>").
struct StationChange {
    std::string target;
    std::string options;
};

// One simulated DUT in its own station directory.
struct Unit {
    std::string model;
    int seed = 1;
    std::vector<StationChange> changes;
};
// The serial number of a seed's DUT: standard, "B" and six digits.
std::string serial_of(int seed);

// Where the programs and the shipped files are, and how runs are made.
struct Setup {
    fs::path tree;             // the station tree (the repository's station/)
    fs::path programs;         // the directory holding vrxcal
    std::string program = "vrxcal";
    fs::path answers;          // the answer-file template (${DUT} ${SERIAL} ${SEQUENCE})
    std::string clock = "2026-03-02 09:00:00";
    int timeout_s = 300;       // wall seconds before a run counts as hung
    std::vector<std::string> extra_env;  // NAME=VALUE added to every run (or in place of the campaign's own)
};

// Lays out the station directory `dir` (which must not exist yet) for the
// unit. 0, or -1 with *why.
[[nodiscard]] int make_station(const Setup& setup, const Unit& unit, const fs::path& dir, std::string* why);

// The settings of an unattended run of `sequence` in station `dir`: only
// these reach the program, so nothing of the caller's environment makes
// two runs differ.
std::vector<std::string> run_environment(const Setup& setup, const fs::path& dir, const std::string& tag,
                                         const std::string& clock);

// How a run of the program ended.
enum class Ending {
    in_order,    // status 0: the answers led it to its end
    no_answer,   // status 1: no answer fitted a screen (or the station kept refusing one)
    refused,     // another status: it did not start (a bad answer file, say)
    hung,        // still running at the time limit; killed
    crashed,     // ended by a signal
    killed,      // killed on purpose (RunOptions::kill_after_ms)
};
const char* ending_text(Ending e);

// A test's result in one run, from the data log. A test that logged no
// revision and no step never began as a procedure: its function is not in
// this build (every built test function logs its revision first).
enum class Result { pass, fail, error, not_built, interrupted, not_run };
const char* result_text(Result r);

struct TestOutcome {
    Result result = Result::not_run;
    std::string status;                     // the test's end status ("1:PASS", "0:...")
    std::vector<std::string> failed_steps;  // descriptions of its failed steps
};

struct RunOutcome {
    Ending ending = Ending::refused;
    int status = 0;           // exit status, or the signal
    std::string message;      // what the program said on stderr (its first line)
    double wall_s = 0;
    long peak_kb = 0;         // the program's peak resident memory
    std::vector<std::string> system_errors;  // messages of the "VEXA SYSTEM ERROR" boxes, in order
    std::map<std::string, TestOutcome> tests;  // by test label, the tests the data log holds
    std::string log_error;    // the data log's first error ("" when it reads whole)
    bool logged = false;      // the run wrote a sequence to the data log
    // The clock split of the run (VRXTIMING): host seconds in all and in the test functions.
    double cpu_s = 0, tests_wall_s = 0, tests_cpu_s = 0;
};

// How one run is made beyond the setup.
struct RunOptions {
    std::string tag;          // names the run's files in the station directory ("" : the sequence, lower case)
    int hours_later = 0;      // the station's clock starts this long after Setup::clock
    int kill_after_ms = -1;   // SIGKILL the program this long after its start (-1: never)
};

// The station clock of a run `hours_later` than `clock` ("YYYY-MM-DD HH:MM:SS").
std::string clock_later(const std::string& clock, int hours_later);

// Runs `sequence` of the unit's model in station `dir` (made by
// make_station) and reads what it left. The model gives the menus' numbers.
RunOutcome run_sequence(const Setup& setup, const ModelInfo& model, const fs::path& dir, const Unit& unit,
                        const std::string& sequence, const RunOptions& options = {});

// The data log of the unit in its station directory, and the printer's file
// (the hardcopy).
fs::path data_log_of(const fs::path& dir, const Unit& unit);
fs::path printer_file_of(const fs::path& dir);
fs::path state_file_of(const fs::path& dir);

// A system error that says a part of the station is not in this build.
bool not_in_this_build(const std::string& message);

// A fault knob of the campaign's list: a change of the station description,
// run once, and the test meant to catch it with the message it must give.
struct Knob {
    std::string name;
    std::string model;
    std::string sequence;  // "ADJ"
    std::string test;      // a test function, "start" (before the first test) or "end" (after the last)
    std::string message;   // "" when the failure itself is the message
    StationChange change;
    int line = 0;
};
// Reads the knob list. 0, or -1 with *why ("LINE: message").
[[nodiscard]] int parse_knobs(const std::string& text, std::vector<Knob>* knobs, std::string* why);

}  // namespace vrx::campaign
