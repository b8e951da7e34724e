// The functions this build answers with "Unexpected call to stubbed out
// function %s()": the instrument drivers and families the application does
// not use, the bar-code reader, the RS-232 and VXI DUT links and the report
// formatters. Each takes whatever arguments its callers pass and ignores them.
#pragma once

#include <array>
#include <string_view>

namespace vrx {

constexpr int STUBBED_FUNCTION_COUNT = 97;
extern const std::array<std::string_view, STUBBED_FUNCTION_COUNT> stubbed_functions;

bool is_stubbed_function(std::string_view name);
// The message a stubbed function shows.
std::string stub_message(std::string_view name);

namespace stubs {
int ra72(...);
int Cal(...);
int fl5100b(...);
int fl5200a(...);
int fl5700a(...);
int dw4800_dc(...);
int dw4800(...);
int Sa(...);
int hp3585a(...);
int rm74(...);
int rm71(...);
int rm73(...);
int hp3456a(...);
int hp3457a(...);
int rp71(...);
int rp72(...);
int ps_man(...);
int scalcf1(...);
int hp8642a(...);
int hp8656a(...);
int rs71(...);
int rs31(...);
int rs41(...);
int wt6722a20(...);
int wt6747a20(...);
int wt6759b10(...);
int wt6769b2u(...);
int wt6645b40(...);
int hp3325a(...);
int hp8116a(...);
int rf72(...);
int Pm(...);
int ma6960(...);
int hu47770h(...);
int hp436a(...);
int hp437b(...);
int rt_rd1200(...);
int rd1200(...);
int rt_tsi8150(...);
int rt_rd1264(...);
int rt_hp3478a(...);
int rt_hp3488a(...);
int Sw(...);
int Sm(...);
int swap_rx73(...);
int swap_relay(...);
int Osc(...);
int ro74(...);
int fltosi(...);
int rx73(...);
int Relay(...);
int battery(...);
int sysChks(...);
int ReadBarCode(...);
int closeRS232(...);
int initRS232(...);
int openRS232(...);
int pollRS232(...);
int getStatRS232(...);
int readRS232(...);
int writeRS232(...);
int write_one_RS232(...);
int writeBinRS232(...);
int open_instRS232(...);
int openDUTVXI(...);
int pollVXI(...);
int readVXI(...);
int writeVXI(...);
int IOerror(...);
int wscmdVXI(...);
int VXItrig(...);
int closeVXI(...);
int initVXI(...);
int openVXI(...);
int v_poll(...);
int v_input(...);
int v_inputf(...);
int v_print(...);
int v_printf(...);
int v_printnot(...);
int resman(...);
int unt_unl_instVXI(...);
int Vtrig(...);
int open_instVXI(...);
int formatdate(...);
int genRepStr(...);
int parseline(...);
int formatsec(...);
int formatseqftr(...);
int formatseqhdr(...);
int formatstep(...);
int formattestftr(...);
int formattesthdr(...);
int printlastseq(...);
int filetoscreen(...);
int printit(...);
int findlastseq(...);
}  // namespace stubs

}  // namespace vrx
