// vrxcampaign — the whole station on the simulated station: for N DUT seeds
// of each model, an unattended ADJ and then an unattended PV, each seed in a
// station directory of its own with its own DUT state file; then every
// fault knob of the knob list once. Prints a table of each test's results
// per model, a summary, and a table of knob -> the test that caught it.
//
//     vrxcampaign [--seeds N] [--first-seed S] [--models VRX21,VRX24]
//                 [--faults FILE | --no-faults] [--adj-runs N] [--jobs N]
//                 [--timeout S] [--work DIR] [--tree DIR] [--answers FILE]
//                 [--program NAME]
//
// An ADJ that fails a test is run again, up to --adj-runs times (2), as an
// operator would before giving up on the unit: the report says on which
// run each seed converged. Each run's station clock starts two hours after
// the run before it, so a unit's data log reads in order.
//
// A test is judged only when it is built: a test function or a part of the
// station that this build does not have yet ("... IS NOT IN THIS BUILD",
// "... IS NOT AVAILABLE IN THIS BUILD") is counted as such, so the campaign
// runs today with whatever the control files hold and judges more as the
// tests land. Exit status: 0 when every run ended in order, every judged
// sequence passed and every knob whose test is built was caught by it with
// its message; 1 otherwise; 2 for bad arguments.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "campaign.h"
#include "platform/text.h"

using namespace vrx::campaign;

namespace {

struct Options {
    int seeds = 100;
    int first_seed = 1;
    std::vector<std::string> models;  // empty: every type of the dutlist
    fs::path faults = fs::path(VRX_SOURCE_DIR) / "tools" / "campaign" / "faults";
    bool with_faults = true;
    int adj_runs = 2;
    int jobs = 0;
    fs::path work;
    Setup setup;
};

enum class Verdict { pass, fail, not_judged };

struct Judgement {
    Verdict verdict = Verdict::not_judged;
    std::string why;
    bool test_failed = false;  // what failed is a test (the run itself and the log were whole)
};

// One unit's ADJ and PV.
struct UnitRun {
    Unit unit;
    const ModelInfo* model = nullptr;
    const Knob* knob = nullptr;
    const UnitRun* baseline = nullptr;  // a knob's: the same seed and runs without the knob
    bool is_baseline = false;
    fs::path dir;
    std::string setup_error;
    RunOutcome adj, pv;  // the last ADJ, and the PV after it
    Judgement adj_j, pv_j;
    int adj_count = 0;                   // ADJ runs made
    std::vector<Judgement> earlier_adj;  // the ADJ runs before the last
    std::vector<Ending> earlier_endings;
    double earlier_wall_s = 0;
};

void usage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: vrxcampaign [--seeds N] [--first-seed S] [--models LIST] [--faults FILE | --no-faults]\n"
                 "                   [--adj-runs N] [--jobs N] [--timeout S] [--work DIR] [--tree DIR]\n"
                 "                   [--answers FILE] [--program NAME]\n");
}

bool number_option(const char* text, long low, long high, int* out)
{
    long v = 0;
    if (!vrx::parse_long(text, 10, low, high, &v))
        return false;
    *out = static_cast<int>(v);
    return true;
}

std::vector<std::string> split_list(const std::string& text)
{
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, ','))
        if (!item.empty())
            out.push_back(vrx::upper_case(item));
    return out;
}

// The first test of a sequence's run that did not pass (built tests only),
// or the start when the sequence stopped before any; "" when none.
struct Catch {
    std::string where;  // a test function, "start", or ""
    std::vector<std::string> texts;  // what was said there
};

// Whether a run stopped because something of the station is not built yet.
bool stopped_unbuilt(const RunOutcome& r)
{
    for (const std::string& e : r.system_errors)
        if (not_in_this_build(e))
            return true;
    return false;
}

std::vector<std::string> real_system_errors(const RunOutcome& r)
{
    std::vector<std::string> out;
    for (const std::string& e : r.system_errors)
        if (!not_in_this_build(e))
            out.push_back(e);
    return out;
}

