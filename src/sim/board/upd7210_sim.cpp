/*
 * Models a GPIB interface chip as a set of registers over a simulated bus. Writes to CDOR become
 * bus commands while the chip is controller with ATN asserted, or data while it is talker; step
 * pulls incoming bytes into DIR and retries an output byte that the bus held back. The interrupt
 * bits are cleared by reading them, so the DMA request is derived from separate flags, do_ready_
 * and dir_full_. Accesses the driver is not expected to make are collected as anomalies rather
 * than stopping the run.
 */
#include "sim/board/upd7210_sim.h"

#include "dut/gpib/upd7210.h"

namespace vrx::sim {

using namespace vrx::upd7210;

void Upd7210::anomaly(std::string what) { anomalies_.push_back(std::move(what)); }

std::uint8_t Upd7210::adsr() const
{
    std::uint8_t v = 0;
    if (cic_)
        v |= ADSR_CIC;
    // The bit reports ATN inverted: it is set while ATN is not asserted.
    if (!atn_)
        v |= ADSR_NATN;
    if (ta_)
        v |= ADSR_TA;
    if (la_)
        v |= ADSR_LA;
    return v;
}

std::uint8_t Upd7210::read(int reg)
{
    if (knobs.absent)
        return 0xFF;
    std::uint8_t v = 0;
    switch (reg) {
    case DIR:
        v = dir_;
        // Emptying DIR may also start a holdoff, which read_dir_done decides; a read of an empty
        // DIR just returns the old byte.
        if (dir_full_)
            read_dir_done();
        break;
    case ISR1:
        // Reading clears every bit at once, so the caller must keep the value if it wants to test
        // more than one. A DMA transfer in progress is unaffected, as drq does not look here.
        v = isr1_;
        isr1_ = 0;
        break;
    case ISR2:
        v = isr2_;
        isr2_ = 0;
        break;
    case SPSR:
        v = spmr_;
        break;
    case ADSR:
        v = adsr();
        break;
    case CPTR:
        v = 0;
        break;
    case ADR0:
        v = adr0_;
        break;
    case ADR1:
        v = adr1_;
        break;
    default:
        anomaly("read of register " + std::to_string(reg));
        v = 0xFF;
        break;
    }
    update_srq();
    return v;
}

namespace {

// Every value the board driver writes to each register; anything else is
// logged as an anomaly, so a test notices a driver that strays.
bool listed_write(int reg, std::uint8_t v)
{
    switch (reg) {
    case CDOR:
        return true;
    case IMR1:
        return v == 0;
    case IMR2:
        return v == 0 || v == IMR2_DMAI || v == IMR2_DMAO;
    case SPMR:
        return v == 0 || v == SPMR_RSV;
    case ADMR:
        return v == ADMR_MODE1_TRM || v == ADMR_ADM0;
    case ADR:
        return v == 30 || v == (ADR_ARS | ADR_DT | ADR_DL);
    case EOSR:
        return v == 0 || v == '\n';
    case AUXMR:
        for (std::uint8_t a : {AUX_PON, AUX_CRST, AUX_RHDF, AUX_SEOI, AUX_GTS, AUX_TCA, AUX_CIFC, AUX_CREN,
                               AUX_SIFC, AUX_SREN, AUX_ICR_8MHZ, AUX_PPR_UNCONFIGURED, AUX_AUXRA,
                               AUX_AUXRB, AUX_AUXRE, AUX_HOLDOFF_ALL, AUX_HOLDOFF_END, AUX_HOLDOFF_END_EOS}) {
            if (v == a)
                return true;
        }
        return false;
    default:
        return false;
    }
}

}  // namespace

void Upd7210::write(int reg, std::uint8_t value)
{
    if (knobs.absent)
        return;
    // The write is still carried out after it is logged.
    if (!listed_write(reg, value))
        anomaly("unlisted write of " + std::to_string(value) + " to register " + std::to_string(reg));
    switch (reg) {
    case CDOR:
        // Controller is tested first, so one register serves both commands and data depending on
        // ATN.
        if (cacs())
            take_command(value);
        else if (tacs())
            send_data(value);
        else
            anomaly("CDOR write while neither controller nor talker");
        break;
    case IMR1:
        imr1_ = value;
        break;
    case IMR2:
        imr2_ = value;
        break;
    case SPMR:
        spmr_ = value;
        break;
    case ADMR:
        admr_ = value;
        break;
    case AUXMR:
        aux_command(value);
        break;
    case ADR:
        // One port feeds two address registers: the ARS bit picks adr1_ over adr0_, and the low
        // seven bits are stored.
        if (value & ADR_ARS)
            adr1_ = value & 0x7F;
        else
            adr0_ = value & 0x7F;
        break;
    case EOSR:
        eosr_ = value;
        break;
    default:
        anomaly("write of register " + std::to_string(reg));
        break;
    }
    update_srq();
}

void Upd7210::chip_reset()
{
    // Stays set until AUX_PON; meanwhile drq is refused, and taking control or going to standby
    // has no effect. The address, mode and EOS registers keep their values.
    reset_ = true;
    isr1_ = isr2_ = 0;
    imr1_ = imr2_ = spmr_ = 0;
    auxra_ = auxrb_ = auxre_ = 0;
    cic_ = atn_ = ta_ = la_ = false;
    seoi_ = false;
    cdor_full_ = do_ready_ = dir_full_ = dir_end_ = false;
    holdoff_ = false;
    srq_sample_ = false;
    // A reset chip drives no line.
    bus_->set_atn(false);
    // IFC and REN are released only if this chip was asserting them.
    if (ifc_)
        bus_->set_ifc(false);
    if (ren_)
        bus_->set_ren(false);
    ifc_ = ren_ = false;
}

void Upd7210::aux_command(std::uint8_t v)
{
    // The masked bits tell a write to a hidden register, which returns here, from an immediate
    // command, which goes on to the second switch.
    switch (v & AUX_REG_MASK) {
    case 0x00:
        break;
    case AUX_ICR:
        icr_ = v;
        return;
    case AUX_PPR:
        ppr_ = v;
        return;
    case AUX_AUXRA:
        auxra_ = v & 0x1F;
        return;
    case AUX_AUXRB:
        auxrb_ = v & 0x1F;
        return;
    case AUX_AUXRE:
        auxre_ = v & 0x1F;
        return;
    default:
        anomaly("auxiliary register write " + std::to_string(v));
        return;
    }
    switch (v) {
    case AUX_PON:
        reset_ = false;
        holdoff_ = false;
        break;
    case AUX_CRST:
        chip_reset();
        break;
    case AUX_RHDF:
        holdoff_ = false;
        break;
    case AUX_SEOI:
        seoi_ = true;
        break;
    case AUX_GTS:
        if (cic_ && !reset_) {
            atn_ = false;
            bus_->set_atn(false);
            // A talker with an empty CDOR must announce itself ready now; without this neither the
            // DO bit nor the DMA request would appear for the first byte.
            if (ta_ && !cdor_full_) {
                do_ready_ = true;
                isr1_ |= ISR1_DO;
            }
        }
        break;
    case AUX_TCA:
    case AUX_TCS:
        if (cic_ && !reset_) {
            // Saved before the flags are cleared, because a data byte still waiting in CDOR is
            // dropped by taking control, or with the knob set goes out as a command now that ATN
            // is on.
            const bool pending = cdor_full_;
            const std::uint8_t byte = cdor_;
            cdor_full_ = false;
            do_ready_ = false;
            atn_ = true;
            bus_->set_atn(true);
            isr2_ |= ISR2_CO;
            if (pending && knobs.tca_sends_pending)
                take_command(byte);
        }
        break;
    case AUX_CIFC:
        ifc_ = false;
        bus_->set_ifc(false);
        break;
    case AUX_SIFC:
        // We are the system controller: IFC makes us controller in charge
        // with ATN asserted and resets every device's interface.
        ifc_ = true;
        bus_->set_ifc(true);
        // In reset the IFC line is still driven, but the chip does not become controller.
        if (!reset_) {
            cic_ = true;
            ta_ = la_ = false;
            atn_ = true;
            bus_->set_atn(true);
            isr2_ |= ISR2_CO;
        }
        break;
    case AUX_CREN:
        ren_ = false;
        bus_->set_ren(false);
        break;
    case AUX_SREN:
        ren_ = true;
        bus_->set_ren(true);
        break;
    default:
        anomaly("auxiliary command " + std::to_string(v));
        break;
    }
}

void Upd7210::take_command(std::uint8_t byte)
{
    // CO stays clear if the handshake is stuck, so a driver waiting for it sees no completion.
    isr2_ &= static_cast<std::uint8_t>(~ISR2_CO);
    if (knobs.stuck_command_handshake)
        return;
    bus_->command(byte);
    byte &= 0x7F;
    const std::uint8_t own = own_address();
    const bool talk_enabled = !(adr0_ & ADR_DT);
    const bool listen_enabled = !(adr0_ & ADR_DL);
    // With own address 30, 0x5E makes the chip talker, while 0x41 (another talker) or 0x5F (UNT)
    // ends that. A foreign listen address leaves la_ alone, since several listeners may coexist;
    // only UNL clears it.
    if (byte == ieee488::TAD_BASE + own && talk_enabled)
        ta_ = true;
    else if (byte >= ieee488::TAD_BASE && byte <= ieee488::UNT)
        ta_ = false;
    if (byte == ieee488::LAD_BASE + own && listen_enabled)
        la_ = true;
    else if (byte == ieee488::UNL)
        la_ = false;
    isr2_ |= ISR2_CO;
}

void Upd7210::send_data(std::uint8_t byte)
{
    isr1_ &= static_cast<std::uint8_t>(~ISR1_DO);
    do_ready_ = false;
    // The EOI request covers a single byte, so it is consumed here whatever the bus answers.
    const bool eoi = seoi_;
    seoi_ = false;
    switch (bus_->offer_data(byte, eoi)) {
    case Offer::accepted:
        do_ready_ = true;
        isr1_ |= ISR1_DO;
        break;
    case Offer::no_listener:
        // The byte is lost; neither DO nor a DMA request follows.
        isr1_ |= ISR1_ERR;
        break;
    case Offer::held:
        // Kept for step to offer again; do_ready_ stays false, so no further DMA byte is requested
        // until this one is accepted.
        cdor_full_ = true;
        cdor_ = byte;
        cdor_eoi_ = eoi;
        break;
    }
}

void Upd7210::read_dir_done()
{
    dir_full_ = false;
    isr1_ &= static_cast<std::uint8_t>(~ISR1_DI);
    // Under HLDA each byte read starts a holdoff, under HLDE only one that ended a message. step
    // then takes nothing more until AUX_RHDF, AUX_PON or a chip reset lifts it.
    switch (auxra_ & AUXRA_HANDSHAKE_MASK) {
    case AUXRA_HLDA:
        holdoff_ = true;
        break;
    case AUXRA_HLDE:
        if (dir_end_)
            holdoff_ = true;
        break;
    default:
        break;
    }
}

void Upd7210::step()
{
    if (knobs.absent)
        return;
    if (cdor_full_ && tacs()) {
        cdor_full_ = false;
        // send_data takes EOI from seoi_, which the first attempt cleared, so the saved flag is
        // put back for the retry.
        seoi_ = cdor_eoi_;
        send_data(cdor_);
    }
    // Leaving the byte on the bus while DIR is full or a holdoff is on is what makes the talker
    // wait, and keeps unread data from being overwritten.
    if (lacs() && !dir_full_ && !holdoff_) {
        std::uint8_t byte = 0;
        bool eoi = false;
        if (bus_->take_data(&byte, &eoi)) {
            dir_ = byte;
            dir_full_ = true;
            // Without AUXRA_BIN the top bit is ignored: with EOS 0x0A, both 0x0A and 0x8A end the
            // message; with it, only 0x0A does.
            const bool eos = (auxra_ & AUXRA_REOS) &&
                             ((auxra_ & AUXRA_BIN) ? byte == eosr_ : (byte & 0x7F) == (eosr_ & 0x7F));
            dir_end_ = eoi || eos;
            isr1_ |= ISR1_DI;
            if (dir_end_)
                isr1_ |= ISR1_END;
        }
    }
    update_srq();
}

void Upd7210::update_srq()
{
    const bool line = (spmr_ & SPMR_RSV) || (cached_line_ ? bus_->srq_line() : bus_->srq());
    const bool sample = !reset_ && (admr_ & (ADMR_TRM1 | ADMR_TRM0)) == (ADMR_TRM1 | ADMR_TRM0) && line;
    // Set on the rising edge, not the level: after ISR2 is read, a line that stays asserted does
    // not raise SRQI again until it has been seen released.
    if (sample && !srq_sample_ && cic_)
        isr2_ |= ISR2_SRQI;
    srq_sample_ = sample;
}

bool Upd7210::drq() const
{
    if (knobs.absent || reset_)
        return false;
    // Input asks while DIR holds a byte; output asks once the previous byte was accepted and
    // nothing waits in CDOR. After a byte without a listener do_ready_ stays false, so output DMA
    // stalls.
    if ((imr2_ & IMR2_DMAI) && dir_full_ && lacs())
        return true;
    return (imr2_ & IMR2_DMAO) && do_ready_ && !cdor_full_ && tacs();
}

std::uint8_t Upd7210::dma_read()
{
    const std::uint8_t v = dir_;
    // Shares the bookkeeping of a DIR port read, so holdoff works the same under DMA.
    read_dir_done();
    return v;
}

void Upd7210::dma_write(std::uint8_t byte) { send_data(byte); }

}  // namespace vrx::sim
