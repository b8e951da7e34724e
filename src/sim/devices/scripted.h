// A scripted instrument for the generic Driver family and for tests: it
// answers the messages its script names with the replies the script gives,
// echoes the others back when asked to, and keeps every message it received.
//
// A script row matches a whole message regardless of case and of blanks at
// its ends; a pattern ending in '*' matches every message that begins with
// the rest. The first matching row wins; an empty reply takes the message
// without answering. The serial-poll byte is fixed by the description
// (stb=N); with its RQS bit (0x40) the device asserts SRQ until polled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "sim/bus/message_device.h"

namespace vrx::sim {

class ScriptedDevice final : public MessageDevice {
public:
    static constexpr std::size_t MESSAGES_KEPT = 1000;

    void add_reply(std::string pattern, std::string reply);
    bool echo = false;  // unmatched messages are sent back as they came
    void set_stb(std::uint8_t stb);

    // Every message received (the oldest dropped beyond MESSAGES_KEPT).
    const std::deque<std::string>& messages() const { return messages_; }

    std::uint8_t serial_poll_byte() override;
    void serial_polled() override;
    bool requests_service() const override;

protected:
    void on_message(const std::string& message) override;

private:
    std::vector<std::pair<std::string, std::string>> rows_;  // upper-cased pattern, reply
    std::deque<std::string> messages_;
    std::uint8_t stb_ = 0;
    bool requesting_ = false;
};

}  // namespace vrx::sim
