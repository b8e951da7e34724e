/*
 * Gives event codes their text and status bits, and queues events in order of arrival. An Event
 * carries its own code, text and status bits, so the queue needs no table to report it or to
 * combine the bits of those waiting. A full queue ends in a 350 entry in place of its newest
 * event.
 */
#include "sim/devices/vrx20_events.h"

#include "sim/bus/message_device.h"

namespace vrx::sim::vrx20 {
namespace {

struct EventRow {
    int code;
    const char* text;
};
// A null text ends the table, not a code of 0, which is a real row.
constexpr EventRow event_rows[] = {
    {0, "No events to report - queue empty"},
    {100, "Command error"},
    {102, "Syntax error"},
    {108, "Parameter not allowed"},
    {109, "Missing parameter"},
    {113, "Undefined header"},
    {114, "Header suffix out of range"},
    {200, "Execution error"},
    {221, "Settings conflict"},
    {222, "Data out of range"},
    {224, "Illegal parameter value"},
    {300, "Device-specific error"},
    {350, "Queue overflow"},
    {401, "Power on"},
    {402, "Operation complete"},
    {410, "Query INTERRUPTED"},
    {541, "Measurement warning, low signal amplitude"},
    {542, "Measurement warning, no valid result"},
    {543, "Measurement warning, unstable histogram"},
    {547, "Cold start - signal path compensation required"},
    {548, "Signal path compensation passed"},
    {549, "Signal path compensation failed"},
    {-1, nullptr},
};

}  // namespace

std::uint8_t esr_bit(int code)
{
    using M = MessageDevice;
    // 401 and 402 must be tested before the 400 range below, which would make them query errors.
    if (code == 401)
        return M::ESR_PON;
    if (code == 402)
        return M::ESR_OPC;
    if (code >= 100 && code < 200)
        return M::ESR_CME;
    // The 500s count as execution errors too, so 547 to 549 set this bit. Codes outside the
    // ranges, such as 0, set none.
    if ((code >= 200 && code < 300) || (code >= 500 && code < 600))
        return M::ESR_EXE;
    if (code >= 300 && code < 400)
        return M::ESR_DDE;
    if (code >= 400 && code < 500)
        return M::ESR_QYE;
    return 0;
}

std::string event_text(int code, const std::string& detail)
{
    // Stands for codes without a row.
    std::string text = "Event";
    for (const EventRow* r = event_rows; r->text; ++r) {
        if (r->code == code) {
            text = r->text;
            break;
        }
    }
    if (!detail.empty())
        text += "; " + detail;
    // The text goes between double quotes and must stay printable.
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"')
            c = '\'';
        else if (u < 0x20 || u >= 0x7F)
            c = '?';
    }
    return text.substr(0, 160);
}

std::string format_event(const Event& e) { return std::to_string(e.code) + ",\"" + e.text + "\""; }

void EventQueue::push(Event e)
{
    if (events_.size() >= CAPACITY) {
        // The newest entry is overwritten and the arriving event dropped, so the oldest survive.
        // While 350 stays last in a full queue, further events are dropped without another 350.
        Event& last = events_.back();
        if (last.code != 350)
            last = Event{350, event_text(350), esr_bit(350)};
        return;
    }
    events_.push_back(std::move(e));
}

// Even when it returns false, *out holds a complete event with code 0 that can be formatted as a
// reply.
bool EventQueue::pop(Event* out)
{
    if (events_.empty()) {
        *out = Event{0, event_text(0), 0};
        return false;
    }
    *out = std::move(events_.front());
    events_.pop_front();
    return true;
}

std::uint8_t EventQueue::bits() const
{
    // Recomputed from the events still queued: a bit stays set until the last event carrying it is
    // popped, and an empty queue gives 0.
    std::uint8_t b = 0;
    for (const Event& e : events_)
        b |= e.esr;
    return b;
}

}  // namespace vrx::sim::vrx20