Judgement judge(const SequenceInfo* seq, const RunOutcome& r)
{
    Judgement j;
    if (!seq) {
        j.why = "the control file has no such sequence";
        return j;
    }
    if (r.ending != Ending::in_order) {
        j.verdict = Verdict::fail;
        j.why = std::string(ending_text(r.ending)) + (r.message.empty() ? "" : ": " + r.message);
        return j;
    }
    if (!r.log_error.empty()) {
        j.verdict = Verdict::fail;
        j.why = "data log: " + r.log_error;
        return j;
    }
    const std::vector<std::string> errors = real_system_errors(r);
    if (!errors.empty()) {
        j.verdict = Verdict::fail;
        j.why = errors.front();
        return j;
    }
    int judged = 0;
    for (const TestEntry& t : seq->tests) {
        const auto it = r.tests.find(t.label);
        const Result res = it == r.tests.end() ? Result::not_run : it->second.result;
        switch (res) {
        case Result::pass: ++judged; break;
        case Result::not_built: break;
        case Result::not_run:
            if (stopped_unbuilt(r))
                break;
            j.verdict = Verdict::fail;
            j.why = t.label + " did not run";
            return j;
        default:
            j.verdict = Verdict::fail;
            j.why = t.label + ": " + result_text(res) + " " + it->second.status;
            j.test_failed = res == Result::fail;
            return j;
        }
    }
    if (judged == 0) {
        j.why = stopped_unbuilt(r) ? r.system_errors.front() : "no test of the sequence is built";
        return j;
    }
    j.verdict = Verdict::pass;
    return j;
}

// The first test of a knob's run that went otherwise than in the run of
// the same seed without the knob (`baseline`, or null: otherwise than pass),
// or the start when the sequence stopped before any.
Catch first_catch(const SequenceInfo* seq, const RunOutcome& r, const RunOutcome* baseline)
{
    Catch c;
    if (!seq)
        return c;
    std::vector<std::string> errors = real_system_errors(r);
    if (baseline) {
        const std::vector<std::string> usual = real_system_errors(*baseline);
        std::erase_if(errors, [&](const std::string& e) { return std::find(usual.begin(), usual.end(), e) != usual.end(); });
    }
    bool any_ran = false;
    for (const TestEntry& t : seq->tests) {
        const auto it = r.tests.find(t.label);
        const Result res = it == r.tests.end() ? Result::not_run : it->second.result;
        if (res == Result::pass || res == Result::not_built) {
            any_ran = true;
            continue;
        }
        if (baseline && res != Result::not_run) {
            const auto b = baseline->tests.find(t.label);
            if (b != baseline->tests.end() && b->second.result == res && b->second.status == it->second.status &&
                b->second.failed_steps == it->second.failed_steps) {
                any_ran = true;
                continue;
            }
        }
        if (res == Result::not_run) {
            if (errors.empty())
                continue;
            c.where = any_ran ? t.function : "start";
            c.texts = errors;
            return c;
        }
        c.where = t.function;
        c.texts = {it->second.status};
        c.texts.insert(c.texts.end(), it->second.failed_steps.begin(), it->second.failed_steps.end());
        c.texts.insert(c.texts.end(), errors.begin(), errors.end());
        return c;
    }
    if (!errors.empty()) {
        c.where = any_ran ? "end" : "start";
        c.texts = errors;
    }
    return c;
}

struct KnobVerdict {
    bool failure = false;
    std::string caught_by;
    std::string verdict;
};

// Whether the knob's test can catch it today: "" when it can, else why not.
std::string knob_waiting(const UnitRun& u)
{
    const Knob& k = *u.knob;
    const std::string expected = k.sequence + ":" + k.test;
    const SequenceInfo* seq = u.model->sequence(k.sequence);
    const RunOutcome* run = k.sequence == "ADJ" ? &u.adj : k.sequence == "PV" ? &u.pv : nullptr;
    if (!seq || !run)
        return expected + " is not in the control file";
    if (k.test == "start" || k.test == "end")
        return !run->logged && stopped_unbuilt(*run) ? expected + " is not in this build" : "";
    bool in_file = false, unbuilt = false;
    for (const TestEntry& t : seq->tests) {
        if (t.function != k.test)
            continue;
        in_file = true;
        const auto it = run->tests.find(t.label);
        const Result res = it == run->tests.end() ? Result::not_run : it->second.result;
        unbuilt = unbuilt || res == Result::not_built || (res == Result::not_run && stopped_unbuilt(*run));
    }
    if (!in_file)
        return expected + " is not in the control file";
    return unbuilt ? expected + " is not in this build" : "";
}

