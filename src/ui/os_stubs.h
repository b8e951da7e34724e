// The functions this build answers with "Unexpected call to stubbed out
// function %s()": the instrument drivers and families the application does
// not use, the bar-code reader, the RS-232 and VXI DUT links and the report
// formatters (findlastseq and printlastseq, which the shipping check needs,
// have modules of their own). They are one table of names; a caller that reaches one calls
// stub_call with its name, whatever arguments it would have passed.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vrx {

inline constexpr std::array<std::string_view, 97> stubbed_functions = {
    "ra72", "Cal", "fl5100b", "fl5200a", "fl5700a", "dw4800_dc", "dw4800", "Sa", "hp3585a",
    "rm74", "rm71", "rm73", "hp3456a", "hp3457a", "rp71", "rp72", "ps_man", "scalcf1",
    "hp8642a", "hp8656a", "rs71", "rs31", "rs41", "wt6722a20", "wt6747a20", "wt6759b10",
    "wt6769b2u", "wt6645b40", "hp3325a", "hp8116a", "rf72", "Pm", "ma6960", "hu47770h",
    "hp436a", "hp437b", "rt_rd1200", "rd1200", "rt_tsi8150", "tsi8150", "rt_rd1264", "rd1264", "rt_hp3478a",
    "rt_hp3488a", "Sw", "Sm", "swap_rx73", "swap_relay", "Osc", "ro74", "fltosi", "rx73",
    "Relay", "battery", "sysChks", "ReadBarCode", "closeRS232", "initRS232", "openRS232",
    "pollRS232", "getStatRS232", "readRS232", "writeRS232", "write_one_RS232", "writeBinRS232",
    "open_instRS232", "openDUTVXI", "pollVXI", "readVXI", "writeVXI", "IOerror", "wscmdVXI",
    "VXItrig", "closeVXI", "initVXI", "openVXI", "v_poll", "v_input", "v_inputf", "v_print",
    "v_printf", "v_printnot", "resman", "unt_unl_instVXI", "Vtrig", "open_instVXI",
    "formatdate", "genRepStr", "parseline", "formatsec", "formatseqftr", "formatseqhdr",
    "formatstep", "formattestftr", "formattesthdr", "filetoscreen", "printit",
};

bool is_stubbed_function(std::string_view name);
// The message a stubbed function shows.
std::string stub_message(std::string_view name);
// The body of every stubbed-out function: shows its message as a notice
// that waits for the RETURN key, keeps it as the current error and returns -1.
int stub_call(std::string_view function_name);

}  // namespace vrx
