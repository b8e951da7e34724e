// A device that exchanges IEEE 488.2-style messages: bytes are gathered
// into a message until EOI, the message is handed to on_message(), and a
// reply queued with reply() is sent back with EOI on its last byte. It keeps
// the 488.2 status model (STB with MAV/ESB/RQS, ESR/ESE, SRE) and raises SRQ
// on a new reason for service. A new message discards an unread reply.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "sim/bus/device.h"

namespace vrx::sim {

// Fault knobs for tests and for rehearsing failures on the station.
struct DeviceKnobs {
    bool stuck_handshake = false;  // never takes a data byte
    bool mute = false;             // never talks
    bool no_eoi = false;           // replies without EOI on the last byte
    bool end_on_lf = false;        // a line feed alone ends a message too
    Micros reply_delay_us = 0;     // time from a query to its reply
    Micros byte_gap_us = 0;        // time between the bytes of a reply (a slow talker)
    bool garble = false;           // reply bytes arrive with bit 5 flipped (not the LF)
    bool no_srq = false;           // never asserts SRQ
    bool spurious_srq = false;     // asserts SRQ with no reason until polled
    Micros srq_delay_us = 0;       // a reason for service raises SRQ this much later
};

class MessageDevice : public Device {
public:
    // ESR bits.
    static constexpr std::uint8_t ESR_OPC = 0x01, ESR_RQC = 0x02, ESR_QYE = 0x04, ESR_DDE = 0x08,
                                  ESR_EXE = 0x10, ESR_CME = 0x20, ESR_URQ = 0x40, ESR_PON = 0x80;
    // STB bits.
    static constexpr std::uint8_t STB_MAV = 0x10, STB_ESB = 0x20, STB_RQS = 0x40;

    DeviceKnobs knobs;

    void listen_byte(std::uint8_t byte, bool eoi) override;
    bool ready_for_data() const override { return !knobs.stuck_handshake; }
    bool talk_byte(std::uint8_t* byte, bool* eoi) override;
    std::uint8_t serial_poll_byte() override;
    void serial_polled() override;
    bool requests_service() const override
    {
        return !knobs.no_srq && ((rqs_ && now_ >= rqs_at_ + knobs.srq_delay_us) || knobs.spurious_srq);
    }
    void device_clear() override;
    void advance(Micros now_us) override;

    // ---- for the device model ----
    std::uint8_t status_byte() const;  // STB without RQS, from the present state
    void set_esr_bits(std::uint8_t bits);
    std::uint8_t take_esr();           // *ESR? reads and clears
    std::uint8_t esr() const { return esr_; }
    void set_esr(std::uint8_t value);
    // Raises a new service request when the summary still stands: another
    // reason of the same kind (a further queued event) is new to the
    // controller even though the summary never fell.
    void reassert_service_request();
    std::uint8_t ese = 0, sre = 0;
    // Extra STB bits the model keeps (bits 0-3, 7).
    std::uint8_t model_stb = 0;
    // Re-evaluates the service request after any status change.
    void update_service_request();
    bool remote_state() const { return remote_; }
    bool lockout_state() const { return lockout_; }
    void remote_changed(bool remote, bool lockout) override;
    // How many messages arrived (for tests).
    int messages_received() const { return messages_; }

    // A message longer than this keeps its first bytes only.
    static constexpr std::size_t MESSAGE_MAX = 1 << 20;

protected:
    // What the message layer promises (see Device::quiet_until): only a
    // delayed service request falls due by itself. A final model whose
    // advance() adds nothing, or adds what it accounts for, returns it.
    Micros message_quiet_until() const
    {
        if (rqs_ && now_ < rqs_at_ + knobs.srq_delay_us)
            return rqs_at_ + knobs.srq_delay_us;
        return QUIET_FOREVER;
    }
    // One whole message (without a trailing line feed).
    virtual void on_message(const std::string& message) = 0;
    // A new message arrived while a reply was partly read (the rest is gone).
    virtual void reply_interrupted() {}
    Micros now() const { return now_; }
    // Queues a reply; a line feed is added, EOI goes on it.
    void reply(const std::string& text);
    // Empties input and output (device clear, *RST keeps nothing queued).
    void clear_io();
    // Drops an unread reply, as a new message does (for a device that
    // takes up a message it held back).
    void discard_reply();

private:
    std::string input_;
    std::deque<std::uint8_t> output_;
    Micros now_ = 0;
    Micros reply_at_ = 0;
    Micros next_byte_at_ = 0;
    Micros rqs_at_ = 0;
    bool reply_started_ = false;  // some bytes of the present reply were sent
    std::uint8_t esr_ = 0;
    bool rqs_ = false;
    bool summary_ = false;  // the last seen (STB & SRE) != 0
    bool remote_ = false, lockout_ = false;
    int messages_ = 0;
};

}  // namespace vrx::sim
