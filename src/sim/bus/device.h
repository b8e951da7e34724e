// What a simulated instrument or DUT is to the IEEE-488 bus. The bus keeps
// each device's interface state (addressed, serial-poll mode, remote); the
// device sees data bytes, talks when asked, and hears the interface
// messages that concern it.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace vrx::sim {

class Device {
public:
    virtual ~Device() = default;

    // A data byte from the controller while this device is addressed to listen.
    virtual void listen_byte(std::uint8_t byte, bool eoi) = 0;
    // Whether the device can take a data byte now. Holding it false is a
    // handshake that never completes (NRFD held).
    virtual bool ready_for_data() const { return true; }
    // The next byte to send while addressed to talk; false when there is
    // none yet (or ever: a mute talker).
    virtual bool talk_byte(std::uint8_t* byte, bool* eoi) = 0;

    // The serial-poll byte; bit 0x40 (RQS) while requesting service.
    virtual std::uint8_t serial_poll_byte() = 0;
    // The poll byte carrying RQS was taken: the request is answered.
    virtual void serial_polled() {}
    // Drives the SRQ line.
    virtual bool requests_service() const = 0;

    virtual void device_clear() {}  // DCL, or SDC while listening
    virtual void trigger() {}       // GET while listening
    virtual void remote_changed(bool /*remote*/, bool /*lockout*/) {}
    virtual void interface_clear() {}

    // Lets the device act as of virtual time `now_us` (station clock).
    virtual void advance(Micros /*now_us*/) {}
};

}  // namespace vrx::sim