KnobVerdict judge_knob(const UnitRun& u)
{
    KnobVerdict v;
    const Knob& k = *u.knob;
    const std::string expected = k.sequence + ":" + k.test;
    if (!u.setup_error.empty()) {
        v.failure = true;
        v.verdict = "no station: " + u.setup_error;
        return v;
    }
    // Whatever the knob, the station must neither hang nor crash nor leave a torn log.
    for (const auto& [name, run] : {std::pair<const char*, const RunOutcome*>{"ADJ", &u.adj}, {"PV", &u.pv}}) {
        if (u.model->sequence(name) && (run->ending != Ending::in_order || !run->log_error.empty())) {
            v.failure = true;
            v.caught_by = std::string(name) + ": " + ending_text(run->ending);
            v.verdict = v.caught_by + (!run->log_error.empty() ? " (data log: " + run->log_error + ")"
                                       : run->message.empty() ? ""
                                                              : " (" + run->message + ")");
            return v;
        }
    }
    std::string first;  // the test that caught it, SEQUENCE:test
    Catch caught;
    for (const auto& [name, run] : {std::pair<const char*, const RunOutcome*>{"ADJ", &u.adj}, {"PV", &u.pv}}) {
        const RunOutcome* usual = !u.baseline ? nullptr : std::string(name) == "ADJ" ? &u.baseline->adj : &u.baseline->pv;
        caught = first_catch(u.model->sequence(name), *run, usual);
        if (!caught.where.empty()) {
            first = std::string(name) + ":" + caught.where;
            break;
        }
    }
    v.caught_by = first.empty() ? "-" : first;
    const std::string waiting = knob_waiting(u);
    if (!waiting.empty()) {
        v.verdict = "waiting: " + waiting;
        return v;
    }
    if (first.empty()) {
        v.failure = true;
        v.verdict = "missed";
        return v;
    }
    if (first != expected) {
        v.failure = true;
        v.verdict = "caught by another test than " + expected;
        return v;
    }
    bool said = k.message.empty();
    for (const std::string& t : caught.texts)
        said = said || t.find(k.message) != std::string::npos;
    if (!said) {
        v.failure = true;
        v.verdict = "caught without its message \"" + k.message + "\"";
        return v;
    }
    v.verdict = "caught";
    return v;
}

void run_unit(const Options& o, UnitRun* u)
{
    if (make_station(o.setup, u->unit, u->dir, &u->setup_error) != 0)
        return;
    // A knob's unit, and the same seed without the knob, have one ADJ: its
    // test must catch the fault the first time.
    const int adj_runs = u->knob || u->is_baseline ? 1 : o.adj_runs;
    for (int n = 1; n <= adj_runs; ++n) {
        if (n > 1) {
            u->earlier_adj.push_back(u->adj_j);
            u->earlier_endings.push_back(u->adj.ending);
            u->earlier_wall_s += u->adj.wall_s;
        }
        RunOptions run;
        run.tag = n == 1 ? "adj" : "adj" + std::to_string(n);
        run.hours_later = 2 * (n - 1);
        u->adj = run_sequence(o.setup, *u->model, u->dir, u->unit, "ADJ", run);
        u->adj_j = judge(u->model->sequence("ADJ"), u->adj);
        u->adj_count = n;
        if (!u->adj_j.test_failed)
            break;
    }
    RunOptions pv;
    pv.tag = "pv";
    pv.hours_later = 2 * u->adj_count;
    u->pv = run_sequence(o.setup, *u->model, u->dir, u->unit, "PV", pv);
    u->pv_j = judge(u->model->sequence("PV"), u->pv);
    // A PV after an ADJ that did not converge says nothing of the PV, unless
    // the run itself broke.
    const bool pv_broke = u->pv.ending != Ending::in_order || !u->pv.log_error.empty();
    if (u->adj_j.verdict != Verdict::pass && !pv_broke)
        u->pv_j = {Verdict::not_judged, "the ADJ before it did not converge"};
}

