/*
 * Keeps a register model, reached through m_host, in step with the chip over SPI, carried by the
 * ControlBoard link. A single frame goes like this: it is written into SpiIn and sent and read
 * back as SPI0CS0DATA. The answer lands in SpiOut, WD is toggled, and decodeAnswer spreads the
 * answer into ADDR, NM, DATA and the status registers. Chained frames are collected in
 * m_pendingChain by chainAdd, and chainTransfer sends them as one write plus one read in a single
 * round trip before decoding every answer. Public operations hold an Operation, so the host sees
 * each one begin and end exactly once.
 */
#include "chip/chip.h"

#include "link/controlboard.h"
#include "model/register.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSpi, "hql.spi", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSpiRaw, "hql.spiraw", QtInfoMsg)

using SpiFrame::WriteRule;

namespace {

// The chip's references are "NAME" or "NAME[bits]".
QString registerOf(const QString &ref)
{
    // Everything before the first '[' is the register name: "CR0[9:7]" gives "CR0", and "CR0"
    // comes back whole.
    const qsizetype bracket = ref.indexOf(QLatin1Char('['));
    return bracket < 0 ? ref : ref.left(bracket);
}

} // namespace

// Calls beginOperation when built and endOperation when destroyed, so the end runs on every return
// path. It cannot be copied, so each begin is matched by one end.
class Chip::Operation
{
public:
    explicit Operation(ChipHost &host) : m_host(host) { m_host.beginOperation(); }
    ~Operation() { m_host.endOperation(); }
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

private:
    ChipHost &m_host;
};

uint Chip::bitsOf(const QString &name) const
{
    const Register *reg = m_host.reg(name);
    // Reads the whole register, bits 0 to size-1. A missing or empty register reads as 0.
    return reg && reg->size() > 0 ? reg->bits(0, reg->size() - 1) : 0;
}

uint Chip::get(const QString &ref) const
{
    Register *reg = m_host.reg(registerOf(ref));
    // An unknown register reads as 0, which looks the same as a stored 0.
    return reg ? reg->get(ref) : 0;
}

void Chip::set(const QString &ref, uint value)
{
    const QString name = registerOf(ref);
    // Names that match no register are ignored, and no refresh happens.
    if (Register *reg = m_host.reg(name)) {
        reg->set(ref, value);
        m_host.refresh(name);
    }
}

void Chip::setRange(const QString &name, uint lo, uint hi, uint value)
{
    Register *reg = m_host.reg(name);
    if (!reg)
        return;
    // Only a change can leave the controls behind: decoding repeats values.
    const uint before = reg->bits(qMin(lo, hi), qMax(lo, hi));
    reg->set(lo, hi, value);
    if (reg->bits(qMin(lo, hi), qMax(lo, hi)) != before)
        m_host.refresh(name);
}

void Chip::setBits(Control control, int lo, int hi, uint value)
{
    // With lo 2 and hi 5 the reference becomes "NAME[5:2]"; with lo equal to hi, "NAME[2]".
    const QString name = QLatin1String(SpiFrame::writeRule(control).name);
    set(name + (lo == hi ? QStringLiteral("[%1]").arg(lo) : QStringLiteral("[%1:%2]").arg(hi).arg(lo)),
        value);
}

uint Chip::value(Control control) const
{
    return bitsOf(QLatin1String(SpiFrame::writeRule(control).name));
}

void Chip::boardError(const QString &text)
{
    // Once the board is gone, the loss is what gets reported, so this text goes only to the debug
    // log.
    if (ControlBoard::failedWithTheBoard(m_host.link())) {
        qCDebug(lcSpi) << "after the board was lost:" << text;
        return;
    }
    m_host.log(-1, text);
}

quint16 Chip::frameFor(int address, uint data) const
{
    // The frame carries the current WD bit. WD flips only after a good raw transfer, so a failed
    // frame's retry reuses the same bit.
    return SpiFrame::frame(address, bitsOf(QStringLiteral("WD")), data);
}

