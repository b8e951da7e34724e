/*
 * Simulates an oscilloscope on the bus, with acquisitions, slow operations and events all running
 * in virtual time. A message is parsed into units, each handed to a handler from a table, and the
 * handlers' partial replies are joined when the message ends. A wait or a self test parks the
 * parser, and later messages queue in a backlog until run_due() finds nothing pending. plan()
 * works out when run_due() must act next, so it has to follow a change to operations, acquisition
 * or overload timing. Changes to the stored unit set dirty_, and save_state() writes them out.
 */
#include "sim/devices/vrx20.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "platform/clock.h"
#include "platform/dospath.h"
#include "platform/text.h"
#include "sim/devices/vrx20_measure.h"
#include "sim/devices/vrx20_random.h"
#include "sim/devices/vrx20_response.h"

namespace vrx::sim {

using namespace vrx20;

namespace {

constexpr Micros SECOND = 1000000;

// Durations in virtual time.
constexpr Micros RESET_US = SECOND / 2;
constexpr Micros SPC_US = 8 * SECOND;
constexpr Micros SELF_TEST_US = 20 * SECOND;
constexpr Micros SECURE_ERASE_US = 5 * SECOND;
constexpr Micros SETLEVEL_US = 3 * SECOND / 10;

// The auxiliary trigger input fires on this swing and more.
constexpr double AUX_SENSITIVITY_VPP = 0.25;
// The rear panel's outputs drive through this.
constexpr double REAR_OUTPUT_OHMS = 50.0;
// The 50 ohm input protection trips above this level.
constexpr double FIFTY_OHM_LIMIT_V = 5.0;
// The lf_miscomp knob: the share of each step its input stage overshoots by.
constexpr double LF_MISCOMP_SHARE = 0.04;
// Stream names for what the unit draws as it runs.
constexpr std::uint64_t NOISE_STREAM = 0x4E4F495345ull;
// A stream name of its own keeps the compensation's residuals apart from the noise draws, though
// both start from the same unit seed.
constexpr std::uint64_t SPC_STREAM = 0x535043ull;

constexpr const char* PASSWORD = "HARPOON";
constexpr const char* MAKER = "CORVEL";
constexpr const char* CODE_FIRMWARE = "CF:91.1CT";
// ready_for_data() turns false at this many bytes. on_message() itself does not refuse, so the
// last message taken may carry the total past it.
constexpr std::size_t BACKLOG_MAX = 64 * 1024;
constexpr std::size_t ERRLOG_ENTRIES_MAX = 100;
constexpr std::size_t ERRLOG_TEXT_MAX = 200;
constexpr std::size_t SERIAL_MAX = 16;
constexpr int SETUP_SLOTS = 10;
constexpr long BLOCK_MAX = 1 << 20;

// The hidden unit as the fault knobs change it.
UnitParams with_faults(UnitParams u, const Config& c)
{
    // The channel knobs are bit masks with CH1 in bit 0: lf_miscomp = 5 affects CH1 and CH3.
    for (int ch = 1; ch <= CHANNELS_MAX; ++ch) {
        ChannelParams& p = u.channel[static_cast<std::size_t>(ch - 1)];
        const int bit = 1 << (ch - 1);
        if (c.hf_unreachable & bit)
            make_unreachable(p.response);
        if (c.lf_miscomp & bit)
            p.response.lf_share = LF_MISCOMP_SHARE;
        if (c.noisy & bit)
            p.noise_div = 8.0;
        if (c.dead & bit)
            p.dead = true;
        if (c.narrow_band & bit)
            make_narrow(p.response);
    }
    if (c.glitch_dac_out)
        u.trigger.ramp[0].c -= 4000.0;
    // The separate flag lets a description ask for exactly 0 ppm, which the value alone could not
    // tell from a clock left as drawn.
    if (c.clock_set)
        u.trigger.clock_ppm = c.clock_ppm;
    u.trigger.jitter_ps *= c.jitter_factor;
    u.trigger.delayed_swing_x = c.delayed_swing_factor;
    return u;
}

// A quote inside the text is doubled, so a"b is sent as "a""b" and the string's end stays
// unambiguous.
std::string quoted(const std::string& s)
{
    std::string q = "\"";
    for (char c : s) {
        if (c == '"')
            q += '"';
        q += c;
    }
    return q + "\"";
}

bool same_word(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

// A whole number argument within [low, high].
bool whole(const Arg& a, double low, double high, long long* out)
{
    // The limits are tested before rounding: with a limit of 255, 254.6 is taken as 255 and 255.4
    // is refused. With whole limits the rounded value cannot leave the range.
    double v = 0;
    if (a.quoted || !parse_number(a.text, &v) || v < low || v > high)
        return false;
    *out = static_cast<long long>(std::llround(v));
    return true;
}

// An address as ADDRESS takes it: decimal, 0x hex, or #H.
bool memory_address(const std::string& text, std::uint32_t* out)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        char* end = nullptr;
        const unsigned long long v = std::strtoull(text.c_str() + 2, &end, 16);
        // The digits must run to the end of the text and there must be at least one; the value
        // must fit 32 bits.
        if (*end || end == text.c_str() + 2 || v > 0xFFFFFFFFull)
            return false;
        *out = static_cast<std::uint32_t>(v);
        return true;
    }
    double d = 0;
    // A fraction is refused here, unlike in whole(), which rounds it: a rounded address would
    // point at another byte.
    if (!parse_number(text, &d) || d < 0 || d > 4294967295.0 || d != std::floor(d))
        return false;
    *out = static_cast<std::uint32_t>(d);
    return true;
}

const char* meas_type_name(const Settings& s) { return s.text("MEASUREMENT:IMMED:TYPE").c_str(); }

// Mixing in the unit's name gives two units with the same configured seed different draws.
std::uint64_t unit_seed(const Config& c) { return Stream::mix(c.seed, Stream::hash(c.unit)); }

// The unit as drawn, with the faults its description gives it.
UnitParams unit_of(const Config& c)
{
    // The vertical faults are applied last, on top of the values drawn for this unit.
    UnitParams u = with_reference_faults(with_faults(draw_unit(c.seed, c.unit, c.model), c), c.reference);
    draw_vertical(c.seed, c.unit, &u);
    draw_rear_panel(c.seed, c.unit, &u);
    draw_pms(c.seed, c.unit, c.model, c.pms_low_percent, &u.pms);
    apply_faults(c.vertical, &u);
    return u;
}

Terminal input_terminal(int channel) { return Terminal::of("DUT", 1, "CH" + std::to_string(channel)); }

// Settings whose change changes what is acquired (so averaging starts again).
// The channel whose V/div `key` sets ("CH2:VOLTS"), or 0.
int volts_channel(const std::string& key)
{
    // The key must be exactly nine characters: CH2:VOLTS gives 2, while a longer key or a channel
    // digit beyond CHANNELS_MAX gives 0.
    if (key.size() == 9 && key.compare(0, 2, "CH") == 0 && key.compare(3, 6, ":VOLTS") == 0 && key[2] >= '1' &&
        key[2] <= '0' + CHANNELS_MAX)
        return key[2] - '0';
    return 0;
}

bool acquisition_setting(const std::string& key)
{
    // These are prefixes, so CH1:COUPLING matches through CH. Keys such as DATA:WIDTH or
    // CURSOR:FUNCTION match none and leave a running average alone.
    for (const char* p : {"CH", "HORIZONTAL:", "TRIGGER:", "ACQUIRE:", "SELECT:"}) {
        if (key.compare(0, std::strlen(p), p) == 0)
            return true;
    }
    return false;
}

}  // namespace

// ---- tables ---------------------------------------------------------------------

const Vrx20::ActionRow Vrx20::action_rows[] = {
    {Action::none, &Vrx20::do_branch},
    {Action::setting, &Vrx20::do_setting},
    {Action::id, &Vrx20::do_id},
    {Action::serial, &Vrx20::do_serial},
    {Action::header, &Vrx20::do_header},
    {Action::dese, &Vrx20::do_dese},
    {Action::password, &Vrx20::do_password},
    {Action::busy, &Vrx20::do_busy},
    {Action::event, &Vrx20::do_event},
    {Action::evmsg, &Vrx20::do_event},
    {Action::evqty, &Vrx20::do_evqty},
    {Action::acq_state, &Vrx20::do_acq_state},
    {Action::numacq, &Vrx20::do_numacq},
    {Action::measure_value, &Vrx20::do_measure_value},
    {Action::curve, &Vrx20::do_curve},
    {Action::preamble, &Vrx20::do_preamble},
    {Action::trigger, &Vrx20::do_trigger},
    {Action::trigger_setlevel, &Vrx20::do_trigger_setlevel},
    {Action::trigger_state, &Vrx20::do_trigger_state},
    {Action::word_const, &Vrx20::do_constant},
    {Action::long_const, &Vrx20::do_constant},
    {Action::float_const, &Vrx20::do_constant},
    {Action::byte_const, &Vrx20::do_constant},
    {Action::address, &Vrx20::do_address},
    {Action::word, &Vrx20::do_word},
    {Action::calibrate, &Vrx20::do_calibrate},
    {Action::cal_store, &Vrx20::do_cal_store},
    {Action::cal_refselect, &Vrx20::do_cal_refselect},
    {Action::cal_temperature, &Vrx20::do_cal_temperature},
    {Action::setdac, &Vrx20::do_setdac},
    {Action::coldstart, &Vrx20::do_coldstart},
    {Action::cvlsecure, &Vrx20::do_cvlsecure},
    {Action::clearmenu, &Vrx20::do_nothing},
    {Action::diag_state, &Vrx20::do_diag_state},
    {Action::diag_flag, &Vrx20::do_diag_flag},
    {Action::diag_log, &Vrx20::do_diag_log},
    {Action::errlog, &Vrx20::do_errlog},
    {Action::errlog_first, &Vrx20::do_errlog_read},
    {Action::errlog_next, &Vrx20::do_errlog_read},
    {Action::errlog_add, &Vrx20::do_errlog_add},
    {Action::recall_setup, &Vrx20::do_recall_setup},
    {Action::save_setup, &Vrx20::do_save_setup},
    {Action::save_waveform, &Vrx20::do_save_waveform},
    {Action::delete_waveform, &Vrx20::do_delete_waveform},
    {Action::date, &Vrx20::do_date_time},
    {Action::time, &Vrx20::do_date_time},
    {Action::debug_block, &Vrx20::do_debug_block},
};

