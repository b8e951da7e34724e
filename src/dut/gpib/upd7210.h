// The NEC uPD7210 GPIB controller and the PC's 8237 DMA controller as the
// board driver sees them: register numbers, bits and auxiliary commands with
// their datasheet names. The emulated board decodes the same names, so both
// sides agree by construction.
#pragma once

#include <cstdint>

namespace vrx::upd7210 {

// Register numbers: the same number is one register for reads and another
// for writes.
enum ReadReg : int { DIR = 0, ISR1 = 1, ISR2 = 2, SPSR = 3, ADSR = 4, CPTR = 5, ADR0 = 6, ADR1 = 7 };
enum WriteReg : int { CDOR = 0, IMR1 = 1, IMR2 = 2, SPMR = 3, ADMR = 4, AUXMR = 5, ADR = 6, EOSR = 7 };
constexpr int REGISTER_COUNT = 8;

// ISR1: interrupt status 1 (cleared by reading it).
constexpr std::uint8_t ISR1_DI = 0x01;   // data in: a byte waits in DIR
constexpr std::uint8_t ISR1_DO = 0x02;   // data out: CDOR may take the next byte
constexpr std::uint8_t ISR1_ERR = 0x04;  // a byte was offered with no acceptor on the bus
constexpr std::uint8_t ISR1_DEC = 0x08;  // device clear received
constexpr std::uint8_t ISR1_END = 0x10;  // the byte in DIR came with EOI (or matched EOS)
constexpr std::uint8_t ISR1_DET = 0x20;  // device trigger received
constexpr std::uint8_t ISR1_APT = 0x40;  // address pass through
constexpr std::uint8_t ISR1_CPT = 0x80;  // command pass through

// ISR2: interrupt status 2 (latched bits cleared by reading it).
constexpr std::uint8_t ISR2_ADSC = 0x01;
constexpr std::uint8_t ISR2_REMC = 0x02;
constexpr std::uint8_t ISR2_LOKC = 0x04;
constexpr std::uint8_t ISR2_CO = 0x08;    // command out: CDOR may take the next command byte
constexpr std::uint8_t ISR2_REM = 0x10;
constexpr std::uint8_t ISR2_LOK = 0x20;
constexpr std::uint8_t ISR2_SRQI = 0x40;  // SRQ went true while we are controller in charge
constexpr std::uint8_t ISR2_INT = 0x80;

// IMR2 bits used: DMA requests.
constexpr std::uint8_t IMR2_DMAI = 0x10;  // DMA in: request on DI
constexpr std::uint8_t IMR2_DMAO = 0x20;  // DMA out: request on DO

// SPMR / SPSR.
constexpr std::uint8_t SPMR_RSV = 0x40;  // request service

// ADSR: address status.
constexpr std::uint8_t ADSR_MJMN = 0x01;
constexpr std::uint8_t ADSR_TA = 0x02;
constexpr std::uint8_t ADSR_LA = 0x04;
constexpr std::uint8_t ADSR_TPAS = 0x08;
constexpr std::uint8_t ADSR_LPAS = 0x10;
constexpr std::uint8_t ADSR_SPMS = 0x20;
constexpr std::uint8_t ADSR_NATN = 0x40;
constexpr std::uint8_t ADSR_CIC = 0x80;
// What a reset chip reads: ATN false, not controller, not addressed.
constexpr std::uint8_t ADSR_AFTER_RESET = ADSR_NATN;

// ADMR: address mode.
constexpr std::uint8_t ADMR_ADM0 = 0x01;  // mode 1: primary addressing by ADR0/ADR1
constexpr std::uint8_t ADMR_ADM1 = 0x02;
constexpr std::uint8_t ADMR_TRM0 = 0x10;
constexpr std::uint8_t ADMR_TRM1 = 0x20;
constexpr std::uint8_t ADMR_MODE1_TRM = ADMR_ADM0 | ADMR_TRM1 | ADMR_TRM0;  // 0x31

// ADR: address register write (ARS selects ADR1, DT/DL disable talk/listen).
constexpr std::uint8_t ADR_ARS = 0x80;
constexpr std::uint8_t ADR_DT = 0x40;
constexpr std::uint8_t ADR_DL = 0x20;
constexpr std::uint8_t ADR_ADDRESS_MASK = 0x1F;

// AUXMR auxiliary commands.
constexpr std::uint8_t AUX_PON = 0x00;    // immediate execute power-on
constexpr std::uint8_t AUX_CRST = 0x02;   // chip reset
constexpr std::uint8_t AUX_RHDF = 0x03;   // release RFD holdoff
constexpr std::uint8_t AUX_SEOI = 0x06;   // send EOI with the next byte
constexpr std::uint8_t AUX_GTS = 0x10;    // go to standby: ATN released
constexpr std::uint8_t AUX_TCA = 0x11;    // take control asynchronously: ATN asserted
constexpr std::uint8_t AUX_TCS = 0x12;    // take control synchronously
constexpr std::uint8_t AUX_CIFC = 0x16;   // clear IFC
constexpr std::uint8_t AUX_CREN = 0x17;   // clear REN
constexpr std::uint8_t AUX_SIFC = 0x1E;   // set IFC
constexpr std::uint8_t AUX_SREN = 0x1F;   // set REN
constexpr std::uint8_t AUX_ICR = 0x20;    // | n: internal clock ratio
constexpr std::uint8_t AUX_ICR_8MHZ = AUX_ICR | 0x08;
constexpr std::uint8_t AUX_PPR = 0x60;    // | n: parallel poll register
constexpr std::uint8_t AUX_PPR_U = 0x10;  // PPR: unconfigured
constexpr std::uint8_t AUX_PPR_UNCONFIGURED = AUX_PPR | AUX_PPR_U;  // 0x70
constexpr std::uint8_t AUX_AUXRA = 0x80;  // | n: auxiliary register A
constexpr std::uint8_t AUX_AUXRB = 0xA0;
constexpr std::uint8_t AUX_AUXRE = 0xC0;
constexpr std::uint8_t AUX_REG_MASK = 0xE0;

// AUXRA bits.
constexpr std::uint8_t AUXRA_HLDA = 0x01;  // hold off the handshake after every byte
constexpr std::uint8_t AUXRA_HLDE = 0x02;  // hold off after the byte carrying END
constexpr std::uint8_t AUXRA_HANDSHAKE_MASK = 0x03;
constexpr std::uint8_t AUXRA_REOS = 0x04;  // END on the EOS byte when receiving
constexpr std::uint8_t AUXRA_XEOS = 0x08;  // EOI with the EOS byte when sending
constexpr std::uint8_t AUXRA_BIN = 0x10;   // EOS compared on 8 bits

constexpr std::uint8_t AUX_HOLDOFF_ALL = AUX_AUXRA | AUXRA_HLDA;                   // 0x81
constexpr std::uint8_t AUX_HOLDOFF_END = AUX_AUXRA | AUXRA_HLDE;                   // 0x82
constexpr std::uint8_t AUX_HOLDOFF_END_EOS = AUX_AUXRA | AUXRA_HLDE | AUXRA_REOS;  // 0x86

}  // namespace vrx::upd7210

