/*
 * Models the pre-driver as a register file reached through 16-bit SPI frames. transfer() answers
 * each frame with the status register chosen by an earlier CR0 write, then stores the frame's low
 * 11 bits in the control register addressed by its top four bits. The pin and supply setters
 * change state between frames. The enable pin going low wipes every register; powering up sets the
 * CR5..CR8 B copies to their select bit and raises the cleared flag, which SR0 shows until SR0 is
 * read once. drive() and status() derive the gate outputs from CR0..CR3, the drivers-enable bit
 * and the PWM inputs.
 */
#include "chipmodel.h"

namespace {

constexpr unsigned addrCr0 = 0;
constexpr unsigned addrCr1 = 1;
constexpr unsigned addrCr2 = 2;
constexpr unsigned addrCr3 = 3;
constexpr unsigned addrCr4 = 4;
constexpr unsigned addrCr5 = 5;
constexpr unsigned addrCr8 = 8;
constexpr unsigned addrCr12 = 12;
constexpr unsigned addrCr14 = 14;

// Both are bit 10, but of different registers: in a CR5..CR8 frame it picks the B copy, in CR1 it
// switches on all drivers.
constexpr std::uint16_t halfBSelect = 0x400;   // bit 10 of a CR5..CR8 frame
constexpr std::uint16_t driversEnable = 0x400; // CR1 DRV_EN

constexpr long underVoltageMillivolts = 6000;
constexpr long overVoltageMillivolts = 30000;

bool bit(std::uint16_t value, unsigned n)
{
    return (value >> n & 1u) != 0;
}

} // namespace

void ChipModel::reset()
{
    m_failSafe = false;
    m_pwmInput = {};
    m_powered = false;
    clearRegisters();
}

void ChipModel::setEnablePin(bool high)
{
    // High while already powered keeps every register; only a rising edge on an unpowered chip
    // powers it up.
    if (high && !m_powered) {
        powerUp();
    } else if (!high) {
        // Registers are lost with the supply.
        m_powered = false;
        clearRegisters();
    }
}

void ChipModel::setFailSafePin(bool high)
{
    m_failSafe = high;
}

void ChipModel::setSupplyMillivolts(long millivolts)
{
    m_supplyMillivolts = millivolts;
}

void ChipModel::setPwmInput(int input, bool active)
{
    if (input >= 0 && input < static_cast<int>(m_pwmInput.size()))
        m_pwmInput[static_cast<std::size_t>(input)] = active;
}

void ChipModel::setOverloads(std::uint16_t bits)
{
    m_overloadNow = bits;
    // The latch only gains bits here, e.g. latched 0b0010 plus a new 0b0100 gives 0b0110; reading
    // SR3 is what clears them.
    m_overloadLatched |= bits;
}

void ChipModel::clearRegisters()
{
    m_overloadNow = 0;
    m_overloadLatched = 0;
    m_control = {};
    m_halfA = {};
    m_halfB = {};
    m_selected = 0;
    m_keepSelection = false;
    m_calibrationReady = false;
    m_registersCleared = false;
}

void ChipModel::powerUp()
{
    // clearRegisters() drops m_registersCleared, so the flag is raised only after the wipe.
    clearRegisters();
    m_halfB.fill(halfBSelect);
    m_powered = true;
    m_registersCleared = true;
}

std::uint16_t ChipModel::transfer(std::uint16_t frame)
{
    // Without supply the chip's output stays low for the whole frame.
    if (!m_powered)
        return 0;

    // The answer is shifted out while the frame comes in, so it shows the
    // state from before this frame.
    const unsigned answered = m_selected;
    // Answer layout: bits 13..15 hold the answered SR address, bit 12 is high unless the fail-safe
    // pin is high, and bits 0..11 hold the register. E.g. SR5 with half-bridge 1's high side on
    // and no fail-safe gives 5<<13 | 1<<12 | 1 = 0xB001.
    const bool normalMode = !m_failSafe;
    const std::uint16_t answer = static_cast<std::uint16_t>(answered << 13 | (normalMode ? 1u : 0u) << 12 |
                                                            (status(answered) & 0xFFFu));
    if (answered == 0)
        m_registersCleared = false;
    // Read once, an overload that has ended is forgotten.
    if (answered == 3)
        m_overloadLatched = m_overloadNow;
    // The selection falls back to SR0 before the write, so a CR0 write in this same frame can
    // still choose the answer to the next frame.
    if (!m_keepSelection)
        m_selected = 0;

    write(static_cast<unsigned>(frame >> 12), static_cast<std::uint16_t>(frame & 0x7FFu));
    return answer;
}

