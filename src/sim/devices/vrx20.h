// The simulated VRX20-series oscilloscope, the DUT on board 1: its command
// language, identity and serial number, the IEEE 488.2 status model with
// the event queue behind "EVENT?"/"EVMSG?", overlapped operations in virtual
// time (*RST, internal calibration, self test, secure erase, acquisitions)
// with *OPC/*WAI, the NV RAM with its constants, calibration status words
// and write-protect switch, the error log, and the settings the station
// sends (kept and answered).
//
// On a station it is a device of the world: its inputs CH1..CH4 (family
// DUT) read the signal the wiring brings them and load it with their
// impedance, PROBE_COMP drives the probe-compensation square, and its
// write-protect switch is the world's hand control dut_protect_switch().
// Each channel's record follows its input through the unit's hidden errors
// (drawn from seed and serial number) and the NV constants of
// vrx20_calibration.h, which the internal calibration computes and a cold
// start clears; without a world every input reads 0 V.
//
// What survives *RST: DATA:ENCDG, HEADER, the password unlock, DESE/*ESE/
// *SRE, NV RAM. A power-on (start, the end of a self test, power_cycle)
// sets HEADER ON, locks the password, clears *ESE/*SRE under *PSC 1, empties
// the event queue and queues 401. Event replies never carry a header.
#pragma once

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/bus/message_device.h"
#include "sim/devices/vrx20_acquisition.h"
#include "sim/devices/vrx20_calibration.h"
#include "sim/devices/vrx20_clock.h"
#include "sim/devices/vrx20_config.h"
#include "sim/devices/vrx20_diag.h"
#include "sim/devices/vrx20_events.h"
#include "sim/devices/vrx20_frontend.h"
#include "sim/devices/vrx20_model.h"
#include "sim/devices/vrx20_nv.h"
#include "sim/devices/vrx20_parser.h"
#include "sim/devices/vrx20_settings.h"
#include "sim/devices/vrx20_state.h"
#include "sim/devices/vrx20_waveform.h"
#include "sim/world/world.h"

namespace vrx::sim {

class Vrx20 final : public MessageDevice {
public:
    explicit Vrx20(vrx20::Config config = {}, World* world = nullptr);

    // ---- the bus ----
    bool ready_for_data() const override;
    void advance(Micros now_us) override;
    void device_clear() override;
    void trigger() override;

    // ---- for tests, the simulated operator and the physics ----
    const vrx20::Config& config() const { return config_; }
    const vrx20::Settings& settings() const { return settings_; }
    const vrx20::NvRam& nv() const { return nv_; }
    const vrx20::EventQueue& events() const { return events_; }
    const std::vector<std::string>& error_log() const { return unit_.errlog; }
    const std::string& serial() const { return unit_.serial; }
    bool header_on() const { return header_on_; }
    bool unlocked() const { return unlocked_; }
    std::uint8_t dese() const { return dese_; }
    bool psc() const { return psc_; }
    bool cvr_active() const { return cvr_active_; }
    // A "setdac" value still in force, or nothing.
    std::optional<int> dac_override(int dac) const;
    // The write-protect switch: closed protects the NV RAM (constants written
    // from the bus are ignored; raw ADDRESS/WORD words still reach it). A stuck switch stays closed. On a station the switch
    // is the world's hand control, which the simulated operator sets.
    void set_nv_protect(bool closed);
    bool nv_protected() const;
    // The operator switches the DUT off and on.
    void power_cycle();
    // What the unit really is (no reading shows it directly).
    const vrx20::UnitParams& hidden() const { return unit_params_; }
    // The record channel c (1..4) shows now; empty when it has none.
    vrx20::Record record(int channel);
    // The immediate measurements made of each channel since power-on, and
    // the acquisitions their records were made of (for benchmarks).
    struct MeasureCount {
        long measurements = 0;
        long acquisitions = 0;
    };
    const std::array<MeasureCount, vrx20::CHANNELS_MAX>& measure_counts() const { return measure_counts_; }
    // What went wrong with the state file, for the operator ("" when nothing).
    const std::string& state_problem() const { return state_problem_; }

protected:
    void on_message(const std::string& message) override;
    void reply_interrupted() override;

private:
    enum class OpKind { reset, spc, self_test, secure_erase, setlevel };
    struct Op {
        OpKind kind;
        Micros done_at;
    };

