// In place of src/ui/barcode.cpp: a reader that scans what a test says.
#include "doubles.h"
#include "platform/error.h"
#include "ui/barcode.h"

namespace vrx {

int ReadBarCode(std::string* text)
{
    note("ReadBarCode");
    if (doubles().read_bar_code)
        return doubles().read_bar_code(text);
    return record_error("BAR-CODE READER DOUBLE-> NO CARD");
}

}  // namespace vrx
