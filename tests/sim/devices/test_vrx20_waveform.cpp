// How a record goes out for ":CURVE?": the block header, the points
// DATA:START..STOP cut to the record, each encoding and width.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/devices/vrx20_waveform.h"

namespace vrx::sim::vrx20 {
namespace {

TEST(Vrx20Waveform, EncodingsWidthsAndTheRecordsEnd)
{
    // 1-byte codes -2, -1, 0, 1, ...: 2-byte codes 256 times as much, plus 0x12.
    std::vector<std::int16_t> record(1000);
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<std::int16_t>((static_cast<int>(i) - 2) * 256 + 0x12);
    struct Case {
        const char* what;
        long start, stop;
        int width;
        const char* encoding;
        std::string block;
    };
    const Case cases[] = {
        {"1 byte, signed", 1, 4, 1, "RIBINARY", std::string("#14\xFE\xFF\x00\x01", 7)},
        {"2 bytes, least significant first", 1, 2, 2, "SRIBINARY", std::string("#14\x12\xFE\x12\xFF", 7)},
        {"2 bytes, most significant first", 1, 2, 2, "RIBINARY", std::string("#14\xFE\x12\xFF\x12", 7)},
        {"1 byte, offset to unsigned", 1, 4, 1, "RPBINARY", std::string("#14\x7E\x7F\x80\x81", 7)},
        {"2 bytes, unsigned, least first", 3, 3, 2, "SRPBINARY", std::string("#12\x12\x80", 5)},
        {"ascii, 1 byte", 1, 4, 1, "ASCII", "-2,-1,0,1"},
        {"ascii, 2 bytes", 3, 4, 2, "ASCII", "18,274"},
        {"cut at the record's end", 999, 5000, 1, "RIBINARY", std::string("#12\xE4\xE5", 5)},
        {"a stop before the start gives the start", 10, 3, 1, "RIBINARY", std::string("#11\x07", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CurveFormat f;
        f.start = c.start;
        f.stop = c.stop;
        f.width = c.width;
        f.encoding = c.encoding;
        EXPECT_EQ(curve_data(record, f), c.block);
    }
    // The digit after '#' counts the digits of the length.
    CurveFormat f;
    f.start = 1;
    f.stop = 1000;
    f.width = 2;
    EXPECT_EQ(curve_data(record, f).substr(0, 6), "#42000");
    EXPECT_EQ(curve_data({}, f), "");
}

}  // namespace
}  // namespace vrx::sim::vrx20