bool Chip::transferRawFrame()
{
    ControlBoard *board = m_host.link();
    const uint frame = get(QStringLiteral("SpiIn[15:0]"));
    const QByteArray value = SpiFrame::dataValue(quint16(frame));
    QByteArray received;
    // Without a board, ok is false and received stays empty.
    const bool ok = board && board->setAndGetParameter(QStringLiteral("SPI0CS0DATA"), value, &received);
    qCDebug(lcSpiRaw) << "OUT:" + value;
    qCDebug(lcSpiRaw) << "IN:" + received;
    bool converted = false;
    // The answer is parsed as hex after skipping the first two characters of the reply. An
    // unparsable answer is stored below as 0.
    const uint answer = received.mid(2).toUInt(&converted, 16);
    // On failure, SpiOut and WD are left untouched.
    if (!ok) {
        boardError(QStringLiteral("SPI data transfer failed"));
        return false;
    }
    set(QStringLiteral("SpiOut[]"), converted ? answer : 0u);
    set(QStringLiteral("WD"), get(QStringLiteral("WD")) ^ 1u);

    if (board->mode() == ControlBoard::MockUp) {
        // Imitate the chip's header: the status register chosen by the last
        // CR0 write, falling back to SR0 after one answer unless SRA_MODE.
        set(QStringLiteral("SpiOut[12]"), 1u);
        set(QStringLiteral("SpiOut[15:13]"), m_mockStatusAddress);
        // The header above uses the previously chosen address before this update, so a new
        // selection shows up only from the next answer on.
        if (get(QStringLiteral("SpiIn[15:12]")) == 0)
            m_mockStatusAddress = get(QStringLiteral("SpiIn[9:7]"));
        else if (get(QStringLiteral("CR0[10]")) == 0)
            m_mockStatusAddress = 0;
    }
    return true;
}

bool Chip::transferFrame(quint16 frame, const char *error)
{
    set(QStringLiteral("SpiIn[]"), uint(frame));
    if (transferRawFrame()) {
        decodeAnswer(bitsOf(QStringLiteral("SpiOut")));
        return true;
    }
    // This message comes after the one the raw transfer already logged, and names whether a write
    // or a read failed.
    boardError(QString::fromLatin1(error));
    return false;
}

bool Chip::writeFrame(int address, uint data)
{
    return transferFrame(frameFor(address, data), "SpiController:Spi register write error");
}

bool Chip::readFrame()
{
    return transferFrame(frameFor(SpiFrame::ReadAddress, 0), "SpiController:SPI register read error");
}

void Chip::decodeAnswer(uint answer, bool last)
{
    static const QString statusNames[] = {"SR0", "SR1", "SR2", "SR3", "SR4", "SR5", "SR6", "SR7"};
    // With last set, ADDR, NM and DATA show this answer. For example, 0x1ABC gives NM 1 and DATA
    // 0xABC. Status addresses also fill their SR register with the low 12 bits.
    const uint address = SpiFrame::answerAddress(answer);
    if (last) {
        setRange(QStringLiteral("ADDR"), 0, 3, address);
        setRange(QStringLiteral("NM"), 0, 0, (answer >> 12) & 0x1);
        setRange(QStringLiteral("DATA"), 0, 11, answer & 0xFFF);
    }
    if (SpiFrame::isStatusAddress(address))
        setRange(statusNames[address], 0, 11, answer & 0xFFF);
    // RCF is reported once: its check box must see it before a later answer
    // of the same chain clears it again.
    if (address == 0 && (answer & 0x400))
        m_host.flush();
}

void Chip::chainAdd(int address, uint data)
{
    // Each word takes WD as it stands now. Chained words do not toggle it.
    SpiFrame::appendChainWord(m_pendingChain, frameFor(address, data));
}