// The null row ends the search in execute(), so it has to stay last.
const Vrx20::CommonRow Vrx20::common_rows[] = {
    {"*CLS", &Vrx20::do_cls}, {"*ESE", &Vrx20::do_ese}, {"*ESR", &Vrx20::do_esr}, {"*IDN", &Vrx20::do_idn},
    {"*OPC", &Vrx20::do_opc}, {"*PSC", &Vrx20::do_psc}, {"*RST", &Vrx20::do_rst}, {"*SRE", &Vrx20::do_sre},
    {"*STB", &Vrx20::do_stb}, {"*TRG", &Vrx20::do_trg}, {"*TST", &Vrx20::do_tst}, {"*WAI", &Vrx20::do_wai},
    {nullptr, nullptr},
};

// ---- construction and power -----------------------------------------------------

Vrx20::Vrx20(Config config, World* world)
    : config_(std::move(config)),
      settings_(config_.model.channels),
      nv_(config_.memory),
      world_(world),
      unit_params_(unit_of(config_)),
      front_(config_.model, unit_params_, Stream::mix(unit_seed(config_), NOISE_STREAM))
{
    // execute() does nothing for an action without a row, neither reply nor error. This checks the
    // number of rows; that each action has its own is up to the table.
    static_assert(std::size(action_rows) == static_cast<std::size_t>(Action::count_), "one handler row per action");
    unit_.serial = config_.unit;
    protect_ = config_.protect;
    // -1 means that no overload is being timed on the channel.
    over_since_.fill(-1);
    // Comes before the factory programming, which looks at the memory as restored to decide what
    // is to be written.
    load_state();
    // A unit comes from the factory with its reference measured; what the
    // factory wrote is the same at every start, so it is kept only once
    // something else is.
    const std::vector<NvWrite> factory = factory_programming(unit_params_, nv_);
    // Written straight to nv_, since internal_write() would set dirty_ and have the state file
    // written.
    for (const NvWrite& w : factory)
        (void)nv_.write(w.address, w.size, w.value);
    // A new unit also left the factory with its frequency response adjusted.
    if (!factory.empty()) {
        for (const NvWrite& w : factory_response_words(unit_params_, config_.model.channels))
            (void)nv_.write(w.address, w.size, w.value);
    }
    // With a world the write-protect switch is a control in it, and nv_protected() reads it there;
    // protect_ serves when there is none.
    if (world_) {
        world_->set_hand_control(dut_protect_switch(), config_.protect ? PROTECT_REAR : PROTECT_FRONT);
        // The square is centred half a swing above the base, so that its low level lies at the
        // base.
        const double vpp = unit_params_.probe_comp_vpp;
        world_->drive(Terminal::of("DUT", 1, "PROBE_COMP"),
                      Signal::square(vpp, 1e3, unit_params_.probe_comp_base + vpp / 2.0));
    }
    power_on(true);
}

Record Vrx20::record(int channel)
{
    if (channel < 1 || channel > config_.model.channels)
        return {};
    // Only acquisitions since the later of the run's start and the last setting change count, so
    // an average does not mix records from before and after a change.
    std::vector<Micros> times = acq_.times(acq_.record_time(now_), acquisitions_per_record(settings_),
                                           std::max(acq_.run_at(), restart_at_));
    if (times.empty())
        times = acq_.times(acq_.record_time(now_), 1, -1);  // what was last acquired, before the change
    if (times.empty())
        return {};
    // The cached record serves as long as the acquisition version, the inputs, the newest
    // acquisition and their number are unchanged. Several measurements of one acquisition thus see
    // one and the same record.
    auto& slot = cache_[static_cast<std::size_t>(channel - 1)];
    if (slot && slot->acq_version == acq_version_ && slot->inputs_version == front_.inputs_version() &&
        slot->newest == times.front() && slot->count == static_cast<long>(times.size()))
        return slot->record;
    // Brings the trigger state up to date with memory and DACs before the record is built with it.
    follow_trigger();
    Record r = front_.record(channel, settings_, corrections_now(), times, static_cast<long>(times.size()));
    r.acquisitions = static_cast<long>(times.size());
    slot = CachedRecord{acq_version_, front_.inputs_version(), times.front(), static_cast<long>(times.size()), r};
    return r;
}

// nullopt means the DAC was not set directly, which differs from a DAC set to 0; callers then fall
// back to the stored word or a default.
std::optional<int> Vrx20::dac_override(int dac) const
{
    const auto it = dacs_.find(dac);
    if (it == dacs_.end())
        return std::nullopt;
    return it->second;
}

// Both places are kept in step, because nv_protected() asks the world's switch first and uses
// protect_ only without a world.
void Vrx20::set_nv_protect(bool closed)
{
    if (world_)
        world_->set_hand_control(dut_protect_switch(), closed ? PROTECT_REAR : PROTECT_FRONT);
    protect_ = closed;
}

bool Vrx20::nv_protected() const
{
    // A stuck switch overrides both the world's control and protect_.
    if (config_.protect_stuck)
        return true;
    if (world_)
        return world_->hand_control(dut_protect_switch()).value_or(PROTECT_FRONT) == PROTECT_REAR;
    return protect_;
}

void Vrx20::power_cycle()
{
    power_on(true);
    // Power-on may have logged an entry, and no message follows here that would save it.
    save_state();
}

void Vrx20::power_on(bool queue_pon)
{
    // What a power cycle loses: I/O, waits, operations, events; the
    // instrument settings come back as they were.
    clear_io();
    backlog_.clear();
    backlog_bytes_ = 0;
    blocked_ = false;
    wait_ = false;
    again_.reset();
    replies_.clear();
    ops_.clear();
    opc_armed_ = false;
    events_.clear();
    (void)take_esr();
    // Headers come back on and the password has to be given again after each power-on.
    header_on_ = true;
    unlocked_ = false;
    // With *PSC 0 the enable registers keep their values over a power cycle; otherwise no service
    // request is enabled and all event kinds are reported.
    if (psc_) {
        ese = 0;
        sre = 0;
        dese_ = 0xFF;
    }
    // The directly set DACs, the reference on CH2 and the trigger board's words are gone, so
    // corrections come from NV memory again. This is done before follow_inputs(), which puts the
    // real CH2 signal back.
    cvr_active_ = false;
    dacs_.clear();
    threshold_ramp_ = -1;
    board_.reset();
    follow_inputs();
    // The base for both the warm-up in do_cal_temperature() and the time of the first unsolicited
    // event.
    powered_at_ = now_;
    next_spurious_at_ = config_.spurious_at_us < 0 ? -1 : powered_at_ + config_.spurious_at_us;
    flood_left_ = config_.flood;
    // Queued after the event queue was cleared, or it would be lost. A self test under the
    // diag_no_pon knob passes false and ends without the 401.
    if (queue_pon)
        post(401);
    // The power-up diagnostics leave their result, and a fault recurring at
    // every power-on is logged once.
    diag_ = run_diagnostics("ALL", config_.diag_fail);
    if (!diag_.pass)
        log_entry_once("pu_diag: power-up diagnostics failed - " + diag_.failed);
    for (const std::string& e : config_.errlog)
        log_entry_once(e);
    settings_.set_text("ACQUIRE:STATE", "RUN");
    acquisition_start();
    plan();
    update_service_request();
}

// ---- the bus --------------------------------------------------------------------

bool Vrx20::ready_for_data() const { return MessageDevice::ready_for_data() && backlog_bytes_ < BACKLOG_MAX; }

void Vrx20::device_clear()
{
    // Input, output and waiting messages go; the event queue and ESR stay.
    MessageDevice::device_clear();
    // While a self test runs, the parked message and the backlog are left alone and the unit stays
    // blocked until complete() powers it on. Otherwise the parked message is abandoned, but
    // operations under way go on.
    if (!std::any_of(ops_.begin(), ops_.end(), [](const Op& o) { return o.kind == OpKind::self_test; })) {
        backlog_.clear();
        backlog_bytes_ = 0;
        blocked_ = false;
        again_.reset();
        replies_.clear();
    }
    // An *OPC given before the clear will no longer report.
    opc_armed_ = false;
}

void Vrx20::trigger()
{
    vrx20::Unit u;
    do_trg(u);
}

void Vrx20::advance(Micros now_us)
{
    MessageDevice::advance(now_us);
    // The constructor ran power_on() before the station's time was known, so everything measured
    // from power-on is set again here.
    if (!started_) {
        // Power came on when the station first let time pass.
        started_ = true;
        powered_at_ = now_us;
        now_ = now_us;
        follow_inputs();
        acquisition_start();
        if (config_.spurious_at_us >= 0)
            next_spurious_at_ = now_us + config_.spurious_at_us;
        // Makes run_due() run in this same call, which also plans the next due time.
        next_due_ = 0;
    }
    now_ = now_us;
    // The inputs are worked out again only when something in the world has changed, which keeps an
    // ordinary time step cheap.
    if (world_ && world_->generation() != world_seen_) {
        follow_inputs();
        plan();
    }
    if (now_us >= next_due_)
        run_due();
}

void Vrx20::on_message(const std::string& message)
{
    // Messages wait in order of arrival, and their bytes are counted so that ready_for_data() can
    // hold the sender off.
    if (blocked_) {
        backlog_.push_back(message);
        backlog_bytes_ += message.size();
        return;
    }
    run(MessageParser(message, config_.model.channels));
}

void Vrx20::reply_interrupted() { post(410); }

// ---- messages -------------------------------------------------------------------

void Vrx20::run(MessageParser parser)
{
    while (!parser.done()) {
        Unit u;
        ParseError e;
        const int r = parser.next(&u, &e);
        if (r < 0) {
            // A unit that cannot be parsed costs one event; the rest of the message is still
            // carried out.
            error(e.code, e.detail);
            continue;
        }
        if (r == 0)
            continue;
        execute(u);
        // The handler asked for a pause. The parser is kept with its position, and
        // finish_message() is not called, so replies made so far stay in replies_ and go out
        // together with those of the rest.
        if (wait_) {
            wait_ = false;
            paused_ = std::move(parser);
            blocked_ = true;
            plan();
            return;
        }
    }
    // Reached only when the whole message has been worked through, so a message gives at most one
    // reply however many queries it holds.
    finish_message();
}

