// The immediate measurements of the simulated VRX20, made on a record as the
// instrument makes them:
// - levels from the samples: MAXIMUM and MINIMUM are the extremes; HIGH and
//   LOW are the extremes with the MINMAX method and the most common level
//   of the upper and lower half with HISTOGRAM; AMPLITUDE is HIGH - LOW;
// - MEAN, RMS and AREA over the record, CMEAN, CRMS and CAREA over its
//   first cycle;
// - times from crossings of the middle level (half way from LOW to HIGH,
//   with 10 % of the amplitude as hysteresis), interpolated between points:
//   PERIOD and FREQUENCY from the mean of the whole cycles in the record,
//   PWIDTH, NWIDTH, PDUTY, NDUTY, BURST; RISE and FALL between the 10 % and
//   90 % levels of the first edge; DELAY and PHASE from the first rising
//   crossing of source 1 to the next rising crossing of source 2.
// A value the record cannot give is nothing (9.9E37 on the bus): a level on
// a clipped side (a point at the converter's rail), a mean or shape of a
// clipped record, a time without the crossings it needs or, for PERIOD and
// FREQUENCY, without a steady period (cycles that differ by more than 10 %).
#pragma once

#include <optional>
#include <string_view>

#include "sim/devices/vrx20_frontend.h"

namespace vrx::sim::vrx20 {

std::optional<double> measure(const Record& r, std::string_view type, bool histogram, const Record* second = nullptr);

}  // namespace vrx::sim::vrx20