void Chip::chainAdd(Control control)
{
    chainAdd(SpiFrame::writeRule(control).address, value(control));
}

bool Chip::chainTransfer(const std::function<void()> &beforeAnswers)
{
    ControlBoard *board = m_host.link();
    // Frames kept from failed transfers go out again, but only while the
    // line still fits the board's queue; past that no chain could ever pass.
    if (qsizetype(sizeof "set") + m_pendingChain.size() > ControlBoard::QueueSize) {
        // Frames are counted by the '=' characters in the chain.
        const qsizetype frames = m_pendingChain.count('=');
        m_pendingChain.clear();
        // beforeAnswers runs exactly once on every path: drop, write failure, read failure and
        // success.
        if (beforeAnswers)
            beforeAnswers();
        m_host.log(-1, QStringLiteral("SpiController:Chain of %1 SPI frames is too long for one command; "
                                      "the frames were dropped")
                           .arg(frames));
        return false;
    }
    // The read asks for the answers whatever the write's reply says, so both
    // lines go in one round trip; after a failed write its answers are left.
    QList<LinkReply> replies;
    if (board)
        board->transact({{"set" + m_pendingChain + '\n'}, {SpiFrame::chainReadRequest(m_pendingChain), 2000}},
                        &replies);
    // After a failed write the chain is kept, so the next chainTransfer sends it again with any
    // newer words appended.
    if (!board || !replies.value(0).ok) {
        if (beforeAnswers)
            beforeAnswers();
        boardError(QStringLiteral("SpiController:Chain spi register write error"));
        return false;
    }
    const bool ok = replies.value(1).ok;
    const QByteArray reply = ok ? replies.value(1).text : QByteArray();
    qCDebug(lcSpi) << '"' + reply + '"';
    if (beforeAnswers)
        beforeAnswers();
    if (!ok) {
        boardError(QStringLiteral("SpiController:Chain spi register read error"));
        return false;
    }
    // The chain is cleared only after both the write and the read succeeded.
    m_pendingChain.clear();
    const QList<uint> answers = SpiFrame::chainAnswers(reply);
    for (int i = 0; i < answers.size(); ++i)
        decodeAnswer(answers.at(i), i == answers.size() - 1);
    return true;
}

void Chip::resetSession()
{
    m_pendingChain.clear();
}

bool Chip::writeRegister(int address, const QString &name)
{
    return writeFrame(address, bitsOf(name));
}

bool Chip::writeRule(const WriteRule &rule)
{
    const QString name = QLatin1String(rule.name);
    // A negative forcedLo means the rule forces no bits. Otherwise the forced value goes into the
    // model before the write.
    if (rule.forcedLo >= 0) {
        const QString bits = rule.forcedLo == rule.forcedHi
                                 ? QStringLiteral("[%1]").arg(rule.forcedLo)
                                 : QStringLiteral("[%1:%2]").arg(rule.forcedHi).arg(rule.forcedLo);
        set(name + bits, rule.forced);
    }
    return writeRegister(rule.address, name);
}

bool Chip::writeControl(Control control)
{
    Operation operation(m_host);
    const bool ok = writeRule(SpiFrame::writeRule(control));
    // The watchdog window shows the time-out CR1 chose.
    if (control == SpiFrame::CR1)
        set(QStringLiteral("WDTimeout"), get(QStringLiteral("CR1[8]")));
    return ok;
}

bool Chip::writeBridge(int bridge)
{
    if (bridge < 1 || bridge > 4)
        return false;
    Operation operation(m_host);
    // Bridge 3 writes controls CR5A+4 and CR5A+5. The result reports only that the number was in
    // range, not whether the writes succeeded.
    const int a = SpiFrame::CR5A + 2 * (bridge - 1);
    writeRule(SpiFrame::writeRule(Control(a)));
    writeRule(SpiFrame::writeRule(Control(a + 1)));
    return true;
}