void Vrx20::execute(const Unit& u)
{
    // Common commands are found by name, the others by the action of their header's last node.
    if (!u.common.empty()) {
        for (const CommonRow* r = common_rows; r->name; ++r) {
            if (u.common == r->name) {
                (this->*(r->handler))(u);
                return;
            }
        }
        error(113, u.common.substr(0, 20));
        return;
    }
    const Node* leaf = u.header.leaf();
    // The trigger board's words are no NV memory: the password does not guard them.
    const bool board = leaf->action == Action::word && TriggerBoard::owns(address_);
    // Only settings are guarded: a query of a locked header is answered without the password.
    if (!u.query && (leaf->flags & N_LOCK) && !unlocked_ && !board) {
        error(200, "password protected: " + u.header.path());
        return;
    }
    for (const ActionRow& r : action_rows) {
        if (r.action == leaf->action) {
            (this->*(r.handler))(u);
            return;
        }
    }
}

void Vrx20::resume()
{
    blocked_ = false;
    if (again_) {
        // Copied and cleared before it runs, because the handler may ask to be run again and fill
        // again_ anew.
        const Unit u = *again_;
        again_.reset();
        execute(u);
    }
    // Something is pending again, so the unit stays blocked with paused_ untouched; the next
    // resume() takes it from here.
    if (wait_) {
        wait_ = false;
        blocked_ = true;
        return;
    }
    // The rest of the parked message comes before the backlog, so that commands take effect in the
    // order they were sent.
    run(std::move(paused_));
    // A queued message may itself wait; the loop then stops and the others stay queued behind it.
    while (!blocked_ && !backlog_.empty()) {
        std::string m = std::move(backlog_.front());
        backlog_.pop_front();
        backlog_bytes_ -= m.size();
        // It came after the reply just made: that reply is unread.
        discard_reply();
        run(MessageParser(std::move(m), config_.model.channels));
    }
}

void Vrx20::finish_message()
{
    // The partial replies become one message: two queries answering 0 and 1 are sent as 0;1.
    // Nothing is sent when there were none.
    if (!replies_.empty()) {
        std::string text;
        for (std::size_t i = 0; i < replies_.size(); ++i) {
            if (i)
                text += ';';
            text += replies_[i];
        }
        replies_.clear();
        if (config_.bad_reply == BadReply::empty)
            text.clear();
        reply(text);
    }
    // Done for messages without a reply too: a setting may have changed loads, memory or
    // operations, and the next due time must reflect that.
    follow_inputs();
    save_state();
    plan();
    update_service_request();
}

void Vrx20::answer(const Unit& u, const std::string& value)
{
    // With headers on, DESE? answers ":DESE 255", with headers off "255". Common commands carry no
    // header either way.
    if (header_on_ && u.common.empty())
        replies_.push_back(":" + u.header.path() + " " + value);
    else
        replies_.push_back(value);
}

void Vrx20::answer_number(const Unit& u, const std::string& value)
{
    // Numeric replies go through here so that the nonnum knob can spoil them while text replies
    // stay as they are.
    answer(u, config_.bad_reply == BadReply::nonnum ? "ERR" : value);
}

void Vrx20::error(int code, const std::string& detail) { post(code, detail); }

// Splits the arguments and checks that their number lies within low to high, both included. It
// posts the error itself, so a handler just returns on false.
bool Vrx20::args(const Unit& u, std::vector<Arg>* a, std::size_t low, std::size_t high)
{
    if (!split_args(u.args, a)) {
        error(102, "unterminated string");
        return false;
    }
    if (a->size() < low) {
        error(109, u.common.empty() ? u.header.path() : u.common);
        return false;
    }
    if (a->size() > high) {
        error(108, u.common.empty() ? u.header.path() : u.common);
        return false;
    }
    return true;
}

// ---- status, events, operations -------------------------------------------------

void Vrx20::post(int code, const std::string& detail, std::uint8_t bit)
{
    // A caller may name the ESR bit, as check_opc() does; 0 means that it follows from the event
    // code.
    if (!bit)
        bit = esr_bit(code);
    // DESE says which kinds of event are reported at all.
    if (bit && !(dese_ & bit))
        return;
    events_.push(Event{code, event_text(code, detail), bit});
    // Takes the bits of everything queued, and not just this event's, so that ESR agrees with the
    // queue.
    set_esr_bits(static_cast<std::uint8_t>(bit | events_.bits()));
}

// What *OPC, *WAI and BUSY look at: an operation under way or a single acquisition not yet
// complete. An operation due at NEVER keeps this true until it is removed.
bool Vrx20::pending() const { return !ops_.empty() || acq_.pending(); }

void Vrx20::start_op(OpKind kind, Micros duration)
{
    // At most one operation of a kind is pending, and starting it again restarts its time: a *RST
    // at 2.0 s and another at 2.2 s complete once, at 2.7 s.
    ops_.erase(std::remove_if(ops_.begin(), ops_.end(), [kind](const Op& o) { return o.kind == kind; }),
               ops_.end());
    // NEVER is kept as it is, since adding a time to it would make it an ordinary due time or
    // overflow.
    ops_.push_back(Op{kind, duration == NEVER ? NEVER : now_ + duration});
    plan();
}

void Vrx20::check_opc()
{
    if (!opc_armed_ || pending())
        return;
    // Disarmed before posting, so one *OPC gives one completion event. It waits for everything
    // pending, not just for the operation started last.
    opc_armed_ = false;
    if (config_.pre_opc_event)
        post(config_.pre_opc_event);
    post(config_.opc_event, "", ESR_OPC);
}

// run_due() has already taken the operation off ops_, which check_opc() relies on: still listed,
// it would count as pending and no completion would be reported.
void Vrx20::complete(const Op& op)
{
    switch (op.kind) {
    case OpKind::reset:
    case OpKind::setlevel:
        check_opc();
        break;
    case OpKind::spc: {
        // The completion event is queued ahead of the 548 or 549 that tells the result.
        check_opc();
        std::optional<std::vector<NvWrite>> words;
        if (!config_.spc_fail) {
            // The present time is part of the stream, so runs at different moments leave different
            // residuals, yet a repeated simulation gives the same ones.
            Stream residual(unit_seed(config_), SPC_STREAM, static_cast<std::uint64_t>(now_));
            words = internal_calibration(unit_params_, nv_, config_.model.channels, residual);
        }
        if (words)
            apply_writes(*words);
        // Both the spc_fail knob and a calibration that yields no words end in 549, with the
        // constants left as they were.
        const int status = words ? 548 : 549;
        internal_write(config_.spc_status_address, 4, static_cast<std::uint64_t>(status));
        post(status);
        break;
    }
    case OpKind::secure_erase:
        // Erases the saved setups and reference waveforms; the calibration constants stay.
        setups_.clear();
        for (auto& r : refs_)
            r.reset();
        check_opc();
        break;
    case OpKind::self_test: {
        // The test ends with a reset as at power-on.
        const std::string selected = settings_.text("DIAG:SELECT");
        const DiagResult result = run_diagnostics(selected, config_.diag_fail);
        power_on(!config_.diag_no_pon);
        // power_on() has just stored the result of its own full diagnostics, so the selected
        // test's result is put back over it.
        diag_ = result;
        break;
    }
    }
}

// Carries out everything due up to now_, in order of due time, so that events queue in the order
// they would have happened. It resumes a parked message only after that, when nothing is pending.
void Vrx20::run_due()
{
    check_overload();
    // Bounds the work of a single call; what is still due is planned again at the end.
    for (int guard = 0; guard < 10000; ++guard) {
        // The earliest thing due now.
        Micros t = NEVER;
        int which = -1;  // op index, or -2 the single acquisition, -3 an unsolicited event
        for (std::size_t i = 0; i < ops_.size(); ++i) {
            // The strict comparison lets the earlier-listed operation win a tie, and an operation
            // win over a single acquisition due at the same moment.
            if (ops_[i].done_at <= now_ && ops_[i].done_at < t) {
                t = ops_[i].done_at;
                which = static_cast<int>(i);
            }
        }
        const Micros single = acq_.single_done_at();
        if (single <= now_ && single < t) {
            t = single;
            which = -2;
        }
        // An unsolicited event is posted only while at least one place in the queue would remain
        // free after it; the rest of the flood waits until events have been read.
        if (flood_left_ > 0 && next_spurious_at_ >= 0 && next_spurious_at_ <= now_ && next_spurious_at_ < t &&
            events_.size() + 1 < EventQueue::CAPACITY) {
            t = next_spurious_at_;
            which = -3;
        }
        if (which == -1)
            break;
        if (which >= 0) {
            // Copied and removed before complete(), which may call power_on() and clear ops_
            // altogether.
            const Op op = ops_[static_cast<std::size_t>(which)];
            ops_.erase(ops_.begin() + which);
            complete(op);
        } else if (which == -2) {
            acq_.finish_single();
            // The state text is set along with the acquisition, so that settings listings agree
            // with it.
            settings_.set_text("ACQUIRE:STATE", "STOP");
            check_opc();
        } else {
            --flood_left_;
            post(config_.spurious_code, "unsolicited");
        }
    }
    if (blocked_ && !pending())
        resume();
    save_state();
    plan();
    update_service_request();
}

void Vrx20::plan()
{
    Micros t = NEVER;
    for (const Op& o : ops_)
        t = std::min(t, o.done_at);
    // A running acquisition that is not a single one needs no wake-up of its own, as its records
    // are worked out when asked for.
    t = std::min(t, acq_.single_done_at());
    if (flood_left_ > 0 && next_spurious_at_ >= 0) {
        // A flood refills the queue as the station empties it.
        t = std::min(t, std::max(next_spurious_at_, now_ + 1));
    }
    // A channel under overload needs a wake-up at its trip time: overloaded since 10 s with a trip
    // time of 0.5 s, it is due at 10.5 s.
    for (int c = 1; c <= config_.model.channels; ++c) {
        const Micros since = over_since_[static_cast<std::size_t>(c - 1)];
        if (since >= 0)
            t = std::min(t, since + static_cast<Micros>(unit_params_.channel[static_cast<std::size_t>(c - 1)].trip_s * 1e6));
    }
    // A parked message with nothing left to wait for is due at once, so the next advance() resumes
    // it.
    if (blocked_ && !pending())
        t = now_;
    next_due_ = t;
}

