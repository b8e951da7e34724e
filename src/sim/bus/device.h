// What a simulated instrument or DUT is to the IEEE-488 bus. The bus keeps
// each device's interface state (addressed, serial-poll mode, remote); the
// device sees data bytes, talks when asked, and hears the interface
// messages that concern it.
#pragma once

#include <cstdint>
#include <limits>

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

    // Until this station time the device promises that advance() would only
    // note the time and that requests_service() stays as it is, so the bus
    // may leave it unadvanced until then or until it next speaks to it
    // (most instruments sit idle while the station polls the DUT on
    // another board). 0, the default, promises nothing. A device whose
    // advance() does more than the one it derives from must say when.
    static constexpr Micros QUIET_FOREVER = std::numeric_limits<Micros>::max();
    virtual Micros quiet_until() const { return 0; }
};

}  // namespace vrx::sim