bool Chip::selectStatus(int status)
{
    set(QStringLiteral("CR0[10]"), 1);
    set(QStringLiteral("CR0[9:7]"), uint(status));
    // The write's result is ignored, and selectStatus returns true.
    writeRegister(0, QStringLiteral("CR0"));
    return true;
}

bool Chip::requestRead(int status)
{
    Operation operation(m_host);
    return selectStatus(status);
}

bool Chip::readStatus(int status)
{
    Operation operation(m_host);
    selectStatus(status);
    return readFrame();
}

bool Chip::readAll()
{
    Operation operation(m_host);
    // Each frame selects the next status register (SRA, CR0[9:7]); the model
    // keeps the last selection, SR0.
    const QString cr0 = QStringLiteral("CR0");
    // CR0 with bits 7 to 9 cleared. The loop sends seven frames that select SR0, SR1, SR3, SR4,
    // SR5, SR7 and then SR0 again.
    const uint others = bitsOf(cr0) & ~(0x7u << 7);
    for (uint n : {0, 1, 3, 4, 5, 7, 0})
        chainAdd(0, others | (n << 7));
    setRange(cr0, 7, 9, 0);
    // NM and SR0 are cleared for the answers to fill; nothing sees them
    // while the lines travel, so the windows show one change, not two.
    return chainTransfer([this] {
        setRange(QStringLiteral("NM"), 0, 31, 0);
        setRange(QStringLiteral("SR0"), 0, 31, 0);
    });
}

void Chip::clear(ClearScope scope)
{
    Operation operation(m_host);
    // Only the model changes here; no frames are sent. With bridges, the A halves become 0 and the
    // B halves 0x400.
    QStringList zero = {"CR0", "CR1", "CR2", "CR3", "CR4", "CR12", "CR14", "SR1", "SR3", "SR4", "SR5"};
    if (scope == WithBridges) {
        zero += {"CR5A", "CR6A", "CR7A", "CR8A"};
        for (const char *half : {"CR5B", "CR6B", "CR7B", "CR8B"})
            set(QLatin1String(half) + QStringLiteral("[]"), 0x400);
    }
    for (const QString &name : std::as_const(zero))
        set(name + QStringLiteral("[]"), 0);
}

bool Chip::writeBridgeConfiguration(BridgeSource source)
{
    Operation operation(m_host);
    return sendBridgeConfiguration(source);
}

bool Chip::sendBridgeConfiguration(BridgeSource source)
{
    // Both halves of bridge i go to address i, and all eight words travel in one chain. With
    // ChipDefaults the model is also set to the values sent.
    for (int i = 5; i <= 8; ++i) {
        const QString a = QStringLiteral("CR%1A").arg(i);
        const QString b = QStringLiteral("CR%1B").arg(i);
        if (source == ChipDefaults) {
            set(a + QStringLiteral("[10:0]"), 0x290);
            chainAdd(i, 0x290);
            set(b + QStringLiteral("[10:0]"), 0x5B9);
            chainAdd(i, 0x5B9);
        } else {
            chainAdd(i, bitsOf(a));
            chainAdd(i, bitsOf(b));
        }
    }
    return chainTransfer();
}

void Chip::configurePort()
{
    qCDebug(lcSpiRaw) << "SPI0 configuration";
    ControlBoard *board = m_host.link();
    if (!board)
        return;
    // The commands go out one by one, and their results are ignored.
    for (const char *command : {"set SPI0CS0CONF", "set SPI0CS0SPEED=1000000", "set SPI0CS0CPOL=0",
                                "set SPI0CS0NCPHA=0", "set q913rem=1"})
        board->transact(command);
}

void Chip::setPortSpeed(qint64 hertz)
{
    const QByteArray command = "set SPI0CS0SPEED=" + QByteArray::number(hertz);
    if (ControlBoard *board = m_host.link())
        board->transact(command);
    // The command is logged even when there is no board.
    qCDebug(lcSpiRaw) << '"' + command + '"';
}