// ---- acquisition ----------------------------------------------------------------

bool Vrx20::trigger_fires()
{
    follow_trigger();
    if (settings_.text("TRIGGER:MAIN:EDGE:SOURCE") == "AUXILIARY") {
        // The auxiliary input fires on a signal of enough swing that
        // crosses the level, as the input's level error shifts it.
        const double level =
            settings_.number("TRIGGER:MAIN:LEVEL") - aux_level(unit_params_.trigger, front_.trigger_state());
        // The level must lie strictly between the signal's extremes, so a level that just touches
        // a peak does not fire. A steady or switched-off input does not fire either.
        return aux_in_.is_periodic() && aux_in_.frequency > 0.0 && aux_in_.peak_to_peak() >= AUX_SENSITIVITY_VPP &&
               level > aux_in_.minimum() && level < aux_in_.maximum();
    }
    return front_.trigger_fires(settings_, corrections_now(), now_);
}

// The time from one acquisition to the next under the present settings and trigger; without a
// positive period there is no acquisition going on, and the gates stay low.
Micros Vrx20::pace()
{
    const Micros period = acquisition_period(settings_, trigger_fires());
    const PmsTrigger t = timing_trigger();
    // A PMS circuit that holds at this rate slows the acquisitions by the holdoff factor. One that
    // does not hold keeps the pace and adds jitter instead, in follow_trigger().
    if (period > 0 && board_.pms_mode(t) && pms_holds(unit_params_.pms, t, trigger_hz()))
        return static_cast<Micros>(static_cast<double>(period) * PMS_HOLDOFF_FACTOR);
    return period;
}

// 0 stands for no usable rate: a source that is not a channel of this model, a steady signal, or
// none.
double Vrx20::trigger_hz() const
{
    const int ch = settings_.channel_of("TRIGGER:MAIN:EDGE:SOURCE");
    if (ch < 1 || ch > config_.model.channels)
        return 0.0;
    const Signal& in = front_.latest_input(ch);
    return in.is_periodic() && in.frequency > 0.0 ? in.frequency : 0.0;
}

PmsTrigger Vrx20::timing_trigger() const
{
    return settings_.text("HORIZONTAL:MODE") == "DELAYED" ? PMS_DELAY : PMS_MAIN;
}

void Vrx20::follow_trigger()
{
    TriggerFaults faults;
    faults.saturating_skew = config_.skew_nonlinear;
    faults.never_fires = config_.trig_never;
    // The firmware v1.0 turns the runt constant's sign.
    faults.runt_inverted = config_.firmware.find("v1.0") != std::string::npos;
    // The state is built afresh from NV memory each time, so an override or a jitter from earlier
    // does not linger once its cause is gone.
    TriggerState t = trigger_state(nv_, faults);
    // A threshold DAC set directly applies to the ramp that SETDAC addressed last; without an
    // override the value from memory stands.
    if (threshold_ramp_ >= 0) {
        if (const auto dac = dac_override(THRESHOLD_DAC_FIRST + threshold_ramp_)) {
            t.threshold_ramp = threshold_ramp_;
            t.threshold_dac = *dac;
        }
    }
    // A PMS circuit running just above its threshold: its resolving time
    // shows as jitter.
    const PmsTrigger timing = timing_trigger();
    const double hz = trigger_hz();
    if (board_.pms_mode(timing) && hz > 0.0 && !pms_holds(unit_params_.pms, timing, hz))
        t.pms_jitter_ps = unit_params_.pms.jitter_ps[static_cast<std::size_t>(timing)];
    front_.set_trigger(t);
}

ChannelCorrections Vrx20::corrections_now() const
{
    ChannelCorrections c;
    for (int ch = 1; ch <= config_.model.channels; ++ch) {
        const int k = vdiv_index(settings_.number("CH" + std::to_string(ch) + ":VOLTS"));
        Corrections& x = c[static_cast<std::size_t>(ch - 1)];
        x = corrections(nv_, ch, k);
        // A DAC set by SETDAC takes precedence over the word stored for the channel and its V/div
        // step, so a value can be tried before it is stored.
        x.hf_word = dac_override(HF_DAC_BASE + ch).value_or(stored_hf_word(nv_, ch, k));
        x.trans_word = dac_override(TRANS_DAC_BASE + ch).value_or(stored_trans_word(nv_, ch));
    }
    return c;
}

void Vrx20::acquisition_changed()
{
    // Has two effects: record() averages only what comes after this moment, and the new version
    // makes the cached records stale.
    restart_at_ = now_;
    ++acq_version_;
}

void Vrx20::follow_inputs()
{
    // The loads come first, because what a terminal's signal resolves to depends on the load at
    // the input.
    apply_loads();
    // Compared after apply_loads(), so that anything the new loads changed in the world is picked
    // up in this same call.
    const bool world_moved = world_ && world_->generation() != world_seen_;
    for (int c = 1; c <= config_.model.channels; ++c) {
        if (c == 2 && cvr_active_) {
            // The reference replaces the input, through the range REFSELECT chose.
            long range = 3;
            (void)parse_long(settings_.text("CALIBRATE:REFSELECT"), 10, 1, 3, &range);
            const int code = dac_override(CVR_DAC).value_or(DAC_MID);
            front_.set_input(c, now_, Signal::dc(cvr_volts(unit_params_, static_cast<Range>(range), code)));
        } else if (world_moved || (c == 2 && reference_on_ch2_)) {
            front_.set_input(c, now_, world_ ? world_->resolve(input_terminal(c)) : Signal{});
        }
    }
    reference_on_ch2_ = cvr_active_;
    if (world_moved)
        aux_in_ = world_->resolve(Terminal::of("DUT", 1, "AUX_IN"));
    if (world_)
        world_seen_ = world_->generation();
    check_overload();
    drive_rear_outputs();
    // What the present record is made of stays; what came before goes.
    const std::vector<Micros> t = acq_.times(acq_.record_time(now_), acquisitions_per_record(settings_), -1);
    // The times run from newest to oldest, so the last one is the earliest moment for which the
    // inputs are still needed.
    if (!t.empty())
        front_.forget_before(t.back());
    // A signal or setting that changes what triggers changes the pace from now on.
    acq_.retime(now_, pace());
}

void Vrx20::apply_loads()
{
    if (!world_)
        return;
    for (int c = 1; c <= config_.model.channels; ++c) {
        const auto i = static_cast<std::size_t>(c - 1);
        const bool fifty = settings_.text("CH" + std::to_string(c) + ":IMPEDANCE") == "FIFTY";
        Load load;
        // The loads are the unit's own resistances as drawn, not the nominal 50 ohms and 1 Mohm,
        // so a loaded source shows this unit's error.
        load.ohms = fifty ? unit_params_.channel[i].fifty_ohms : unit_params_.channel[i].meg_ohms;
        load.max_vrms = fifty ? FIFTY_OHM_LIMIT_V : 0.0;
        // Only a changed load is passed on. loads_set_ marks the channels already sent, since the
        // first comparison has nothing to compare with.
        if (loads_set_[i] && loads_[i].ohms == load.ohms && loads_[i].max_vrms == load.max_vrms)
            continue;
        loads_[i] = load;
        loads_set_[i] = true;
        world_->set_load(input_terminal(c), load);
    }
}

void Vrx20::drive_rear_outputs()
{
    if (!world_)
        return;
    // A signal equal to the one driven last is skipped, so that a follow_inputs() with nothing new
    // leaves the world alone.
    const auto same = [](const Signal& a, const Signal& b) {
        return a.shape == b.shape && a.amplitude == b.amplitude && a.offset == b.offset &&
               a.frequency == b.frequency && a.source_ohms == b.source_ohms;
    };
    const auto drive = [&](std::size_t i, const char* terminal, const Signal& s) {
        if (rear_set_[i] && same(rear_driven_[i], s))
            return;
        rear_driven_[i] = s;
        rear_set_[i] = true;
        world_->drive(Terminal::of("DUT", 1, terminal), s);
    };
    Signal out;
    if (config_.model.channels >= 3) {
        // What channel 3 displays, in divisions, scaled to the output.
        const double vdiv = std::max(settings_.number("CH3:VOLTS"), 1e-6);
        // Output volts per input volt: with 0.01 V out for each division and 0.1 V/div, k is 0.1,
        // and a 0.2 V signal, two divisions high, gives 0.02 V.
        const double k = unit_params_.ch3_out_per_div / vdiv;
        out = coupled(front_.latest_input(3), settings_.text("CH3:COUPLING"));
        const double level = out.is_off() ? 0.0 : out.offset;
        // A missing input becomes 0 V, so that the channel's offset and position still show at the
        // output.
        if (out.is_off())
            out = Signal::dc(0.0);
        out.amplitude *= k;
        // The offset is in input volts and is scaled by k; the position is in divisions and needs
        // only the output's volts per division.
        out.offset = (level - settings_.number("CH3:OFFSET")) * k +
                     settings_.number("CH3:POSITION") * unit_params_.ch3_out_per_div + unit_params_.ch3_out_offset;
        out.source_ohms = REAR_OUTPUT_OHMS;
    }
    drive(0, "CH3_OUT", out);
    // The gate runs once an acquisition: a period of 1000 us gives 1e6 / 1000 = 1 kHz between the
    // low and high levels, and no period gives a steady low.
    const Micros period = pace();
    const double high = unit_params_.gate_high, low = unit_params_.gate_low;
    const Signal gate = period > 0 ? Signal::square(high - low, 1e6 / static_cast<double>(period), (high + low) / 2.0,
                                                    REAR_OUTPUT_OHMS)
                                   : Signal::dc(low, REAR_OUTPUT_OHMS);
    drive(1, "MAIN_GATE", gate);
    drive(2, "DELAY_GATE", gate);
}