// Runs every unit on `jobs` workers.
void run_all(const Options& o, std::vector<UnitRun>& units, int jobs)
{
    std::atomic<std::size_t> next{0};
    std::mutex report;
    std::size_t done = 0;
    auto worker = [&]() {
        for (std::size_t i; (i = next++) < units.size();) {
            run_unit(o, &units[i]);
            std::lock_guard lock(report);
            ++done;
            std::fprintf(stderr, "\r%zu of %zu units run", done, units.size());
        }
    };
    std::vector<std::thread> pool;
    for (int j = 0; j < jobs; ++j)
        pool.emplace_back(worker);
    for (std::thread& t : pool)
        t.join();
    std::fprintf(stderr, "\n");
}

// The text of the campaign's tables.
class Report {
public:
    void line(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        char buf[1024];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        text_ += buf;
        text_ += '\n';
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

const Result RESULTS[] = {Result::pass, Result::fail, Result::error, Result::interrupted, Result::not_built,
                          Result::not_run};

void report_model(Report& rep, const ModelInfo& m, const std::vector<UnitRun>& units, int* failures,
                  int* judged_adj, int* passed_adj, int* judged_pv, int* passed_pv, int* seeds_out)
{
    std::vector<const UnitRun*> mine;
    for (const UnitRun& u : units)
        if (!u.knob && !u.is_baseline && u.model == &m)
            mine.push_back(&u);
    if (mine.empty())
        return;
    *seeds_out += static_cast<int>(mine.size());
    rep.line("%s: %zu seeds (%d to %d), ADJ then PV", m.name.c_str(), mine.size(), mine.front()->unit.seed,
             mine.back()->unit.seed);
    rep.line("  %-4s %-8s %-20s %6s %6s %6s %6s %9s %7s", "seq", "test", "function", "pass", "fail", "error",
             "intr", "not built", "not run");
    for (const char* name : {"ADJ", "PV"}) {
        const SequenceInfo* seq = m.sequence(name);
        if (!seq)
            continue;
        for (const TestEntry& t : seq->tests) {
            std::map<Result, int> count;
            for (const UnitRun* u : mine) {
                const RunOutcome& r = std::string(name) == "ADJ" ? u->adj : u->pv;
                const auto it = r.tests.find(t.label);
                ++count[it == r.tests.end() ? Result::not_run : it->second.result];
            }
            rep.line("  %-4s %-8s %-20s %6d %6d %6d %6d %9d %7d", name, t.label.c_str(), t.function.c_str(),
                     count[RESULTS[0]], count[RESULTS[1]], count[RESULTS[2]], count[RESULTS[3]], count[RESULTS[4]],
                     count[RESULTS[5]]);
        }
    }
    std::map<std::string, int> endings, reasons;
    std::map<int, int> converged_on;  // ADJ run -> seeds that converged on it
    int adj_pass = 0, adj_fail = 0, pv_pass = 0, pv_fail = 0;
    double wall = 0;
    for (const UnitRun* u : mine) {
        if (!u->setup_error.empty()) {
            ++endings["no station: " + u->setup_error];
            ++adj_fail;
            continue;
        }
        for (const RunOutcome* r : {&u->adj, &u->pv}) {
            ++endings[ending_text(r->ending)];
            wall += r->wall_s;
        }
        for (Ending e : u->earlier_endings)
            ++endings[ending_text(e)];
        wall += u->earlier_wall_s;
        if (u->adj_j.verdict == Verdict::pass)
            ++converged_on[u->adj_count];
        for (std::size_t n = 0; n < u->earlier_adj.size(); ++n)
            ++reasons["ADJ run " + std::to_string(n + 1) + " failed: " + u->earlier_adj[n].why];
        adj_pass += u->adj_j.verdict == Verdict::pass;
        adj_fail += u->adj_j.verdict == Verdict::fail;
        pv_pass += u->pv_j.verdict == Verdict::pass;
        pv_fail += u->pv_j.verdict == Verdict::fail;
        for (const Judgement* j : {&u->adj_j, &u->pv_j})
            if (j->verdict != Verdict::pass)
                ++reasons[std::string(j->verdict == Verdict::fail ? "failed: " : "not judged: ") + j->why];
    }
    std::string e;
    for (const auto& [what, n] : endings)
        e += (e.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    rep.line("  runs: %s; %.1f s wall", e.c_str(), wall);
    std::string runs;
    for (const auto& [n, seeds] : converged_on)
        runs += (runs.empty() ? ": " : ", ") + std::to_string(seeds) + " on run " + std::to_string(n);
    rep.line("  ADJ converged on %d of %zu seeds%s (%d failed); PV passed on %d (%d failed)", adj_pass, mine.size(),
             runs.c_str(), adj_fail, pv_pass, pv_fail);
    for (const auto& [why, n] : reasons)
        rep.line("    %4d x %s", n, why.c_str());
    *failures += adj_fail + pv_fail;
    *judged_adj += adj_pass + adj_fail;
    *passed_adj += adj_pass;
    *judged_pv += pv_pass + pv_fail;
    *passed_pv += pv_pass;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    o.setup.tree = fs::path(VRX_SOURCE_DIR) / "station";
    o.setup.answers = fs::path(VRX_SOURCE_DIR) / "tools" / "campaign" / "sequence.ans";
    {
        std::error_code ec;
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        o.setup.programs = ec ? fs::path(".") : self.parent_path();
    }
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        auto take = [&]() { ++i; return v; };
        bool ok = true;
        if (a == "--seeds" && v)
            ok = number_option(take(), 1, 100000, &o.seeds);
        else if (a == "--first-seed" && v)
            ok = number_option(take(), 0, 999999, &o.first_seed);
        else if (a == "--models" && v)
            o.models = split_list(take());
        else if (a == "--faults" && v)
            o.faults = take();
        else if (a == "--no-faults")
            o.with_faults = false;
        else if (a == "--adj-runs" && v)
            ok = number_option(take(), 1, 10, &o.adj_runs);
        else if (a == "--jobs" && v)
            ok = number_option(take(), 1, 256, &o.jobs);
        else if (a == "--timeout" && v)
            ok = number_option(take(), 1, 86400, &o.setup.timeout_s);
        else if (a == "--work" && v)
            o.work = take();
        else if (a == "--tree" && v)
            o.setup.tree = take();
        else if (a == "--answers" && v)
            o.setup.answers = take();
        else if (a == "--program" && v)
            o.setup.program = take();
        else if (a == "--help") {
            usage(stdout);
            return 0;
        } else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "vrxcampaign: bad argument %s\n", a.c_str());
            usage(stderr);
            return 2;
        }
    }
    if (o.jobs == 0)
        o.jobs = std::max(1u, std::thread::hardware_concurrency());