void ChipModel::write(unsigned address, std::uint16_t data)
{
    switch (address) {
    case addrCr0:
        m_control[addrCr0] = data;
        // Bits 7..9 choose the status register, and bit 10 keeps that choice for later frames;
        // e.g. data 0x580 selects SR3 and keeps it.
        m_selected = data >> 7 & 7u;
        m_keepSelection = bit(data, 10);
        break;
    case addrCr4:
        m_control[addrCr4] = data;
        m_calibrationReady = (data & 7u) != 0;
        break;
    case addrCr1:
    case addrCr2:
    case addrCr3:
    case addrCr12:
    case addrCr14: m_control[address] = data; break;
    default:
        if (address >= addrCr5 && address <= addrCr8) {
            // Each address from 5 to 8 holds two registers; bit 10 of the data picks the copy, and
            // the stored value keeps that bit.
            auto &half = (data & halfBSelect) != 0 ? m_halfB : m_halfA;
            half[address - addrCr5] = data;
        }
        // The read request (13) and unused addresses change nothing.
        break;
    }
}

std::uint16_t ChipModel::status(unsigned address) const
{
    std::uint16_t value = 0;
    switch (address) {
    case 0:
        if (m_supplyMillivolts > overVoltageMillivolts)
            value |= 1u << 4;
        if (m_supplyMillivolts < underVoltageMillivolts)
            value |= 1u << 5;
        if (m_failSafe)
            value |= 1u << 9;
        if (m_registersCleared)
            value |= 1u << 10;
        break;
    case 1:
        // Two bits per half-bridge: low side on sets bit 2n-2, high side on sets bit 2n-1;
        // half-bridge 3 driven high sets bit 5.
        for (int n = 1; n <= 4; ++n) {
            const Gate gate = drive(n).gate;
            if (gate == Gate::Low)
                value |= 1u << (2 * n - 2);
            else if (gate == Gate::High)
                value |= 1u << (2 * n - 1);
        }
        break;
    case 3: value = m_overloadLatched; break;
    case 4:
        if (m_calibrationReady)
            value |= 1u << 8;
        break;
    case 5:
        for (int n = 1; n <= 4; ++n) {
            if (drive(n).gate == Gate::High)
                value |= 1u << (n - 1);
        }
        break;
    case 7: value = deviceId; break;
    default:
        // No registers at 2 and 6.
        break;
    }
    return value;
}

bool ChipModel::driversOn() const
{
    return m_powered && (m_control[addrCr1] & driversEnable) != 0;
}

ChipModel::Drive ChipModel::drive(int halfBridge) const
{
    Drive d;
    if (halfBridge < 1 || halfBridge > 4)
        return d;
    const auto i = static_cast<unsigned>(halfBridge - 1);
    // Off unless the drivers are on and CR0 bit i enables this half-bridge.
    if (!driversOn() || !bit(m_control[addrCr0], i))
        return d;
    // CR2 bit i puts the half-bridge on a PWM input: CR3 bit 2i picks generator 1, and the gate is
    // high while that input toggles. Otherwise CR1 bit i picks the high or low side.
    if (bit(m_control[addrCr2], i)) {
        d.pwm = true;
        d.generator = bit(m_control[addrCr3], 2 * i) ? 1 : 0;
        d.gate = m_pwmInput[static_cast<std::size_t>(d.generator)] ? Gate::High : Gate::Low;
    } else {
        d.gate = bit(m_control[addrCr1], i) ? Gate::High : Gate::Low;
    }
    return d;
}

bool ChipModel::controlRegister(unsigned address, char half, std::uint16_t &value) const
{
    if (address >= addrCr5 && address <= addrCr8) {
        if (half != 'A' && half != 'B')
            return false;
        value = (half == 'A' ? m_halfA : m_halfB)[address - addrCr5];
        return true;
    }
    switch (address) {
    case addrCr0:
    case addrCr1:
    case addrCr2:
    case addrCr3:
    case addrCr4:
    case addrCr12:
    case addrCr14:
        if (half != 0)
            return false;
        value = m_control[address];
        return true;
    default: return false;
    }
}
