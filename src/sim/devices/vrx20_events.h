// The event side of the simulated VRX20's status model: the event codes with
// their texts and the ESR bit each sets, and the event queue that "EVENT?"
// and "EVMSG?" read, one event per query.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace vrx::sim::vrx20 {

struct Event {
    int code = 0;
    std::string text;      // the message, without quotes
    std::uint8_t esr = 0;  // the ESR bit the event set
};

// The ESR bit an event code reports through: 1xx CME, 2xx and 5xx EXE, 3xx
// DDE, 401 PON, 402 OPC, other 4xx QYE; 0 for a code outside them.
std::uint8_t esr_bit(int code);
// "Operation complete" for 402, with "; detail" added when one is given.
std::string event_text(int code, const std::string& detail = "");
// The reply to "EVENT?": code,"text". An empty queue gives
// 0,"No events to report - queue empty".
std::string format_event(const Event& e);

class EventQueue {
public:
    static constexpr std::size_t CAPACITY = 32;

    // Queues an event; a full queue keeps its events and turns the last
    // place into 350 "Queue overflow".
    void push(Event e);
    // The oldest event; false (and *out the empty-queue event) when none.
    bool pop(Event* out);
    void clear() { events_.clear(); }
    std::size_t size() const { return events_.size(); }
    bool empty() const { return events_.empty(); }
    // The ESR bits of the events still queued.
    std::uint8_t bits() const;
    const std::deque<Event>& events() const { return events_; }

private:
    std::deque<Event> events_;
};

}  // namespace vrx::sim::vrx20