    std::vector<ModelInfo> models;
    std::string why;
    if (read_station_tree(o.setup.tree, &models, &why) != 0) {
        std::fprintf(stderr, "vrxcampaign: %s\n", why.c_str());
        return 2;
    }
    for (const std::string& name : o.models) {
        if (std::none_of(models.begin(), models.end(), [&](const ModelInfo& m) { return m.name == name; })) {
            std::fprintf(stderr, "vrxcampaign: no DUT type %s in the dutlist\n", name.c_str());
            return 2;
        }
    }
    std::vector<Knob> knobs;
    if (o.with_faults) {
        std::ifstream in(o.faults);
        std::ostringstream s;
        s << in.rdbuf();
        if (!in || parse_knobs(s.str(), &knobs, &why) != 0) {
            std::fprintf(stderr, "vrxcampaign: %s:%s\n", o.faults.c_str(), in ? why.c_str() : " cannot be read");
            return 2;
        }
    }
    if (o.work.empty()) {
        char tmpl[] = "/tmp/vrxcampaign-XXXXXX";
        if (!::mkdtemp(tmpl)) {
            std::fprintf(stderr, "vrxcampaign: cannot make a work directory\n");
            return 2;
        }
        o.work = tmpl;
    }
    std::error_code ec;
    fs::create_directories(o.work, ec);