void Vrx20::check_overload()
{
    // More than 5 V at a 50 ohm input for the trip time switches it to 1 Mohm.
    for (int c = 1; c <= config_.model.channels; ++c) {
        const auto i = static_cast<std::size_t>(c - 1);
        const std::string key = "CH" + std::to_string(c) + ":IMPEDANCE";
        const Signal& in = front_.latest_input(c);
        // Judged by the larger peak of either sign, so -6 V trips the input as +6 V does.
        const bool over = settings_.text(key) == "FIFTY" &&
                          std::max(std::fabs(in.maximum()), std::fabs(in.minimum())) > FIFTY_OHM_LIMIT_V;
        if (!over) {
            // The overload must be continuous: a signal back within the limit starts the timing
            // over.
            over_since_[i] = -1;
        } else if (over_since_[i] < 0) {
            over_since_[i] = now_;
        } else if (now_ >= over_since_[i] + static_cast<Micros>(unit_params_.channel[i].trip_s * 1e6)) {
            // The setting itself is changed, so a query shows MEG, and the new load is applied at
            // once so that the source sees it.
            settings_.set_text(key, "MEG");
            over_since_[i] = -1;
            acquisition_changed();
            apply_loads();
        }
    }
}

void Vrx20::apply_writes(const std::vector<NvWrite>& writes)
{
    for (const NvWrite& w : writes)
        internal_write(w.address, w.size, w.value);
}

void Vrx20::acquisition_start()
{
    // pace() is asked at the start, so the first acquisition is already timed by the present
    // trigger and settings.
    acq_.start(settings_, now_, pace());
    settings_.set_text("ACQUIRE:STATE", "RUN");
}

void Vrx20::acquisition_stop()
{
    acq_.stop(now_);
    settings_.set_text("ACQUIRE:STATE", "STOP");
    // Stopping can end a pending single acquisition, and with it the wait of an armed *OPC.
    check_opc();
}

// ---- NV and the state file ------------------------------------------------------

bool Vrx20::nv_write(std::uint32_t addr, int size, std::uint64_t value)
{
    std::uint64_t dummy = 0;
    // A trial read finds an address without memory before the switch is looked at, so that error
    // is reported even when the unit is protected. True means accepted, not that the value was
    // stored.
    if (nv_.read(addr, size, &dummy) == NvRam::Access::no_memory) {
        error(222, "no memory at address " + std::to_string(addr));
        return false;
    }
    // The closed write-protect switch makes writes from the bus vanish.
    if (nv_protected())
        return true;
    internal_write(addr, size, value);
    return true;
}

// Writes without regard to the switch: for the unit's own calibration and for raw words. Constants
// from the bus go through nv_write().
void Vrx20::internal_write(std::uint32_t addr, int size, std::uint64_t value)
{
    if (nv_.write(addr, size, value) == NvRam::Access::ok) {
        dirty_ = true;
        // The record is worked out again with the constants as they are now.
        ++acq_version_;
    }
}

void Vrx20::log_entry(const std::string& text)
{
    std::string t = text.substr(0, ERRLOG_TEXT_MAX);
    unit_.errlog.push_back(std::move(t));
    // The log keeps the newest 100 entries, each cut to 200 characters.
    if (unit_.errlog.size() > ERRLOG_ENTRIES_MAX)
        unit_.errlog.erase(unit_.errlog.begin());
    dirty_ = true;
}

void Vrx20::log_entry_once(const std::string& text)
{
    // Cut the same way as in log_entry(); comparing the full text would miss an entry longer than
    // the limit and log it again at each power-on.
    const std::string t = text.substr(0, ERRLOG_TEXT_MAX);
    if (std::find(unit_.errlog.begin(), unit_.errlog.end(), t) == unit_.errlog.end())
        log_entry(t);
}

void Vrx20::load_state()
{
    if (config_.state_path.empty())
        return;
    state_file_ = std::make_unique<StateFile>(host_path(config_.state_path));
    UnitState u;
    std::string why;
    const int r = state_file_->load(config_.unit, &u, &why);
    if (r > 0) {
        unit_ = std::move(u);
        // A state without a serial number takes the unit's name, as a new unit does.
        if (unit_.serial.empty())
            unit_.serial = config_.unit;
        nv_.set_bytes(unit_.nv);
    } else if (r < 0) {
        // The problem text is kept, so that save_state() does not report the very same one again.
        state_problem_ = "SIM: STATE FILE " + state_file_->path() + " " + why + ": DUT " + config_.unit +
                         " STARTS WITH FACTORY NV RAM";
        std::fprintf(stderr, "vrxsim: %s\n", state_problem_.c_str());
        // As a real DUT whose NV RAM failed its checksum at power-up does.
        log_entry("NV memory checksum error - factory defaults restored");
    }
}

void Vrx20::save_state()
{
    if (!dirty_ || !state_file_)
        return;
    // Cleared before the attempt: after a failure the next try comes with the next change, not
    // with every message.
    dirty_ = false;
    unit_.nv = nv_.bytes();
    std::string why;
    if (state_file_->save(config_.unit, unit_, &why) < 0) {
        const std::string note = "SIM: STATE FILE " + state_file_->path() + " " + why;
        // A repeated failure is reported once; a successful save clears the text, so a later
        // failure is reported again.
        if (note != state_problem_) {
            state_problem_ = note;
            std::fprintf(stderr, "vrxsim: %s\n", note.c_str());
            post(300, "NV memory not saved");
        }
        return;
    }
    state_problem_.clear();
}

// ---- handlers: settings ---------------------------------------------------------

void Vrx20::do_setting(const Unit& u)
{
    if (u.query) {
        const Node* n = u.header.leaf();
        if (n->value == Value::number || n->value == Value::integer)
            answer_number(u, settings_.value(u.header));
        else
            answer(u, settings_.value(u.header));
        return;
    }
    ParseError e;
    const std::string key = Settings::key(u.header);
    const int channel = volts_channel(key);
    // Taken before the setting is applied, to tell afterwards whether the V/div step really
    // changed.
    const int k_before = channel ? vdiv_index(settings_.number(key)) : 0;
    if (settings_.apply(u.header, u.args, &e) < 0) {
        error(e.code, e.detail);
        return;
    }
    // The HF-compensation DAC follows the NV word of the new setting.
    if (channel && vdiv_index(settings_.number(key)) != k_before)
        dacs_.erase(HF_DAC_BASE + channel);
    if (acquisition_setting(key))
        acquisition_changed();
    // The reference replaces the CH2 input until CH2's coupling is set again.
    if (key == "CH2:COUPLING")
        cvr_active_ = false;
    // The cursors are on the screen for the operator to read.
    if (world_ && key.rfind("CURSOR:", 0) == 0) {
        const bool on = settings_.text("CURSOR:FUNCTION") == "HBARS";
        // The readout is the distance whatever the order: positions 2 and -1 give 3. With a
        // function other than HBARS the readout is taken away.
        const double span = settings_.number("CURSOR:HBARS:POSITION1") - settings_.number("CURSOR:HBARS:POSITION2");
        world_->set_readout(dut_cursor_span(), on ? std::optional<double>(std::fabs(span)) : std::nullopt);
    }
}

void Vrx20::do_branch(const Unit& u)
{
    // A header that stops at a branch names no setting, so it can be queried, which lists the
    // settings below it, but not set.
    if (!u.query) {
        error(113, u.header.path());
        return;
    }
    replies_.push_back(settings_.list(u.header, header_on_));
}

void Vrx20::do_header(const Unit& u)
{
    if (u.query) {
        answer(u, header_on_ ? "1" : "0");
        return;
    }
    std::vector<Arg> a;
    bool on = false;
    if (!args(u, &a, 1, 1))
        return;
    if (!parse_bool(a[0].text, &on)) {
        error(224, "HEADER " + a[0].text.substr(0, 20));
        return;
    }
    header_on_ = on;
}

void Vrx20::do_acq_state(const Unit& u)
{
    if (u.query) {
        answer(u, acq_.running() ? "1" : "0");
        return;
    }
    std::vector<Arg> a;
    if (!args(u, &a, 1, 1))
        return;
    bool run_it = false;
    // RUN and STOP are tried first, then the on/off forms; choice 0 is RUN.
    const int c = match_choice(a[0].text, "RUN|STOP");
    if (c >= 0)
        run_it = c == 0;
    else if (!parse_bool(a[0].text, &run_it)) {
        error(224, "ACQUIRE:STATE " + a[0].text.substr(0, 20));
        return;
    }
    if (run_it)
        acquisition_start();  // and NUMACQ counts from 0 again
    else if (acq_.running())
        acquisition_stop();
}

void Vrx20::do_numacq(const Unit& u) { answer_number(u, std::to_string(acq_.count(now_))); }

void Vrx20::do_busy(const Unit& u)
{
    // The busy_stuck knob reports 1 for good, though operations still complete and *OPC still
    // works.
    answer_number(u, (config_.busy_stuck || pending()) ? "1" : "0");
}

// ---- handlers: identity and status ----------------------------------------------

void Vrx20::do_id(const Unit& u)
{
    if (!config_.id_text.empty()) {
        answer(u, config_.id_text);
        return;
    }
    answer(u, std::string(MAKER) + "/" + config_.model.id_name + "," + CODE_FIRMWARE + ",FV:" + config_.firmware);
}

void Vrx20::do_idn(const Unit& u)
{
    if (u.query)
        answer(u, std::string(MAKER) + "," + config_.model.name + "," + unit_.serial + "," + CODE_FIRMWARE +
                      " FV:" + config_.firmware);
    else
        error(113, "*IDN");
}

void Vrx20::do_serial(const Unit& u)
{
    if (u.query) {
        answer(u, quoted(unit_.serial));
        return;
    }
    std::vector<Arg> a;
    if (!args(u, &a, 1, 1))
        return;
    const std::string& s = a[0].text;
    bool ok = !s.empty() && s.size() <= SERIAL_MAX;
    // Read as unsigned so that bytes above 0x7F are refused rather than seen as negative. Blanks
    // are refused as well, and the length is 1 to 16.
    for (unsigned char c : s)
        ok = ok && c > 0x20 && c < 0x7F;
    if (!ok) {
        error(224, "SERIAL " + s.substr(0, 20));
        return;
    }
    unit_.serial = s;
    dirty_ = true;
}

