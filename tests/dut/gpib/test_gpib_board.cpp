// The GPIBn setting and the register layouts it gives.
#include <gtest/gtest.h>

#include <string>

#include "dut/gpib/gpib_board.h"

namespace vrx {
namespace {

TEST(GpibSetting, UnsetGivesPciiaAt0x2E1WithDma1)
{
    GpibBoardConfig cfg;
    std::string why;
    ASSERT_TRUE(parse_gpib_setting(nullptr, &cfg, &why));
    EXPECT_EQ(cfg.type, "PC2A");
    EXPECT_EQ(cfg.dma, 1);
    EXPECT_EQ(cfg.irq, 7);
    const RegisterPorts expected = {0x2E1, 0x6E1, 0xAE1, 0xEE1, 0x12E1, 0x16E1, 0x1AE1, 0x1EE1};
    EXPECT_EQ(board_register_ports(cfg), expected);
}

TEST(GpibSetting, InstallerValueGivesPciiAt0x2B8)
{
    GpibBoardConfig cfg;
    std::string why;
    ASSERT_TRUE(parse_gpib_setting("PC2 1 5 87", &cfg, &why)) << why;
    EXPECT_EQ(cfg.dma, 1);
    EXPECT_EQ(cfg.irq, 5);
    const RegisterPorts expected = {0x2B8, 0x2B9, 0x2BA, 0x2BB, 0x2BC, 0x2BD, 0x2BE, 0x2BF};
    EXPECT_EQ(board_register_ports(cfg), expected);
}

TEST(GpibSetting, ValuesAcceptedOrRefused)
{
    struct Case {
        const char* value;
        bool accepted;
        const char* type;
        int dma;
        unsigned port0;
    };
    const std::string very_long = "PC2 1 5 87" + std::string(400, ' ') + "9";
    const Case cases[] = {
        {"PC2\n1\n5\n87", true, "PC2", 1, 0x2B8},      // newlines separate fields too
        {"  PC2A   2  ", true, "PC2A", 2, 0x2E1},       // missing fields keep defaults
        {"PC2A 0 7 1", true, "PC2A", 0, 0x22E1},        // switch 1 of the PCIIA
        {"PC2 3 5 87 extra", true, "PC2", 3, 0x2B8},    // a fifth field is ignored
        {"", true, "PC2A", 1, 0x2E1},                   // empty: the defaults
        {very_long.c_str(), true, "PC2", 1, 0x2B8},     // only 255 characters are read
        {"PC2AX 1 5 0", false, "", 0, 0},               // type longer than four
        {"PC2 4 5 87", false, "", 0, 0},                // DMA outside 0-3
        {"PC2 -1 5 87", false, "", 0, 0},
        {"PC2 one 5 87", false, "", 0, 0},
        {"PC2 1 99 87", false, "", 0, 0},               // no such IRQ
        {"PC2 1 5", false, "", 0, 0},                   // switch 0: on the DMA controller's ports
        {"PC2 1 5 17", false, "", 0, 0},                // 0x88: the page registers
        {"PC2 1 5 8192", false, "", 0, 0},              // past the port space
        {"PC2A 1 7 8", false, "", 0, 0},
        {"PC2 1 5 87x", false, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        GpibBoardConfig cfg;
        std::string why;
        const bool ok = parse_gpib_setting(c.value, &cfg, &why);
        ASSERT_EQ(ok, c.accepted) << why;
        if (ok) {
            EXPECT_EQ(cfg.type, c.type);
            EXPECT_EQ(cfg.dma, c.dma);
            EXPECT_EQ(board_register_ports(cfg)[0], c.port0);
        } else {
            EXPECT_FALSE(why.empty());
        }
    }
}

}  // namespace
}  // namespace vrx