    auto wanted = [&](const std::string& name) {
        return o.models.empty() || std::find(o.models.begin(), o.models.end(), name) != o.models.end();
    };
    std::vector<UnitRun> units;
    for (const ModelInfo& m : models) {
        if (!wanted(m.name))
            continue;
        for (int s = o.first_seed; s < o.first_seed + o.seeds; ++s) {
            UnitRun u;
            u.unit = {m.name, s, {}};
            u.model = &m;
            u.dir = o.work / (m.name + "-" + std::to_string(s));
            units.push_back(std::move(u));
        }
    }
    // Each knob's model once without a knob, on the knobs' seed and with their runs.
    std::map<std::string, std::size_t> baseline_of;
    for (const Knob& k : knobs) {
        const auto m = std::find_if(models.begin(), models.end(), [&](const ModelInfo& x) { return x.name == k.model; });
        if (m == models.end() || baseline_of.count(k.model))
            continue;
        UnitRun u;
        u.unit = {k.model, o.first_seed, {}};
        u.model = &*m;
        u.is_baseline = true;
        u.dir = o.work / ("knob-baseline-" + k.model);
        baseline_of[k.model] = units.size();
        units.push_back(std::move(u));
    }
    for (const Knob& k : knobs) {
        UnitRun u;
        const auto m = std::find_if(models.begin(), models.end(), [&](const ModelInfo& x) { return x.name == k.model; });
        if (m == models.end()) {
            std::fprintf(stderr, "vrxcampaign: %s:%d: no DUT type %s in the dutlist\n", o.faults.c_str(), k.line,
                         k.model.c_str());
            return 2;
        }
        u.unit = {k.model, o.first_seed, {k.change}};
        u.model = &*m;
        u.knob = &k;
        u.dir = o.work / ("knob-" + k.name);
        units.push_back(std::move(u));
    }
    for (UnitRun& u : units)
        if (u.knob)
            u.baseline = &units[baseline_of.at(u.knob->model)];
    std::fprintf(stderr, "vrxcampaign: %zu units in %s, %d at a time\n", units.size(), o.work.c_str(), o.jobs);
    run_all(o, units, o.jobs);

    Report rep;
    int failures = 0, judged_adj = 0, passed_adj = 0, judged_pv = 0, passed_pv = 0, seeds = 0;
    for (const ModelInfo& m : models)
        report_model(rep, m, units, &failures, &judged_adj, &passed_adj, &judged_pv, &passed_pv, &seeds);
    rep.line("summary: %d seeds; ADJ judged on %d, converged on %d; PV judged on %d, passed on %d; %d failed",
             seeds, judged_adj, passed_adj, judged_pv, passed_pv, failures);
    int knob_failures = 0, caught = 0, waiting = 0;
    if (!knobs.empty()) {
        rep.line("%s", "");
        rep.line("fault knobs (%s), each once on seed %d, against the same seed without it:", o.faults.c_str(),
                 o.first_seed);
        rep.line("  %-22s %-6s %-22s %-22s %s", "knob", "model", "meant for", "caught by", "verdict");
        for (const UnitRun& u : units) {
            if (!u.knob)
                continue;
            const KnobVerdict v = judge_knob(u);
            knob_failures += v.failure;
            caught += v.verdict == "caught";
            waiting += v.verdict.rfind("waiting", 0) == 0;
            rep.line("  %-22s %-6s %-22s %-22s %s", u.knob->name.c_str(), u.knob->model.c_str(),
                     (u.knob->sequence + ":" + u.knob->test).c_str(), v.caught_by.c_str(), v.verdict.c_str());
        }
        rep.line("knobs: %zu; caught by their test %d, waiting for their test %d, failed %d", knobs.size(), caught,
                 waiting, knob_failures);
    }
    std::fputs(rep.text().c_str(), stdout);
    std::fflush(stdout);  // the report before the note on stderr, when both go to one terminal
    std::ofstream(o.work / "report.txt") << rep.text();
    std::fprintf(stderr, "vrxcampaign: the stations and report.txt are in %s\n", o.work.c_str());
    return failures + knob_failures == 0 ? 0 : 1;
}
