// A small test procedure for the bench station, written as every procedure
// of the station is: it reads its sections from the control file, walks
// their steps per channel with beginstep and endstep, and ends with endTest.
// The values it "measures" come from VRXBENCH_VALUES
// ("test:step=value,..."; the number as the control file writes it), every
// other step measures the middle of its limits.
#pragma once

namespace vrx {

int bench_stepping_test(const char* function_name);

}  // namespace vrx
