/*
 * Collects data bytes into a message, hands it to on_message(), and sends the queued reply back
 * byte by byte once its time has come. Service requests follow from the status byte through
 * update_service_request(). Time is whatever advance() last set, so delays run only as the bus
 * advances the device.
 */
#include "sim/bus/message_device.h"

namespace vrx::sim {

void MessageDevice::listen_byte(std::uint8_t byte, bool eoi)
{
    // A new message discards an unread reply, silently.
    if (input_.empty() && !output_.empty()) {
        output_.clear();
        if (reply_started_)
            reply_interrupted();
        update_service_request();
    }
    const bool lf_end = knobs.end_on_lf && byte == '\n';
    // Bytes past the limit are dropped, but the end of the message is still recognised.
    if (!lf_end && input_.size() < MESSAGE_MAX)
        input_ += static_cast<char>(byte);
    if (eoi || lf_end) {
        std::string message;
        message.swap(input_);
        if (!message.empty() && message.back() == '\n')
            message.pop_back();
        ++messages_;
        // Set before on_message() runs: a query ending at 1000 with a delay of 500 gets no reply
        // byte before 1500.
        reply_at_ = now_ + knobs.reply_delay_us;
        on_message(message);
        update_service_request();
    }
}

bool MessageDevice::talk_byte(std::uint8_t* byte, bool* eoi)
{
    if (knobs.mute || output_.empty() || now_ < reply_at_ || now_ < next_byte_at_)
        return false;
    next_byte_at_ = now_ + knobs.byte_gap_us;
    *byte = output_.front();
    output_.pop_front();
    reply_started_ = !output_.empty();
    // Tested after the pop, so the last byte, the line feed, stays intact; 'A' (0x41) goes out as
    // 0x61.
    if (knobs.garble && !output_.empty())
        *byte ^= 0x20;
    *eoi = output_.empty() && !knobs.no_eoi;
    if (output_.empty())
        update_service_request();
    return true;
}

// Replies queue up behind each other: "A" and "B" go out as "A\nB\n" with EOI on the final line
// feed only.
void MessageDevice::reply(const std::string& text)
{
    if (output_.empty())
        reply_started_ = false;
    for (char c : text)
        output_.push_back(static_cast<std::uint8_t>(c));
    output_.push_back('\n');
}

// Leaves the service request alone; the caller must update it, as device_clear() does.
void MessageDevice::clear_io()
{
    input_.clear();
    output_.clear();
    reply_started_ = false;
}

void MessageDevice::discard_reply()
{
    output_.clear();
    reply_started_ = false;
}

std::uint8_t MessageDevice::status_byte() const
{
    // Bits 4 to 6 are worked out from the present state, so the model cannot set them: 0xFF leaves
    // 0x8F.
    std::uint8_t stb = model_stb & 0x8F;
    if (!output_.empty())
        stb |= STB_MAV;
    if (esr_ & ese)
        stb |= STB_ESB;
    return stb;
}

std::uint8_t MessageDevice::serial_poll_byte()
{
    return static_cast<std::uint8_t>(status_byte() | (requests_service() ? STB_RQS : 0));
}

// summary_ stays as it is, so the reason just polled does not raise another request.
void MessageDevice::serial_polled()
{
    rqs_ = false;
    knobs.spurious_srq = false;
}

void MessageDevice::set_esr_bits(std::uint8_t bits)
{
    esr_ |= bits;
    update_service_request();
}

std::uint8_t MessageDevice::take_esr()
{
    const std::uint8_t v = esr_;
    esr_ = 0;
    update_service_request();
    return v;
}

void MessageDevice::set_esr(std::uint8_t value)
{
    esr_ = value;
    update_service_request();
}

void MessageDevice::reassert_service_request()
{
    if (status_byte() & sre & 0xBF) {
        rqs_ = true;
        rqs_at_ = now_;
        summary_ = true;
    }
}

void MessageDevice::update_service_request()
{
    // SRQ on a new reason for service only: a summary that stays true does
    // not raise a second request after the first was polled.
    const bool summary = (status_byte() & sre & 0xBF) != 0;
    if (summary && !summary_) {
        rqs_ = true;
        rqs_at_ = now_;
    }
    // A request whose reason has gone is withdrawn even if it was never polled.
    if (!summary)
        rqs_ = false;
    summary_ = summary;
}

void MessageDevice::device_clear()
{
    clear_io();
    update_service_request();
}

void MessageDevice::remote_changed(bool remote, bool lockout)
{
    remote_ = remote;
    lockout_ = lockout;
}

void MessageDevice::advance(Micros now_us) { now_ = now_us; }

}  // namespace vrx::sim