void Vrx20::do_dese(const Unit& u)
{
    if (u.query) {
        answer(u, std::to_string(dese_));
        return;
    }
    std::vector<Arg> a;
    long long v = 0;
    if (!args(u, &a, 1, 1))
        return;
    if (!whole(a[0], 0, 255, &v)) {
        error(222, "DESE " + a[0].text.substr(0, 20));
        return;
    }
    dese_ = static_cast<std::uint8_t>(v);
}

void Vrx20::do_password(const Unit& u)
{
    std::vector<Arg> a;
    if (!args(u, &a, 1, 1))
        return;
    if (same_word(a[0].text, PASSWORD)) {
        unlocked_ = true;
        return;
    }
    // A wrong password also locks a unit that was open.
    unlocked_ = false;
    error(200, "wrong password");
}

void Vrx20::do_event(const Unit&)
{
    Event e;
    (void)events_.pop(&e);
    // ESR keeps only what the events still queued stand for; with more
    // queued the station is asked again, so a drain loop sees every one.
    set_esr(events_.bits());
    if (!events_.empty())
        reassert_service_request();
    std::string text = format_event(e);
    if (config_.bad_reply == BadReply::nocomma) {
        const std::size_t comma = text.find(',');
        text.replace(comma, 1, " ");
    }
    // No header, whatever HEADER says: the station reads the 401 that ends
    // a self test before it can turn headers off again, and takes the code
    // as the number before the comma.
    replies_.push_back(text);
}

void Vrx20::do_evqty(const Unit& u) { answer_number(u, std::to_string(events_.size())); }

void Vrx20::do_cls(const Unit& u)
{
    if (u.query) {
        error(113, "*CLS?");
        return;
    }
    events_.clear();
    (void)take_esr();
    // Also drops an *OPC that has not yet reported.
    opc_armed_ = false;
}

void Vrx20::do_ese(const Unit& u)
{
    if (u.query) {
        answer(u, std::to_string(ese));
        return;
    }
    std::vector<Arg> a;
    long long v = 0;
    if (!args(u, &a, 1, 1))
        return;
    if (!whole(a[0], 0, 255, &v)) {
        error(222, "*ESE " + a[0].text.substr(0, 20));
        return;
    }
    ese = static_cast<std::uint8_t>(v);
    update_service_request();
}

void Vrx20::do_sre(const Unit& u)
{
    if (u.query) {
        answer(u, std::to_string(sre));
        return;
    }
    std::vector<Arg> a;
    long long v = 0;
    if (!args(u, &a, 1, 1))
        return;
    if (!whole(a[0], 0, 255, &v)) {
        error(222, "*SRE " + a[0].text.substr(0, 20));
        return;
    }
    // 0xBF leaves out bit 6, so *SRE 255 reads back as 191.
    sre = static_cast<std::uint8_t>(v & 0xBF);  // RQS cannot be enabled
    update_service_request();
}

void Vrx20::do_esr(const Unit& u)
{
    if (!u.query) {
        error(113, "*ESR");
        return;
    }
    // Reading clears the register, so a second *ESR? right after gives 0 unless something was
    // posted in between.
    answer(u, std::to_string(take_esr()));
}

void Vrx20::do_stb(const Unit& u)
{
    if (!u.query) {
        error(113, "*STB");
        return;
    }
    // An instrument without the query does not answer at all.
    if (!config_.stb_query)
        return;
    // Bit 6 is the master summary here, not the request of the serial poll.
    const std::uint8_t stb = status_byte();
    // With a status byte of 32 and bit 5 enabled in SRE the answer is 96; without the enable it is
    // 32.
    answer(u, std::to_string(stb | ((stb & sre) ? STB_RQS : 0)));
}

void Vrx20::do_psc(const Unit& u)
{
    if (u.query) {
        answer(u, psc_ ? "1" : "0");
        return;
    }
    std::vector<Arg> a;
    bool on = false;
    if (!args(u, &a, 1, 1))
        return;
    if (!parse_bool(a[0].text, &on)) {
        error(224, "*PSC " + a[0].text.substr(0, 20));
        return;
    }
    // Takes effect at the next power-on, where it decides whether the enable registers are
    // cleared.
    psc_ = on;
}

void Vrx20::do_opc(const Unit& u)
{
    if (u.query) {
        if (pending()) {
            // The query cannot be answered yet, so the unit is kept whole in again_; resume() runs
            // it again when nothing is pending, and it then answers 1.
            wait_ = true;
            again_ = u;
            return;
        }
        answer(u, "1");
        return;
    }
    opc_armed_ = true;
    // With nothing pending the completion event is posted at once.
    check_opc();
}

void Vrx20::do_wai(const Unit& u)
{
    if (u.query) {
        error(113, "*WAI?");
        return;
    }
    // Nothing is put in again_, as there is no reply to make: resume() goes straight on with the
    // rest of the message.
    if (pending())
        wait_ = true;
}

void Vrx20::do_rst(const Unit& u)
{
    if (u.query) {
        error(113, "*RST?");
        return;
    }
    settings_.reset(true);
    acquisition_changed();
    cvr_active_ = false;
    dacs_.clear();
    threshold_ramp_ = -1;
    board_.reset();
    // A level setting under way is dropped, but a compensation or secure erase goes on and still
    // completes.
    ops_.erase(std::remove_if(ops_.begin(), ops_.end(), [](const Op& o) { return o.kind == OpKind::setlevel; }),
               ops_.end());
    acquisition_start();
    // The settings are reset already; the operation just keeps the unit busy for half a second, so
    // *OPC? sent after *RST waits.
    start_op(OpKind::reset, RESET_US);
}

void Vrx20::do_trg(const Unit& u)
{
    if (u.query) {
        error(113, "*TRG?");
        return;
    }
    // A forced trigger completes one acquisition.
    if (acq_.force(now_)) {
        settings_.set_text("ACQUIRE:STATE", "STOP");
        check_opc();
    }
    plan();
}

void Vrx20::do_tst(const Unit& u)
{
    if (!u.query) {
        error(113, "*TST");
        return;
    }
    // Answers at once and does not touch diag_, so DIAG's flag and log still tell of the last
    // power-on or self test.
    answer(u, run_diagnostics("ALL", config_.diag_fail).pass ? "0" : "1");
}

// ---- handlers: measurement and waveforms ----------------------------------------

void Vrx20::do_measure_value(const Unit& u)
{
    const int ch = settings_.channel_of("MEASUREMENT:IMMED:SOURCE1");
    const std::string type = meas_type_name(settings_);
    std::optional<double> v;
    if (ch >= 1 && ch <= config_.model.channels) {
        const Record r = record(ch);
        MeasureCount& n = measure_counts_[static_cast<std::size_t>(ch - 1)];
        // Counted for each query, even one whose measurement turns out impossible; n.acquisitions
        // adds up how many acquisitions the records were averaged from.
        ++n.measurements;
        n.acquisitions += r.acquisitions;
        Record second;
        const int ch2 = settings_.channel_of("MEASUREMENT:IMMED:SOURCE2");
        // Only the two-channel types need a second record; for the others it stays empty.
        if ((type == "DELAY" || type == "PHASE") && ch2 >= 1 && ch2 <= config_.model.channels)
            second = record(ch2);
        v = measure(r, type, settings_.text("MEASUREMENT:METHOD") == "HISTOGRAM", &second);
    }
    // Only a measurement that cannot be made says so with an event.
    if (!v) {
        // The query still gets a reply, the CANNOT_MEASURE value, so the station does not wait in
        // vain; the event says why.
        post(542, type + " of " + settings_.text("MEASUREMENT:IMMED:SOURCE1"));
        answer_number(u, format_nr3(CANNOT_MEASURE));
        return;
    }
    answer_number(u, format_nr3(*v));
}

void Vrx20::do_curve(const Unit& u)
{
    const std::string& source = settings_.text("DATA:SOURCE");
    std::optional<std::vector<std::int16_t>> rec;
    if (const int ch = settings_.channel_of("DATA:SOURCE"); ch >= 1) {
        Record r = record(ch);
        if (!r.empty())
            rec = std::move(r.codes);
    } else if (source.size() == 4 && source.compare(0, 3, "REF") == 0) {
        // The digit picks the slot: REF3 is refs_[2]. A slot holding nothing leads to the error
        // below.
        rec = refs_[static_cast<std::size_t>(source[3] - '1')];
    }
    if (!rec || rec->empty()) {
        error(221, "no waveform record for " + source);
        return;
    }
    CurveFormat f;
    f.start = static_cast<long>(settings_.number("DATA:START"));
    f.stop = static_cast<long>(settings_.number("DATA:STOP"));
    f.width = static_cast<int>(settings_.number("DATA:WIDTH"));
    f.encoding = settings_.text("DATA:ENCDG");
    f.hash = config_.bad_reply != BadReply::nohash;
    f.whole = config_.bad_reply != BadReply::short_block;
    answer(u, curve_data(*rec, f));
}

void Vrx20::do_preamble(const Unit& u)
{
    const std::string ch = "CH" + std::to_string(u.header.channel());
    const std::string leaf = u.header.leaf()->name;
    // Steps of the digitizer per division: 25 in one byte, and 256 times as many, 6400, in two.
    const double counts = settings_.number("DATA:WIDTH") == 1 ? 25.0 : 6400.0;
    const bool delayed = settings_.text("HORIZONTAL:MODE") == "DELAYED";
    // The record has 50 points to a division, in the main as in the delayed time base.
    const double xincr = settings_.number(delayed ? "HORIZONTAL:DELAY:SCALE" : "HORIZONTAL:MAIN:SCALE") / 50.0;
    const double length = settings_.number("HORIZONTAL:RECORDLENGTH");
    // A record of 500 points with the trigger at 50 % has it at point 250, so XZERO is 249
    // intervals before the trigger: points count from 1.
    const double trigger_point = length * settings_.number("HORIZONTAL:TRIGGER:POSITION") / 100.0;
    double v = 0;
    if (leaf == "YMULT")
        v = settings_.number(ch + ":VOLTS") / counts;
    else if (leaf == "YOFF")
        v = settings_.number(ch + ":POSITION") * counts;
    else if (leaf == "YZERO")
        v = settings_.number(ch + ":OFFSET");
    else if (leaf == "XINCR")
        v = xincr;
    else if (leaf == "XZERO")
        v = (delayed ? settings_.number("HORIZONTAL:DELAY:TIME:RUNSAFTER") : 0.0) + (1.0 - trigger_point) * xincr;
    else if (leaf == "NR_PT" || leaf == "PT_OFF") {
        answer_number(u, std::to_string(std::lround(leaf == "NR_PT" ? length : trigger_point)));
        return;
    }
    answer_number(u, format_nr3(v));
}

