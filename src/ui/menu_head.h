// The header's eight labelled status fields.
#pragma once

#include <string>
#include <string_view>

namespace vrx {

enum HeaderField : int {
    HDR_USER = 0,
    HDR_DUT = 1,
    HDR_SEQUENCE = 2,
    HDR_LOOPING = 3,
    HDR_STATION = 4,
    HDR_SERIAL = 5,
    HDR_TEST_LIST = 6,
    HDR_TEST_NAME = 7,
};

// Label and value at column 0 of the field's row; fields outside 0..7 are
// ignored.
void header_set(int field, const char* text);
// Clears the field's whole row, label included.
void header_clear(int field);

// The text a field shows for a value: 25 characters or more become the
// first 20 and " ...".
std::string header_value(std::string_view text);
// The field's label ("USER NAME: " ...), or "" outside 0..7.
const char* header_label(int field);

}  // namespace vrx
