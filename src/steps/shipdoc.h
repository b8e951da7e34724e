// The sequence-start checks, the end-of-sequence utility with the OK-to-ship
// document ("\vorevud\rpt\oktoship", also the marker the line reads) and the
// report of the last sequence.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vrx {

constexpr const char* SHIP_DOC_PATH = "\\vorevud\\rpt\\oktoship";

// Sequence start: the start date, the old ship document deleted, the
// operator's notice when this run cannot ship. 0 or -1.
[[nodiscard]] int seq_start_check();
// Sequence end: the shipping criteria, the ship document or the warning,
// the report generator. 0 or -1.
[[nodiscard]] int seqendutil(std::int16_t end_code);
// Writes and prints the ship document. 0 or -1.
[[nodiscard]] int genShipDoc();
// Copies a file to the printer. 0 or -1.
[[nodiscard]] int printfile(const char* path, const char* printer);

// 7 characters: one of "BbJjHhCc", a letter or digit, five digits.
int is_production_serial();
bool production_serial(const std::string& serial);
int ship_criteria_met(std::int16_t end_code);
int is_cal_mode();

// The firmware check of the DUT preparation: 1 shipping revision, 2 pilot
// run, 0 not known (no ship document). Set when the DUT is set up.
void set_ship_revision(std::int16_t result);

// The report modes of the last sequence.
enum class ReportMode { none, print_all, print_fail, view_all, view_fail };
// The report VEXAREPORT asks for (the selection menus included). 0 or -1.
[[nodiscard]] int report_generator(std::FILE* file, long offset, std::int16_t end_code);
// Whether the open data log holds a sequence of this run: *found 1 and the
// file at its start, *offset its offset. 0 or -1.
[[nodiscard]] int findlastseq(std::FILE* file, int* found, long* offset);
// Prints or shows the steps (all, or the failed ones) of the sequence that
// starts at `offset`. 0 or -1.
[[nodiscard]] int printlastseq(std::FILE* file, ReportMode mode, long offset, std::int16_t end_code);

}  // namespace vrx
