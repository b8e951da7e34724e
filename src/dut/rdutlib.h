// The DUT measurement library: immediate, single-sequence and averaged
// measurements, waveform records, crossings, NV constants, the DUT clock.
// Every routine is a fixed sequence of DUT commands through the DUT I/O
// layer and returns 0, or -1 after record_error; the DUT I/O failures pass
// through unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vrx {

constexpr int FLUSH_SRQS_MAX = 50;
// The acquisition that completes a single sequence answers with this event.
constexpr int ACQ_COMPLETE_EVENT = 402;
// Hysteresis of the crossing search, in counts: width 1 and width 2.
constexpr double CROSS_HYSTERESIS_1 = 50.0;
constexpr double CROSS_HYSTERESIS_2 = 6400.0;
// A block header starts within the first 20 bytes of a ":CURVE?" reply, and
// its data within 20 bytes of the reply's start.
constexpr std::size_t CURVE_HEADER_MAX = 20;

// Waits out pending SRQs: up to 50 waits of 1 s each, the first that sees
// none ends it with 0; after 50 SRQs "TESTERROR-> (flushSrqs): GPIB COMM
// FAILURE". -1 also when a wait fails.
[[nodiscard]] int flushSrqs();
// Takes the events still pending, with waits of no time until one sees
// none; a DUT that keeps raising them is stopped as flushSrqs stops it. 0
// or -1.
[[nodiscard]] int drain_events();

// ---- measurements ------------------------------------------------------------------

// ":MEASUREMENT:METHOD" (HISTOGRAM with the flag, else MINMAX), SOURCE1,
// TYPE, "*WAI" and the value. An empty reply: "readDutImmed(): NOTHING
// RETURNED FROM DUT"; one that is no number says so too.
[[nodiscard]] int readDutImmed(const char* type, double* value, const char* source, int histogram);
// The same around one single-sequence acquisition of at most `timeout_s`.
[[nodiscard]] int readDutSeq(const char* type, double* value, const char* source, int histogram,
                             int timeout_s);
// One single-sequence acquisition: the step's FORCE_CONTROL, when it has
// one, forces that many triggers instead. A timeout is tried once more after
// the acquisition is stopped; the second gives "TESTERROR-> readDutAcq:
// EXPECTED EVENT 402, RECEIVED -1", another event "readDutAcq(): EXPECTED
// EVENT 402, RECEIVED %d".
[[nodiscard]] int readDutAcq(int timeout_s);
// A query whose reply is a number / a text (its line end taken off).
[[nodiscard]] int readDutNum(const char* query, double* value);
[[nodiscard]] int readDutStr(const char* query, std::string* text);

// The points between DATA:START and DATA:STOP of the data source, `width`
// 1 (signed bytes) or 2 (signed 16-bit, least significant byte first).
// *points holds exactly that many. A reply whose block header is not where
// it must be, or whose data fall short of the points: "readDutWfm(): READ
// CURVE? DATA ERROR".
[[nodiscard]] int readDutWfm(std::vector<std::int16_t>* points, int width);
// Point `index` (0-based) of the source's record.
[[nodiscard]] int readDutPoint(const char* source, int index, int width, std::int16_t* value);
// The time from the trigger of the first crossing of `level` (counts) with
// `slope` 1 rising (else falling), in points first..last of a record of
// `length`, on the "MAIN" or the delayed time base.
[[nodiscard]] int readDutCross(const char* source, int length, int first, int last, double level, int slope,
                               int width, const char* timebase, double* time);
// Counts of `channel` ("CH1") to volts: width selector 1 for 1-byte data.
[[nodiscard]] int curveToVolts(const char* channel, int width, double* value);
// Polls ":BUSY?" every `delay_ms` until it is not 1; with max > 0 at most
// max polls, then "TESTERROR-> (busyWait): STUCK IN 'WAIT FOR NOT BUSY' LOOP".
[[nodiscard]] int busyWait(int max, int delay_ms);
// Acquisitions per second over `interval_ms` (under 100 ms: 0).
[[nodiscard]] int acqRate(int interval_ms, double* rate);

// ---- NV constants -------------------------------------------------------------------

// An offset below 0 means none. The queries take the last comma-separated
// field of the reply: 16-bit for WORD and LONG constants.
[[nodiscard]] int setWordConst(long address, int offset, std::int16_t value);
[[nodiscard]] int setLongConst(long address, int offset, std::int16_t value);
[[nodiscard]] int setFloatConst(long address, int offset, double value);
[[nodiscard]] int getWordConst(long address, int offset, std::int16_t* value);
[[nodiscard]] int getLongConst(long address, int offset, std::int16_t* value);
[[nodiscard]] int getFloatConst(long address, int offset, double* value);
// "setdac %d, %d".
[[nodiscard]] int setDac(std::int16_t dac, std::int16_t value);

// Sets the DUT's date and time from the PC's local time. 0 or -1.
[[nodiscard]] int setDutDateTime();

// ---- the rules, as plain functions ----------------------------------------------------

// A DUT reply read as a number: blanks and the line end around one decimal
// floating-point number, nothing else.
bool reply_number(std::string_view reply, double* value);
// The points of a ":CURVE?" reply: false when the block header is not
// within its first bytes or the data fall short of `count` points.
bool decode_curve(std::string_view reply, int count, int width, std::vector<std::int16_t>* points);
// The index of the first crossing in `points`, or -1.
int crossing_index(const std::vector<std::int16_t>& points, double level, int slope, double hysteresis);

}  // namespace vrx