void Vrx20::do_trigger(const Unit& u)
{
    if (u.query) {
        replies_.push_back(settings_.list(u.header, header_on_));
        return;
    }
    std::vector<Arg> a;
    if (!args(u, &a, 1, 1))
        return;
    if (match_choice(a[0].text, "FORCE") != 0) {
        error(224, "TRIGGER " + a[0].text.substr(0, 20));
        return;
    }
    // TRIGGER FORCE does exactly what *TRG does.
    do_trg(Unit{});
}

void Vrx20::board_word(const Unit& u)
{
    if (u.query) {
        std::uint16_t w = board_.word(address_);
        if (address_ == PMS_STATUS_ADDRESS) {
            // Each reading decides the uncertain bits afresh.
            Stream draw(unit_seed(config_), Stream::hash("PMS"), static_cast<std::uint64_t>(now_), ++pms_reads_);
            // The read counter in the stream makes two readings at the same moment draw
            // differently, while a repeated run still gives the same sequence.
            w = board_.status(unit_params_.pms, trigger_hz(), draw.uniform());
            if (config_.pms_status == PmsStatusFault::set)
                w = PMS_MAIN_BIT | PMS_DELAY_BIT;
            else if (config_.pms_status == PmsStatusFault::clear)
                w = 0;
            else if (config_.pms_status == PmsStatusFault::garbled) {
                answer(u, "#?" + std::to_string(w));
                return;
            }
        }
        answer_number(u, std::to_string(w));
        return;
    }
    std::vector<Arg> a;
    long long v = 0;
    if (!args(u, &a, 1, 1))
        return;
    if (!whole(a[0], 0, 65535, &v)) {
        error(222, "WORD " + a[0].text.substr(0, 20));
        return;
    }
    // The board refuses a write to its status register; other words are stored and may switch the
    // PMS mode.
    if (!board_.write(address_, static_cast<std::uint16_t>(v))) {
        error(221, "PMS status is read only");
        return;
    }
    // The trigger's pace follows its new mode.
    follow_trigger();
    acq_.retime(now_, pace());
}

void Vrx20::do_trigger_setlevel(const Unit& u)
{
    if (u.query) {
        // The query lists this trigger's settings and does not move the level.
        replies_.push_back(settings_.list(u.header, header_on_));
        return;
    }
    std::vector<Arg> a;
    if (!args(u, &a, 1, 1))
        return;
    if (match_choice(a[0].text, "SETLEVEL") != 0) {
        error(224, u.header.path() + " " + a[0].text.substr(0, 20));
        return;
    }
    // The level goes to the middle of the source's record as acquired; with
    // no record it stays where it is.
    const std::string base = u.header.path();
    const int ch = settings_.channel_of(base + ":EDGE:SOURCE");
    if (settings_.text(base + ":EDGE:SOURCE") == "AUXILIARY") {
        // The auxiliary input's midpoint (0 V with nothing on it), seen
        // through the input's own offset and what the constant corrects of it.
        follow_trigger();
        // The level error that trigger_fires() subtracts is added here, so the trigger ends up at
        // the signal's true midpoint.
        const double mid = aux_in_.is_off() ? 0.0 : (aux_in_.maximum() + aux_in_.minimum()) / 2.0;
        settings_.set_text(base + ":LEVEL", format_nr3(mid + aux_level(unit_params_.trigger, front_.trigger_state())));
        acquisition_changed();
    } else if (ch >= 1 && ch <= config_.model.channels) {
        const Record r = record(ch);
        if (!r.empty()) {
            const auto [lo, hi] = std::minmax_element(r.codes.begin(), r.codes.end());
            // The middle lies between the record's extremes, not at its average: 1 V and 3 V give
            // 2 V whatever the duty cycle.
            settings_.set_text(base + ":LEVEL", format_nr3((r.volts_of(*lo) + r.volts_of(*hi)) / 2));
            acquisition_changed();
        }
    }
    // The level has changed already; the operation only makes the unit busy for 0.3 s, also when
    // there was no record to set it from.
    start_op(OpKind::setlevel, SETLEVEL_US);
}

void Vrx20::do_trigger_state(const Unit& u)
{
    // SAVE stands for a stopped acquisition. While running, a trigger that does not fire shows as
    // AUTO or READY by the trigger mode.
    const char* state = "SAVE";
    if (acq_.running())
        state = trigger_fires() ? "TRIGGER" : settings_.text("TRIGGER:MAIN:MODE") == "AUTO" ? "AUTO" : "READY";
    answer(u, state);
}

// ---- handlers: NV constants and memory ------------------------------------------

void Vrx20::do_constant(const Unit& u)
{
    const Action act = u.header.leaf()->action;
    const bool offset = std::strcmp(u.header.leaf()->name, "ATOFFSET") == 0;
    // Bytes of one element, which is both the size read or written and the step of the offset.
    const int size = act == Action::word_const ? 2 : act == Action::long_const ? 4 : act == Action::float_const ? 8 : 1;
    const std::size_t where = offset ? 2 : 1;  // arguments that say where
    std::vector<Arg> a;
    // A query takes just the place, a setting the place and the value: with an offset that makes
    // two arguments against three.
    if (!args(u, &a, u.query ? where : where + 1, u.query ? where : where + 1))
        return;
    long long addr = 0, off = 0;
    if (!whole(a[0], 0, 4294967295.0, &addr) || (offset && !whole(a[1], 0, 65535, &off))) {
        error(224, u.header.path() + " " + u.args.substr(0, 30));
        return;
    }
    // The offset counts elements: address 1000, offset 3 and a 4-byte constant give 1012. The
    // 64-bit sum lets the check below see a place beyond 32 bits instead of wrapping to a low
    // address.
    const std::uint64_t element = static_cast<std::uint64_t>(addr) + static_cast<std::uint64_t>(off) * static_cast<std::uint64_t>(size);
    if (element > 0xFFFFFFFFull) {
        error(222, "no memory at address " + std::to_string(element));
        return;
    }
    const auto at = static_cast<std::uint32_t>(element);
    if (u.query) {
        std::uint64_t raw = 0;
        if (nv_.read(at, size, &raw) != NvRam::Access::ok) {
            error(222, "no memory at address " + std::to_string(at));
            return;
        }
        const std::string value = constant_text(size, raw);
        // The reply echoes where it was read, so "addr[,off],value".
        std::string echo = std::to_string(addr);
        if (offset)
            echo += "," + std::to_string(off);
        answer_number(u, echo + "," + value);
        return;
    }
    const Arg& v = a[where];
    std::uint64_t raw = 0;
    // A quoted value is refused as it stands; otherwise constant_value() gives 0 or the code of
    // the event to post.
    if (const int code = v.quoted ? 224 : constant_value(size, v.text, &raw); code != 0) {
        error(code, u.header.path() + " " + v.text.substr(0, 20));
        return;
    }
    // A constant in force changes what the next records show.
    if (nv_write(at, size, raw))
        acquisition_changed();
}

void Vrx20::do_address(const Unit& u)
{
    if (u.query) {
        answer_number(u, std::to_string(address_));
        return;
    }
    std::vector<Arg> a;
    std::uint32_t addr = 0;
    if (!args(u, &a, 1, 1))
        return;
    if (!memory_address(a[0].text, &addr)) {
        error(224, "ADDRESS " + a[0].text.substr(0, 20));
        return;
    }
    // Whether there is memory at the address is checked when WORD uses it, not here.
    address_ = addr;
}

void Vrx20::do_word(const Unit& u)
{
    // Addresses of the trigger board share the WORD command with the NV memory but have their own
    // rules and store.
    if (TriggerBoard::owns(address_)) {
        board_word(u);
        return;
    }
    if (u.query) {
        std::uint64_t v = 0;
        if (nv_.read(address_, 2, &v) != NvRam::Access::ok) {
            error(222, "no memory at address " + std::to_string(address_));
            return;
        }
        answer_number(u, std::to_string(v));
        return;
    }
    std::vector<Arg> a;
    long long v = 0;
    if (!args(u, &a, 1, 1))
        return;
    // Takes signed and unsigned forms alike; the mask at the write turns -1 into 65535.
    if (!whole(a[0], -32768, 65535, &v)) {
        error(222, "WORD " + a[0].text.substr(0, 20));
        return;
    }
    std::uint64_t dummy = 0;
    // The trial read settles whether the address exists before the write, so a missing one gives
    // an event.
    const NvRam::Access access = nv_.read(address_, 2, &dummy);
    if (access == NvRam::Access::ok && address_ == nv_.map().dip_address) {
        error(221, "DIP switches are read only");
        return;
    }
    if (access == NvRam::Access::no_memory) {
        error(222, "no memory at address " + std::to_string(address_));
        return;
    }
    // A raw word is beyond the write-protect switch, which guards the
    // calibration constants: the station checks the NV RAM's size with raw
    // words at every verification, the switch closed.
    internal_write(address_, 2, static_cast<std::uint64_t>(v) & 0xFFFF);
}

// ---- handlers: calibration and maintenance --------------------------------------

