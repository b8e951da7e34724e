/*
 * Answers messages from a table of patterns and keeps the most recent ones received. The first
 * matching row, in the order added, decides the answer; without a match the message is echoed if
 * echo is set. The status byte comes from set_stb(), and a poll ends its request.
 */
#include "sim/devices/scripted.h"

#include "platform/text.h"

namespace vrx::sim {

void ScriptedDevice::add_reply(std::string pattern, std::string reply)
{
    rows_.emplace_back(upper_case(trim(pattern)), std::move(reply));
}

void ScriptedDevice::set_stb(std::uint8_t stb)
{
    stb_ = stb;
    requesting_ = (stb & STB_RQS) != 0;
}

std::uint8_t ScriptedDevice::serial_poll_byte()
{
    const std::uint8_t rqs = requests_service() ? STB_RQS : 0;
    // A stored 0x41 reads 0x41, then 0x01 once polled: only the request bit drops.
    return static_cast<std::uint8_t>((stb_ & ~STB_RQS) | rqs);
}

void ScriptedDevice::serial_polled()
{
    requesting_ = false;
    knobs.spurious_srq = false;
}

bool ScriptedDevice::requests_service() const { return !knobs.no_srq && (requesting_ || knobs.spurious_srq); }

void ScriptedDevice::on_message(const std::string& message)
{
    messages_.push_back(message);
    while (messages_.size() > MESSAGES_KEPT)
        messages_.pop_front();
    const std::string key = upper_case(trim(message));
    for (const auto& [pattern, answer] : rows_) {
        const bool prefix = !pattern.empty() && pattern.back() == '*';
        // A lone "*" has an empty prefix and matches every message.
        const bool hit = prefix ? key.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0
                                : key == pattern;
        if (hit) {
            // A row with an empty answer stays silent and also suppresses the echo.
            if (!answer.empty())
                reply(answer);
            return;
        }
    }
    if (echo && !key.empty())
        reply(trim(message));
}

}  // namespace vrx::sim
