// The procedures' whole view of the DUT: send, read, wait for an event, say
// which events are expected and which are to be ignored. The link opens on
// first use and stays open until the program ends or a new DUT is set up.
#pragma once

#include <string>

namespace vrx {

// A command to the DUT; the characters sent, or -1.
[[nodiscard]] int DutWrite(const char* command);
// One reply of the DUT (a terminated read of up to 32000 characters); its
// length, or -1.
[[nodiscard]] int DutRead(std::string* reply);
// A query: the command, then its reply. The reply's length, or -1.
[[nodiscard]] int dut_query(const char* command, std::string* reply);
// Opens the link if needed and initialises the DUT. 0 or -1.
[[nodiscard]] int dut_init();
// Forgets announced service requests; drains pending ones when the link is open.
void dutSrqRST();
// A new DUT was set up: the next access opens the link again.
void dut_link_reset();

// The application's split of an "EVENT?" reply code,"text": the message
// starts at the first double quote; when a comma also follows, the code is
// the decimal number before the first comma, else 0.
void event_text_hook(const char* reply, int* code, const char** message);

}  // namespace vrx
