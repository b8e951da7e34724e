/*
 * Moves command and data bytes between one board's controller and its devices, and keeps for each
 * slot whether it is addressed, remote or locked out. Command bytes change that state;
 * offer_data() and take_data() then go by it. Devices are advanced lazily: advance_devices()
 * passes over those whose promised quiet time has not come, and wake() brings one up to now_
 * before the bus speaks to it. Service-request answers are cached the same way, so a change to a
 * device must be followed by a forget() of its slot.
 */
#include "sim/bus/bus.h"

#include <algorithm>

#include "dut/gpib/upd7210.h"
#include "platform/error.h"
#include "sim/bus/bus_trace.h"

namespace vrx::sim {

using namespace vrx::ieee488;

int Bus::attach(std::unique_ptr<Device> device, int primary, int secondary)
{
    if (!device)
        return record_error("SIM ERROR-> NO DEVICE TO ATTACH");
    if (primary < 0 || primary > 30 || secondary < -1 || secondary > 30)
        return record_error("SIM ERROR-> BAD GPIB ADDRESS %d,%d", primary, secondary);
    // A device without a secondary claims its whole primary address: once 5,-1 is attached 5,3 is
    // refused, while 5,2 and 5,3 can share primary 5.
    for (const Slot& s : slots_) {
        if (s.primary == primary && (s.secondary == secondary || s.secondary < 0 || secondary < 0))
            return record_error("SIM ERROR-> GPIB ADDRESS %d IS TAKEN", primary);
    }
    slots_.push_back(Slot{std::move(device), primary, secondary});
    // Zero sends the next advance() into advance_devices(), so the new device gets the time and
    // gives its own promise instead of waiting out the others'.
    quiet_until_ = 0;
    srq_known_ = false;
    return 0;
}

const Bus::Slot* Bus::find(int primary, int secondary) const
{
    for (const Slot& s : slots_) {
        if (s.primary == primary && s.secondary == secondary)
            return &s;
    }
    return nullptr;
}

Device* Bus::device_at(int primary, int secondary) const
{
    const Slot* s = find(primary, secondary);
    if (!s)
        return nullptr;
    // Whoever holds it may change it: ask it again at the next advance.
    forget(*s);
    return s->device.get();
}

// Both levels must be cleared: advance() and srq_line() look at the bus-wide values first and
// would never reach the slot's while those still held.
void Bus::forget(const Slot& s) const
{
    s.quiet_until = 0;
    s.srq_known = false;
    quiet_until_ = 0;
    srq_known_ = false;
}

// The time check keeps a device from being advanced twice for one moment, as when offer_data()
// wakes the same slot in both its loops.
Device& Bus::wake(Slot& s)
{
    if (s.advanced_to != now_) {
        s.device->advance(now_);
        s.advanced_to = now_;
    }
    forget(s);
    return *s.device;
}

void Bus::recheck()
{
    for (const Slot& s : slots_)
        forget(s);
}

void Bus::detach_all()
{
    slots_.clear();
    quiet_until_ = 0;
    srq_known_ = false;
}

void Bus::note(std::uint8_t byte, bool atn, bool eoi)
{
    if (tracing_)
        trace_.push_back(BusEvent{byte, atn, eoi, now_});
    if (writer_)
        writer_->byte(board_, BusEvent{byte, atn, eoi, now_});
}

void Bus::set_remote(Slot& s, bool remote, bool lockout)
{
    if (s.remote == remote && s.lockout == lockout)
        return;
    s.remote = remote;
    s.lockout = lockout;
    wake(s).remote_changed(remote, lockout);
}

// Raising REN makes no device remote by itself; that happens when a device is addressed to listen.
// Dropping it ends remote and lockout everywhere.
void Bus::set_ren(bool on)
{
    ren_ = on;
    if (!on) {
        llo_ = false;
        for (Slot& s : slots_)
            set_remote(s, false, false);
    }
}

void Bus::set_ifc(bool on)
{
    // Acts on the rising edge only, so repeating a true IFC does not clear the devices again.
    // Remote and lockout survive it.
    if (on && !ifc_) {
        spms_ = false;
        for (Slot& s : slots_) {
            s.lads = s.tads = s.lpas = s.tpas = false;
            wake(s).interface_clear();
        }
    }
    ifc_ = on;
}

void Bus::command(std::uint8_t byte)
{
    byte &= 0x7F;
    note(byte, true, false);
    if (byte >= SAD_BASE) {
        // Secondary command group: completes an extended address, or
        // unaddresses a device whose primary was just sent with another SAD.
        const int sad = byte - SAD_BASE;
        for (Slot& s : slots_) {
            if (s.secondary < 0)
                continue;
            // lpas stays set after a secondary, so LAD 5, SAD 2, SAD 3 ends with 5,3 listening and
            // 5,2 not.
            if (s.lpas)
                s.lads = s.secondary == sad;
            if (s.tpas) {
                s.tads = s.secondary == sad;
            }
        }
        for (Slot& s : slots_) {
            if (s.lads && ren_ && !s.remote)
                set_remote(s, true, s.lockout || llo_);
        }
        return;
    }
    // Any primary command ends a pending extended address.
    for (Slot& s : slots_)
        s.lpas = s.tpas = false;
    if (byte == UNL) {
        for (Slot& s : slots_)
            s.lads = false;
    } else if (byte >= LAD_BASE && byte < UNL) {
        // Listeners add up until UNL, unlike talkers. A device with a secondary only becomes
        // pending here and is neither addressed nor made remote until its SAD arrives.
        const int addr = byte - LAD_BASE;
        for (Slot& s : slots_) {
            if (s.primary != addr)
                continue;
            if (s.secondary < 0) {
                s.lads = true;
                if (ren_)
                    set_remote(s, true, s.lockout || llo_);
            } else {
                s.lpas = true;
            }
        }
    } else if (byte == UNT) {
        for (Slot& s : slots_)
            s.tads = false;
    } else if (byte >= TAD_BASE && byte < UNT) {
        const int addr = byte - TAD_BASE;
        for (Slot& s : slots_) {
            // One talker: any other talk address untalks the rest.
            s.tads = false;
            if (s.primary == addr) {
                if (s.secondary < 0)
                    s.tads = true;
                else
                    s.tpas = true;
            }
        }
    } else {
        switch (byte) {
        // Lockout is kept, so a device sent to local comes back locked out when it is next
        // addressed to listen with REN on.
        case GTL:
            for (Slot& s : slots_) {
                if (s.lads)
                    set_remote(s, false, s.lockout);
            }
            break;
        case SDC:
            for (Slot& s : slots_) {
                if (s.lads)
                    wake(s).device_clear();
            }
            break;
        case GET:
            for (Slot& s : slots_) {
                if (s.lads)
                    wake(s).trigger();
            }
            break;
        // Reaches every device, addressed or not, and leaves its remote state alone. llo_ carries
        // the lockout to devices attached later.
        case LLO:
            llo_ = true;
            for (Slot& s : slots_)
                set_remote(s, s.remote, true);
            break;
        case DCL:
            for (Slot& s : slots_)
                wake(s).device_clear();
            break;
        case SPE:
            spms_ = true;
            break;
        case SPD:
            spms_ = false;
            break;
        default:
            break;  // PPC, TCT, PPU and the unassigned codes: no device here acts on them
        }
    }
}

// Every listener must be ready before one of them gets the byte, so a held byte can be offered
// again without a duplicate: with 5 ready and 7 not, neither receives it. Only an accepted byte is
// traced.
Offer Bus::offer_data(std::uint8_t byte, bool eoi)
{
    bool any = false;
    for (Slot& s : slots_) {
        if (!s.lads)
            continue;
        any = true;
        if (!wake(s).ready_for_data())
            return Offer::held;
    }
    if (!any)
        return Offer::no_listener;
    note(byte, false, eoi);
    for (Slot& s : slots_) {
        if (s.lads)
            wake(s).listen_byte(byte, eoi);
    }
    return Offer::accepted;
}

// The first addressed talker decides the result; when it has nothing to send, no other slot is
// tried. In serial-poll mode each call returns a status byte, without EOI, and queued reply data
// stays where it is.
bool Bus::take_data(std::uint8_t* byte, bool* eoi)
{
    for (Slot& s : slots_) {
        if (!s.tads)
            continue;
        wake(s);
        if (spms_) {
            *byte = s.device->serial_poll_byte();
            *eoi = false;
            note(*byte, false, false);
            // Judged by the byte already fetched, since serial_polled() may clear the request:
            // 0x50 carries RQS and acknowledges it, 0x10 does not.
            if (*byte & STB_RQS)
                s.device->serial_polled();
            return true;
        }
        if (!s.device->talk_byte(byte, eoi))
            return false;
        note(*byte, false, *eoi);
        return true;
    }
    return false;
}

bool Bus::srq() const
{
    for (const Slot& s : slots_) {
        if (s.device->requests_service())
            return true;
    }
    return false;
}

// Stopping at the first request is enough to settle the OR. Slots after it may stay unasked, and
// are asked when a later call gets that far.
bool Bus::work_out_srq() const
{
    srq_ = false;
    for (const Slot& s : slots_) {
        if (!s.srq_known) {
            s.srq = s.device->requests_service();
            s.srq_known = true;
        }
        if (s.srq) {
            srq_ = true;
            break;
        }
    }
    srq_known_ = true;
    return srq_;
}

// The earliest promise becomes the bus's own: with promises of 500 and 900 nothing is called
// before 500, while a single 0 brings every advance() here. A slot not yet due still counts with
// its old promise.
void Bus::advance_devices(Micros now_us)
{
    Micros quiet = Device::QUIET_FOREVER;
    for (Slot& s : slots_) {
        if (now_us >= s.quiet_until) {
            s.device->advance(now_us);
            s.advanced_to = now_us;
            s.srq_known = false;
            srq_known_ = false;
            s.quiet_until = s.device->quiet_until();
        }
        quiet = std::min(quiet, s.quiet_until);
    }
    quiet_until_ = quiet;
}

// An address with no device answers false, the same as a device that is not addressed. The
// secondary must match exactly.
bool Bus::listener_addressed(int primary, int secondary) const
{
    const Slot* s = find(primary, secondary);
    return s && s->lads;
}

bool Bus::talker_addressed(int primary, int secondary) const
{
    const Slot* s = find(primary, secondary);
    return s && s->tads;
}

bool Bus::remote(int primary, int secondary) const
{
    const Slot* s = find(primary, secondary);
    return s && s->remote;
}

bool Bus::lockout(int primary, int secondary) const
{
    const Slot* s = find(primary, secondary);
    return s && s->lockout;
}

// Serial-poll bytes are traced with ATN false too, so they appear in this text among the message
// bytes.
std::string Bus::traced_data() const
{
    std::string text;
    for (const BusEvent& e : trace_) {
        if (!e.atn)
            text += static_cast<char>(e.byte);
    }
    return text;
}

}  // namespace vrx::sim