void Vrx20::do_calibrate(const Unit& u)
{
    std::vector<Arg> a;
    if (!args(u, &a, 1, 1))
        return;
    const int c = match_choice(a[0].text, u.header.leaf()->choices);
    if (c == 0) {  // INTERNAL: signal-path compensation
        // With spc_hang the operation stays pending without end: *OPC? does not answer and BUSY?
        // stays 1 until the unit is power-cycled.
        start_op(OpKind::spc, config_.spc_hang ? NEVER : SPC_US);
    } else if (c == 1) {  // CVRSETUP: the reference replaces the CH2 input
        // From the next follow_inputs() on, CH2 shows the reference, set by its DAC and the
        // selected range.
        cvr_active_ = true;
        acquisition_changed();
    } else {
        error(224, "CALIBRATE " + a[0].text.substr(0, 20));
    }
}

void Vrx20::do_cal_store(const Unit& u)
{
    // The working constants reach the NV store unless it is protected.
    answer_number(u, (config_.store_fail || nv_protected()) ? "1" : "0");
}

void Vrx20::do_cal_refselect(const Unit& u)
{
    if (u.query) {
        // No selection reads as 3, which is also the range follow_inputs() then uses.
        answer_number(u, settings_.text("CALIBRATE:REFSELECT").empty() ? "3" : settings_.text("CALIBRATE:REFSELECT"));
        return;
    }
    std::vector<Arg> a;
    long long v = 0;
    if (!args(u, &a, 1, 1))
        return;
    if (!whole(a[0], 1, 3, &v)) {
        error(222, "CALIBRATE:REFSELECT " + a[0].text.substr(0, 20));
        return;
    }
    settings_.set_text("CALIBRATE:REFSELECT", std::to_string(v));
}

void Vrx20::do_cal_temperature(const Unit& u)
{
    // Inside the case: the room plus what the DUT warms up by, about 18 degrees
    // after half an hour.
    const double minutes = static_cast<double>(now_ - powered_at_) / 60e6;
    // An exponential approach with a time constant of 10 minutes: 23 at power-on, 34 after 10
    // minutes, 40 after 30.
    const double t = 23.0 + 18.0 * (1.0 - std::exp(-minutes / 10.0));
    answer_number(u, std::to_string(static_cast<long>(std::lround(t))));
}

void Vrx20::do_setdac(const Unit& u)
{
    std::vector<Arg> a;
    long long dac = 0, value = 0;
    if (!args(u, &a, 2, 2))
        return;
    if (!whole(a[0], 0, 255, &dac) || !whole(a[1], 0, 4095, &value)) {
        error(222, "SETDAC " + u.args.substr(0, 30));
        return;
    }
    // Holds until a reset or power-on; for an HF-compensation DAC also until the channel's V/div
    // step changes.
    dacs_[static_cast<int>(dac)] = static_cast<int>(value);
    // Remembers which ramp's threshold was set last, as follow_trigger() applies just one at a
    // time.
    if (dac >= THRESHOLD_DAC_FIRST && dac < THRESHOLD_DAC_FIRST + RAMPS)
        threshold_ramp_ = static_cast<int>(dac) - THRESHOLD_DAC_FIRST;
    acquisition_changed();
}

void Vrx20::do_coldstart(const Unit&)
{
    // The signal-path compensation is forgotten at once.
    apply_writes(cold_start(config_.model.channels));
    // The status word is written along with the constants, so memory shows that no valid
    // compensation has been run since.
    internal_write(config_.spc_status_address, 4, static_cast<std::uint64_t>(config_.cold_status));
    post(547);
}

void Vrx20::do_cvlsecure(const Unit&) { start_op(OpKind::secure_erase, SECURE_ERASE_US); }

void Vrx20::do_nothing(const Unit&) {}

void Vrx20::do_diag_state(const Unit& u)
{
    std::vector<Arg> a;
    if (!args(u, &a, 1, 1))
        return;
    if (match_choice(a[0].text, "EXECUTE") != 0) {
        error(224, "DIAG:STATE " + a[0].text.substr(0, 20));
        return;
    }
    // Nothing is taken from the bus until the test's reset.
    start_op(OpKind::self_test, SELF_TEST_US);
    // again_ is not set. The power_on() that ends the test clears the blocked state and the
    // backlog, so the rest of this message and those sent meanwhile are dropped.
    wait_ = true;
}

void Vrx20::do_diag_flag(const Unit& u) { answer(u, diag_.pass ? "PASS" : "FAIL"); }

void Vrx20::do_diag_log(const Unit& u) { answer(u, quoted(diag_.log)); }

void Vrx20::do_errlog(const Unit& u)
{
    std::vector<Arg> a;
    if (!args(u, &a, 1, 1))
        return;
    if (match_choice(a[0].text, "CLEAR") != 0) {
        error(224, "ERRLOG " + a[0].text.substr(0, 20));
        return;
    }
    unit_.errlog.clear();
    // The log is empty now, so reading starts from its beginning again.
    errlog_cursor_ = 0;
    dirty_ = true;
}

void Vrx20::do_errlog_read(const Unit& u)
{
    // FIRST rewinds and then reads like NEXT, so a loop of one FIRST and repeated NEXT sees the
    // entries from oldest to newest.
    if (u.header.leaf()->action == Action::errlog_first)
        errlog_cursor_ = 0;
    // An empty quoted string marks the end, and further reads repeat it without an error.
    if (errlog_cursor_ >= unit_.errlog.size()) {
        answer(u, "\"\"");
        return;
    }
    answer(u, quoted(unit_.errlog[errlog_cursor_++]));
}

void Vrx20::do_errlog_add(const Unit& u)
{
    std::vector<Arg> a;
    if (!args(u, &a, 1, 1))
        return;
    std::string text;
    // Control characters and bytes outside ASCII become blanks, so that an entry stays one
    // printable line.
    for (unsigned char c : a[0].text)
        text += (c < 0x20 || c >= 0x7F) ? ' ' : static_cast<char>(c);
    log_entry(text);
}

void Vrx20::do_recall_setup(const Unit& u)
{
    std::vector<Arg> a;
    long long n = 0;
    if (!args(u, &a, 1, 1))
        return;
    if (match_choice(a[0].text, "FACTORY") == 0) {
        // As *RST leaves the instrument settings, acquiring again.
        settings_.reset(true);
        acquisition_changed();
        cvr_active_ = false;
        acquisition_start();
    } else if (whole(a[0], 1, SETUP_SLOTS, &n)) {
        const auto it = setups_.find(static_cast<int>(n));
        if (it == setups_.end()) {
            error(221, "setup " + std::to_string(n) + " is empty");
            return;
        }
        settings_.restore(it->second);
        acquisition_changed();
        // The saved setup carries the state from when it was saved; the text is set to what the
        // acquisition is really doing, which a recall does not change.
        settings_.set_text("ACQUIRE:STATE", acq_.running() ? "RUN" : "STOP");
    } else {
        error(224, "RECALL:SETUP " + a[0].text.substr(0, 20));
    }
}

void Vrx20::do_save_setup(const Unit& u)
{
    std::vector<Arg> a;
    long long n = 0;
    if (!args(u, &a, 1, 1))
        return;
    if (!whole(a[0], 1, SETUP_SLOTS, &n)) {
        error(222, "SAVE:SETUP " + a[0].text.substr(0, 20));
        return;
    }
    // Setups are not part of unit_, so the state file does not hold them. They outlast a power
    // cycle and go with a secure erase.
    setups_[static_cast<int>(n)] = settings_.all();
}

void Vrx20::do_save_waveform(const Unit& u)
{
    std::vector<Arg> a;
    if (!args(u, &a, 2, 2))
        return;
    const int from = match_choice(a[0].text, "CH1|CH2|CH3|CH4");
    const int to = match_choice(a[1].text, "REF1|REF2|REF3|REF4");
    // A channel the model does not have is refused like an unknown word, so CH3 is an error on a
    // two-channel unit.
    if (from < 0 || from >= config_.model.channels || to < 0) {
        error(224, "SAVE:WAVEFORM " + u.args.substr(0, 30));
        return;
    }
    Record rec = record(from + 1);
    if (rec.empty()) {
        error(221, "no waveform record for CH" + std::to_string(from + 1));
        return;
    }
    // Only the codes are kept, without the scale they were taken at.
    refs_[static_cast<std::size_t>(to)] = std::move(rec.codes);
}

void Vrx20::do_delete_waveform(const Unit& u)
{
    std::vector<Arg> a;
    if (!args(u, &a, 1, 1))
        return;
    const int which = match_choice(a[0].text, "REF1|REF2|REF3|REF4|ALL");
    if (which < 0) {
        error(224, "DELETE:WAVEFORM " + a[0].text.substr(0, 20));
        return;
    }
    for (int i = 0; i < 4; ++i) {
        // Choice 4 is ALL; choices 0 to 3 are the slots themselves. Deleting an empty slot is no
        // error.
        if (which == 4 || which == i)
            refs_[static_cast<std::size_t>(i)].reset();
    }
}

void Vrx20::do_date_time(const Unit& u)
{
    const bool is_date = u.header.leaf()->action == Action::date;
    if (u.query) {
        answer(u, is_date ? clock_.date() : clock_.time());
        return;
    }
    std::vector<Arg> a;
    if (!args(u, &a, 1, 1))
        return;
    // The clock judges the text itself; one it refuses gives an execution error with the text cut
    // to 20 characters.
    if (!(is_date ? clock_.set_date(a[0].text) : clock_.set_time(a[0].text)))
        error(224, u.header.path() + " " + a[0].text.substr(0, 20));
}

void Vrx20::do_debug_block(const Unit& u)
{
    std::vector<Arg> a;
    long long n = 0;
    if (!args(u, &a, 1, 1))
        return;
    if (!whole(a[0], 0, BLOCK_MAX, &n)) {
        error(222, "SIMDEBUG:BLOCK " + a[0].text.substr(0, 20));
        return;
    }
    // The bytes run 0, 7, 14 and so on modulo 256, so byte 37 is 259 - 256 = 3 and a lost or
    // shifted byte shows at once.
    std::string data(static_cast<std::size_t>(n), '\0');
    for (long long i = 0; i < n; ++i)
        data[static_cast<std::size_t>(i)] = static_cast<char>(i * 7 & 0xFF);
    const std::string len = std::to_string(n);
    // The block's head gives the number of length digits, then the length: 100 bytes start with
    // #3100.
    answer(u, "#" + std::to_string(len.size()) + len + data);
}

}  // namespace vrx::sim
