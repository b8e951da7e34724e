// The IEEE-488 bus of one simulated board: the devices attached at their
// addresses, the management lines (ATN, IFC, REN, SRQ, EOI), addressing by
// multiline commands, and an optional byte-level trace.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/bus/device.h"

namespace vrx::sim {

struct BusEvent {
    std::uint8_t byte;
    bool atn;
    bool eoi;
    Micros time_us;
};

enum class Offer { accepted, no_listener, held };

class BusTraceWriter;

class Bus {
public:
    // Attaches a device at primary address 0-30, secondary -1 (none) or
    // 0-30. Returns -1 after record_error when the address is bad or taken.
    [[nodiscard]] int attach(std::unique_ptr<Device> device, int primary, int secondary = -1);
    Device* device_at(int primary, int secondary = -1) const;
    void detach_all();

    // ---- the controller's side (the board's chip) ----
    void set_atn(bool on) { atn_ = on; }
    bool atn() const { return atn_; }
    void set_ren(bool on);
    bool ren() const { return ren_; }
    // IFC going true resets every device's interface.
    void set_ifc(bool on);
    bool ifc() const { return ifc_; }
    // A multiline command byte under ATN (always accepted: ATN overrides a
    // listener's holdoff).
    void command(std::uint8_t byte);
    // A data byte from the controller as talker.
    Offer offer_data(std::uint8_t byte, bool eoi);
    // Whether the controller as listener would get a byte now, and the byte.
    bool take_data(std::uint8_t* byte, bool* eoi);
    // The wired-OR of every device's service request, each device asked now.
    bool srq() const;
    // The same as the chip samples it at every port access: what each
    // device answered since the bus last advanced it or spoke to it.
    bool srq_line() const { return srq_known_ ? srq_ : work_out_srq(); }
    // Lets every device act as of now (a device quiet until later is left
    // as it is: see Device::quiet_until).
    void advance(Micros now_us)
    {
        now_ = now_us;
        if (now_us >= quiet_until_)
            advance_devices(now_us);
    }
    // The controller reads or writes this bus's chip: every device is
    // advanced and asked for its service request again at the next
    // advance, promises or not, so what was changed on a device from
    // outside the bus (a test's knob) is seen as it always was.
    void recheck();

    // ---- inspection ----
    bool listener_addressed(int primary, int secondary = -1) const;
    bool talker_addressed(int primary, int secondary = -1) const;
    bool remote(int primary, int secondary = -1) const;
    bool lockout(int primary, int secondary = -1) const;
    bool serial_poll_mode() const { return spms_; }
    std::size_t device_count() const { return slots_.size(); }

    void record_trace(bool on) { tracing_ = on; }
    const std::vector<BusEvent>& trace() const { return trace_; }
    void clear_trace() { trace_.clear(); }
    // The data bytes of the trace (ATN false) as text.
    std::string traced_data() const;
    // Also writes every byte to `writer` as board `board` (null: stop).
    void trace_to(BusTraceWriter* writer, int board)
    {
        writer_ = writer;
        board_ = board;
    }

private:
    struct Slot {
        std::unique_ptr<Device> device;
        int primary;
        int secondary;
        bool lads = false, tads = false;
        bool lpas = false, tpas = false;
        bool remote = false, lockout = false;
        // The device's promise as of its last advance, and the time it was
        // last advanced to (older than now_ while it is left quiet).
        mutable Micros quiet_until = 0;
        Micros advanced_to = 0;
        // Its service request as last asked; asked again after any change.
        mutable bool srq_known = false;
        mutable bool srq = false;
    };
    const Slot* find(int primary, int secondary) const;
    // Before the bus speaks to a device: brings it up to now_, and forgets
    // its promise and its service request (what it is told changes them).
    Device& wake(Slot& s);
    void forget(const Slot& s) const;
    void advance_devices(Micros now_us);
    bool work_out_srq() const;
    void note(std::uint8_t byte, bool atn, bool eoi);
    void set_remote(Slot& s, bool remote, bool lockout);

    std::vector<Slot> slots_;
    bool atn_ = false, ren_ = false, ifc_ = false;
    bool spms_ = false;
    bool llo_ = false;
    bool tracing_ = false;
    std::vector<BusEvent> trace_;
    BusTraceWriter* writer_ = nullptr;
    int board_ = 0;
    Micros now_ = 0;  // as of the last advance: the trace reads no clock
    // Every device quiet until then (0: some device promises nothing), and
    // the wired-OR as last worked out.
    mutable Micros quiet_until_ = 0;
    mutable bool srq_known_ = false;
    mutable bool srq_ = false;
};

}  // namespace vrx::sim
