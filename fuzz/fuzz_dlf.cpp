// vrxlog's reader: any bytes are checked, summarised and exported without a
// crash, however broken the data log.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "datalog/dlf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const vrx::DlfLog log = vrx::read_dlf(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const vrx::DlfSequence& s : log.sequences)
        (void)vrx::dlf_summary(s);
    (void)vrx::dlf_csv(log, "fuzz.DLF");
    bool first = true;
    (void)vrx::dlf_json_records(log, "fuzz.DLF", &first);
    (void)log.first_error();
    return 0;
}
