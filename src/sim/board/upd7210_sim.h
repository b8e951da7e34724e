// A register-accurate NEC uPD7210 as the board driver uses it: the eight
// read and eight write registers, ISR1/ISR2 cleared by reading, address mode
// and status, the auxiliary commands and registers A/B/E, talker, listener
// and controller states driven by its own command bytes, EOI/END, the
// handshake holdoff, the SRQ input sampled as the chip does, and the DMA
// request line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/bus/bus.h"

namespace vrx::sim {

struct ChipKnobs {
    bool absent = false;                 // no board: every register reads 0xFF
    bool stuck_command_handshake = false;  // command bytes are never accepted
    bool tca_sends_pending = false;      // tca sends a byte still in CDOR as a command
};

class Upd7210 {
public:
    // With `cached_line` the SRQ line is the bus's srq_line(), fresh only
    // as of the bus's last word with its devices: for a chip whose owner
    // has the bus recheck its devices whenever the chip is accessed (the
    // port space does). Without it every sample asks every device.
    explicit Upd7210(Bus* bus, bool cached_line = false) : bus_(bus), cached_line_(cached_line) {}

    std::uint8_t read(int reg);
    void write(int reg, std::uint8_t value);

    // Lets the bus move: takes the talker's next byte into DIR when we
    // listen and may, retries a held data byte, samples SRQ.
    void step();

    // DMA request and the 8237's acknowledge cycles.
    bool drq() const;
    std::uint8_t dma_read();               // DIR by DACK
    void dma_write(std::uint8_t byte);     // CDOR by DACK

    ChipKnobs knobs;
    // Writes the driver should never make (unknown aux commands, CDOR while
    // neither talker nor controller, ...), for tests in strict mode.
    const std::vector<std::string>& anomalies() const { return anomalies_; }

    // ---- inspection ----
    bool in_reset() const { return reset_; }
    bool cic() const { return cic_; }
    bool atn() const { return atn_; }
    bool talker() const { return ta_; }
    bool listener() const { return la_; }
    bool holding_off() const { return holdoff_; }
    std::uint8_t auxra() const { return auxra_; }
    std::uint8_t imr2() const { return imr2_; }

private:
    std::uint8_t own_address() const { return adr0_ & 0x1F; }
    std::uint8_t adsr() const;
    void aux_command(std::uint8_t v);
    void chip_reset();
    void take_command(std::uint8_t byte);
    void send_data(std::uint8_t byte);
    void read_dir_done();
    void update_srq();
    bool tacs() const { return ta_ && !atn_ && !reset_; }
    bool lacs() const { return la_ && !atn_ && !reset_; }
    bool cacs() const { return cic_ && atn_ && !reset_; }
    void anomaly(std::string what);

    Bus* bus_;
    bool cached_line_;
    bool reset_ = true;
    std::uint8_t isr1_ = 0, isr2_ = 0;
    std::uint8_t imr1_ = 0, imr2_ = 0, spmr_ = 0, admr_ = 0, eosr_ = 0;
    std::uint8_t adr0_ = 0, adr1_ = 0;
    std::uint8_t auxra_ = 0, auxrb_ = 0, auxre_ = 0, icr_ = 0, ppr_ = 0;
    bool cic_ = false, atn_ = false, ta_ = false, la_ = false;
    bool ifc_ = false, ren_ = false;
    bool seoi_ = false;
    bool cdor_full_ = false;  // a data byte waits for a listener that holds off
    std::uint8_t cdor_ = 0;
    bool cdor_eoi_ = false;
    bool do_ready_ = false;   // CDOR may take a byte (DO condition, DRQ in DMAO)
    bool dir_full_ = false;
    std::uint8_t dir_ = 0;
    bool dir_end_ = false;
    bool holdoff_ = false;
    bool srq_sample_ = false;
    std::vector<std::string> anomalies_;
};

}  // namespace vrx::sim