namespace vrx::i8237 {

// The PC's first DMA controller (8-bit channels 0-3).
constexpr std::uint16_t STATUS = 0x08;       // read: TC bits 0-3 (cleared by the read), requests 4-7
constexpr std::uint16_t COMMAND = 0x08;      // write
constexpr std::uint16_t REQUEST = 0x09;
constexpr std::uint16_t SINGLE_MASK = 0x0A;  // bits 0-1 channel, bit 2 set mask
constexpr std::uint16_t MODE = 0x0B;
constexpr std::uint16_t CLEAR_FLIP_FLOP = 0x0C;
constexpr std::uint16_t MASTER_CLEAR = 0x0D;
constexpr std::uint16_t CLEAR_MASKS = 0x0E;
constexpr std::uint16_t WRITE_MASKS = 0x0F;

constexpr std::uint8_t MASK_SET = 0x04;
constexpr std::uint8_t MODE_SINGLE = 0x40;
constexpr std::uint8_t MODE_WRITE = 0x04;  // device to memory
constexpr std::uint8_t MODE_READ = 0x08;   // memory to device
constexpr std::uint8_t MODE_AUTOINIT = 0x10;
constexpr std::uint8_t MODE_DECREMENT = 0x20;
constexpr std::uint8_t MODE_TRANSFER_MASK = 0x0C;
constexpr std::uint8_t MODE_CHANNEL_MASK = 0x03;

constexpr std::uint16_t address_port(int channel) { return static_cast<std::uint16_t>(channel * 2); }
constexpr std::uint16_t count_port(int channel) { return static_cast<std::uint16_t>(channel * 2 + 1); }
// Page registers hold address bits 16-23 (channels 0..3).
constexpr std::uint16_t page_port(int channel)
{
    constexpr std::uint16_t pages[4] = {0x87, 0x83, 0x81, 0x82};
    return pages[channel & 3];
}
constexpr std::uint8_t tc_bit(int channel) { return static_cast<std::uint8_t>(1u << channel); }

static_assert(page_port(1) == 0x83 && page_port(2) == 0x81 && page_port(3) == 0x82);
static_assert(address_port(3) == 6 && count_port(3) == 7);

}  // namespace vrx::i8237

namespace vrx::ieee488 {

// Multiline interface messages (sent with ATN).
constexpr std::uint8_t GTL = 0x01;
constexpr std::uint8_t SDC = 0x04;
constexpr std::uint8_t PPC = 0x05;
constexpr std::uint8_t GET = 0x08;
constexpr std::uint8_t TCT = 0x09;
constexpr std::uint8_t LLO = 0x11;
constexpr std::uint8_t DCL = 0x14;
constexpr std::uint8_t PPU = 0x15;
constexpr std::uint8_t SPE = 0x18;
constexpr std::uint8_t SPD = 0x19;
constexpr std::uint8_t LAD_BASE = 0x20;  // listen address group 0x20-0x3E
constexpr std::uint8_t UNL = 0x3F;
constexpr std::uint8_t TAD_BASE = 0x40;  // talk address group 0x40-0x5E
constexpr std::uint8_t UNT = 0x5F;
constexpr std::uint8_t SAD_BASE = 0x60;  // secondary command group 0x60-0x7E
constexpr std::uint8_t SAD_LAST = 0x7E;

constexpr std::uint8_t STB_RQS = 0x40;  // serial-poll byte: requesting service

}  // namespace vrx::ieee488
