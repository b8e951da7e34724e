// The RF71 universal counter: two inputs on the world's terminals "Dc <unit>
// A" and "Dc <unit> B", each with its attenuation (1 or 5), coupling,
// termination (1 Mohm or 50 ohm, a load on its net), trigger slope and level.
// It measures what its nets carry: frequency, period, width at the level,
// 10-90 % rise time, the interval from an A crossing to the next B
// crossing, B events in an A period, the A/B frequency ratio and A totals
// between START and STOP. A measurement completes only when its input
// crosses the trigger level (past a small hysteresis) as often as the
// measurement needs; until then its ready count stays even.
//
// Messages hold statements separated by ';': "CHA A" or "CHA B" chooses the
// channel the input settings that follow apply to ("ATT 1|5", "COU AC|DC",
// "TERM HI|LO", "SLO POS|NEG", "LEVEL <volts>"); "FREQ", "PERIOD", "WIDTH",
// "RISE A", "TOT A", "TIME AB", "EVENTS BA", "RATIO AB" choose the function;
// "AVGS <n>" averages n periods (n < 1: a 0.3 s gate instead); "AUTO" sets
// both levels to the middle of their signals; "FILTER ON|OFF" (100 kHz
// low-pass on A), "PRE ON|OFF" (the prescaler: A above 100 MHz needs it),
// "NULL ON|OFF" (readings less the last one), "OPC ON|OFF"; "RESET" starts a
// new measurement (so does any setting), "INIT" restores the power-on
// settings, "START"/"STOP" open and close the totalizing gate. Queries:
// "ATT?" ("ATT  1;COU DC;TERM HI;SLO POS;LEVEL +0.000" of the chosen
// channel, two blanks after ATT), "SET?" (the function first, "AVE n" when
// averaging, then both channels and the switches), "RDY?" ("RDY <count>",
// odd when the measurement is complete), "SEND" ("<reading>;<function>"),
// "SEND?" (the reading alone), "MAX?" and "MIN?" (the chosen input's
// highest and lowest level, "MAX <volts>").
//
// Readings carry the counter's time-base error (seeded, within 2 ppm, or
// tb_ppm=) and a small seeded noise; rise times include the input's own
// 350 ps. Statements it does not know are counted and ignored: the counter
// has no error status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/bus/message_device.h"
#include "sim/devices/statements.h"
#include "sim/world/world.h"

namespace vrx::sim {

class Rf71 final : public MessageDevice {
public:
    struct Config {
        int unit = 1;                        // g_config unit of the Dc record
        std::uint32_t seed = 1;
        std::optional<double> timebase_ppm;  // else drawn from the seed
        bool never_ready = false;            // measurements never complete
    };

    Rf71(World& world, const Config& config);

    // Statements the counter did not understand.
    int unknown_statements() const { return unknown_; }
    double timebase_error() const { return timebase_; }
    // Nothing here moves by itself: advance() is the message layer's.
    Micros quiet_until() const override { return message_quiet_until(); }

protected:
    void on_message(const std::string& message) override;

private:
    enum class Function { freq, period, width, rise, total, interval, events, ratio };
    struct Input {
        int att = 1;
        bool ac = false;
        bool fifty_ohms = false;
        bool negative = false;
        double level = 0.0;
    };
    struct Reading {
        double value;
        double done_at;  // seconds
        double periods;  // what it was averaged over
    };

    void init();
    void arm();
    void run(const Statement& s);
    bool input_setting(const Statement& s);
    bool function_setting(const Statement& s);
    void update();
    std::optional<Reading> measure(double from) const;
    Signal conditioned(int channel) const;
    void apply_loads();
    double seconds() const;
    std::string channel_text(int channel) const;
    std::string settings_text() const;
    std::string reading_text() const;

    World& world_;
    Terminal terminal_[2];
    Noise noise_;
    double timebase_;
    bool never_ready_;

    Input input_[2];
    int chosen_ = 0;
    Function function_ = Function::freq;
    long averages_ = 0;  // 0: the gate
    bool filter_ = false, prescale_ = false, null_ = false, opc_ = false;
    double null_reference_ = 0.0;

    double armed_at_ = 0.0;
    bool complete_ = false;
    long ready_count_ = 0;
    double reading_ = 0.0;
    double last_raw_ = 0.0;  // the last reading before NULL takes its reference off
    bool total_open_ = false, total_done_ = false;
    double total_from_ = 0.0, total_to_ = 0.0;
    int unknown_ = 0;
};

}  // namespace vrx::sim