    using Handler = void (Vrx20::*)(const vrx20::Unit&);
    struct CommonRow {
        const char* name;
        Handler handler;
    };
    struct ActionRow {
        vrx20::Action action;
        Handler handler;
    };
    static const ActionRow action_rows[];
    static const CommonRow common_rows[];

    // ---- messages ----
    void run(vrx20::MessageParser parser);
    void execute(const vrx20::Unit& u);
    void resume();
    void finish_message();
    void answer(const vrx20::Unit& u, const std::string& value);
    void answer_number(const vrx20::Unit& u, const std::string& value);
    void error(int code, const std::string& detail);
    bool args(const vrx20::Unit& u, std::vector<vrx20::Arg>* a, std::size_t low, std::size_t high);

    // ---- status, events, operations ----
    void post(int code, const std::string& detail = "", std::uint8_t bit = 0);
    void power_on(bool queue_pon);
    bool pending() const;
    void start_op(OpKind kind, Micros duration);
    void complete(const Op& op);
    void check_opc();
    void run_due();
    void plan();

    // ---- acquisition and the inputs ----
    bool trigger_fires();
    // The pace of acquisitions now: the trigger's, slowed by a PMS circuit
    // that holds the timing trigger off.
    Micros pace();
    // The frequency the trigger source receives (0 for no periodic signal),
    // and the trigger that times the acquisitions.
    double trigger_hz() const;
    vrx20::PmsTrigger timing_trigger() const;
    // The trigger constants as the NV RAM now holds them, onto the front end.
    void follow_trigger();
    void acquisition_start();
    void acquisition_stop();
    vrx20::ChannelCorrections corrections_now() const;
    // A setting that changes what is acquired: averaging starts again.
    void acquisition_changed();
    // Follows the world and the reference onto the inputs, and the input
    // settings onto the world.
    void follow_inputs();
    void apply_loads();
    void check_overload();
    // The rear panel's CH3 signal output and gates, as channel 3 and the acquisition now are.
    void drive_rear_outputs();
    void apply_writes(const std::vector<vrx20::NvWrite>& writes);

    // ---- NV and the state file ----
    bool nv_write(std::uint32_t addr, int size, std::uint64_t value);
    void internal_write(std::uint32_t addr, int size, std::uint64_t value);
    void log_entry(const std::string& text);
    void log_entry_once(const std::string& text);
    void load_state();
    void save_state();

    // ---- handlers ----
    void do_setting(const vrx20::Unit& u);
    void do_branch(const vrx20::Unit& u);
    void do_id(const vrx20::Unit& u);
    void do_serial(const vrx20::Unit& u);
    void do_header(const vrx20::Unit& u);
    void do_dese(const vrx20::Unit& u);
    void do_password(const vrx20::Unit& u);
    void do_busy(const vrx20::Unit& u);
    void do_event(const vrx20::Unit& u);
    void do_evqty(const vrx20::Unit& u);
    void do_acq_state(const vrx20::Unit& u);
    void do_numacq(const vrx20::Unit& u);
    void do_measure_value(const vrx20::Unit& u);
    void do_curve(const vrx20::Unit& u);
    void do_preamble(const vrx20::Unit& u);
    void do_trigger(const vrx20::Unit& u);
    void do_trigger_setlevel(const vrx20::Unit& u);
    void do_trigger_state(const vrx20::Unit& u);
    void do_constant(const vrx20::Unit& u);
    void do_address(const vrx20::Unit& u);
    void do_word(const vrx20::Unit& u);
    // A word of the trigger board (vrx20_pms.h) at the present ADDRESS.
    void board_word(const vrx20::Unit& u);
    void do_calibrate(const vrx20::Unit& u);
    void do_cal_store(const vrx20::Unit& u);
    void do_cal_refselect(const vrx20::Unit& u);
    void do_cal_temperature(const vrx20::Unit& u);
    void do_setdac(const vrx20::Unit& u);
    void do_coldstart(const vrx20::Unit& u);
    void do_cvlsecure(const vrx20::Unit& u);
    void do_nothing(const vrx20::Unit& u);
    void do_diag_state(const vrx20::Unit& u);
    void do_diag_flag(const vrx20::Unit& u);
    void do_diag_log(const vrx20::Unit& u);
    void do_errlog(const vrx20::Unit& u);
    void do_errlog_read(const vrx20::Unit& u);
    void do_errlog_add(const vrx20::Unit& u);
    void do_recall_setup(const vrx20::Unit& u);
    void do_save_setup(const vrx20::Unit& u);
    void do_save_waveform(const vrx20::Unit& u);
    void do_delete_waveform(const vrx20::Unit& u);
    void do_date_time(const vrx20::Unit& u);
    void do_debug_block(const vrx20::Unit& u);
    // common commands
    void do_cls(const vrx20::Unit& u);
    void do_ese(const vrx20::Unit& u);
    void do_esr(const vrx20::Unit& u);
    void do_idn(const vrx20::Unit& u);
    void do_opc(const vrx20::Unit& u);
    void do_psc(const vrx20::Unit& u);
    void do_rst(const vrx20::Unit& u);
    void do_sre(const vrx20::Unit& u);
    void do_stb(const vrx20::Unit& u);
    void do_trg(const vrx20::Unit& u);
    void do_tst(const vrx20::Unit& u);
    void do_wai(const vrx20::Unit& u);

