// The procedures' whole view of the DUT: send, read, wait for an event, say
// which events are expected and which are to be ignored, and keep
// unexpected service requests from passing unnoticed. The link opens on
// first use and stays open until the program ends or a new DUT is set up.
// Every routine returns -1 after record_error, unless said otherwise.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vrx {

// Event codes the station relies on.
constexpr int EVENT_POWER_ON = 401;
constexpr int EVENT_OPERATION_COMPLETE = 402;

// A command to the DUT, after draining spurious SRQs; the characters sent.
[[nodiscard]] int DutWrite(const char* command);
// The same without draining.
[[nodiscard]] int DutRWrite(const char* command);
// Drains, then sends exactly these bytes.
[[nodiscard]] int DutWriteN(std::string_view data);
// Sends the bytes through the interface's single-write path, no draining.
[[nodiscard]] int DutOneChar(std::string_view data);
// One reply of the DUT (ended by END, at most 32000 bytes, its line feed
// kept), then drains; its length.
[[nodiscard]] int DutRead(std::string* reply);
// Exactly `count` bytes (a block of raw bytes), then drains; the bytes read.
[[nodiscard]] int DutNRead(std::string* data, int count);
// One reply read inside the critical section, no draining.
[[nodiscard]] int DutRRead(std::string* reply);
// A query: the command, then its reply. The reply's length.
[[nodiscard]] int dut_query(const char* command, std::string* reply);

// Waits up to `timeout_s` seconds for the next SRQ that is not ignored: its
// status (> 0) with *event its code; 0 on timeout with *event -1. `event`
// may be null.
[[nodiscard]] int DutWait(int* event, int timeout_s);
// SRQs are expected: the first of nested calls drains pending ones.
[[nodiscard]] int DutSrqOK();
// Ends an announcement; at nesting 0 the expectation ends and pending SRQs
// are drained (also for an unmatched call). Always 0.
int DutSrqNOK();
// Forgets every announcement; drains when the link is open.
void dutSrqRST();
// Replaces the ignore list with the codes before the first negative one
// (none: nothing is ignored), then drains. The first use opens the link
// through dut_init.
[[nodiscard]] int DutIgnore(std::span<const int> codes);
// "EVENT?" (or the query set below) and its split: the code, the message
// without its quotes in *text (when given). -1 after the failure text.
[[nodiscard]] int d_event(std::string* text);
// d_event's work, for the poll, where a code of -1 is a DUT's answer: false
// after the failure text and message.
[[nodiscard]] bool read_event(int* code, std::string* text);
// The event query the DUT answers ("EVENT?" until the DUT preparation
// chooses "EVMSG?").
void dut_set_event_query(const char* query);
// Drains and reports spurious SRQs: one notice each, at most a few in a
// row; a request that keeps coming is reported once and drained silently
// until it stops.
void d_clear();
// Opens the link if needed and initialises the DUT; no SRQ is left pending.
[[nodiscard]] int dut_init();
// A new DUT was set up: the next access opens the link again.
void dut_link_reset();
// Opens the link, then refuses: this build has no VXI DUT.
[[nodiscard]] int getVXIdevinfo();

// The application's split of an "EVENT?" reply code,"text": the message
// starts at the first double quote; when a comma also follows, the code is
// the decimal number before the first comma, else 0. Without a quote the
// whole reply is the message. An empty reply, or one holding control
// characters (a garbled one), cannot be split: -1.
[[nodiscard]] int event_text_hook(std::string_view reply, int* code, std::string_view* message);

}  // namespace vrx