    vrx20::Config config_;
    vrx20::Settings settings_;
    vrx20::NvRam nv_;
    vrx20::EventQueue events_;
    vrx20::UnitState unit_;
    std::unique_ptr<vrx20::StateFile> state_file_;
    std::string state_problem_;
    bool dirty_ = false;
    World* world_;
    vrx20::UnitParams unit_params_;
    vrx20::FrontEnd front_;

    bool started_ = false;
    Micros now_ = 0;
    Micros powered_at_ = 0;
    Micros next_due_ = 0;

    // status
    bool header_on_ = true;
    bool unlocked_ = false;
    bool psc_ = true;
    std::uint8_t dese_ = 0xFF;
    bool opc_armed_ = false;

    // messages
    std::vector<std::string> replies_;
    bool wait_ = false;                  // the unit just run asks to wait for pending operations
    std::optional<vrx20::Unit> again_;   // the unit to run again when the wait ends (*OPC?)
    bool blocked_ = false;               // a message waits (*WAI, *OPC?, self test)
    vrx20::MessageParser paused_;
    std::deque<std::string> backlog_;    // messages that came while blocked
    std::size_t backlog_bytes_ = 0;

    // operations
    std::vector<Op> ops_;
    vrx20::Acquisition acq_;
    Micros restart_at_ = 0;               // averaging starts again after this
    std::uint64_t acq_version_ = 0;       // grows with every change of what a record is made from
    std::uint64_t world_seen_ = ~0ull;    // the world's generation last followed
    std::array<Load, vrx20::CHANNELS_MAX> loads_{};
    std::array<bool, vrx20::CHANNELS_MAX> loads_set_{};
    std::array<Micros, vrx20::CHANNELS_MAX> over_since_{};  // -1: not over 5 V at FIFTY
    struct CachedRecord {
        std::uint64_t acq_version = 0, inputs_version = 0;
        Micros newest = -1;
        long count = 0;
        vrx20::Record record;
    };
    std::array<std::optional<CachedRecord>, vrx20::CHANNELS_MAX> cache_;
    std::array<MeasureCount, vrx20::CHANNELS_MAX> measure_counts_{};
    int flood_left_ = 0;
    Micros next_spurious_at_ = -1;

    // the rest of the DUT
    bool protect_ = false;
    bool cvr_active_ = false;
    Signal aux_in_;                       // what the rear panel's auxiliary trigger input carries
    bool reference_on_ch2_ = false;       // the input CH2 has now is the reference
    std::array<Signal, 3> rear_driven_{};  // CH3_OUT, MAIN_GATE, DELAY_GATE as last driven
    std::array<bool, 3> rear_set_{};
    std::map<int, int> dacs_;
    int threshold_ramp_ = -1;             // the glitch ramp whose threshold DAC was set last
    std::uint32_t address_ = 0;
    vrx20::TriggerBoard board_;                // the trigger board's mode words
    std::uint64_t pms_reads_ = 0;         // status readings so far, each a draw of its own
    std::size_t errlog_cursor_ = 0;
    vrx20::DiagResult diag_;
    std::map<int, std::map<std::string, std::string>> setups_;
    std::array<std::optional<std::vector<std::int16_t>>, 4> refs_;
    vrx20::DutClock clock_;
};

}  // namespace vrx::sim
