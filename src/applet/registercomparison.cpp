/*
 * RegisterComparison holds a label and, per parameter name, a string of '0'/'1' characters in
 * which character i is bit i of the register. The strings come from freshly built registers
 * (defaults), from the current registers (snapshot) or from register file lines. differences walks
 * the applet's registers in sorted order and splits each into fields of neighbouring bits that
 * share a name. It returns only the fields whose stored bits differ from the current ones.
 * takeOther writes the stored side of the writable fields back into the registers and reports
 * which registers actually changed.
 */
#include "applet/registercomparison.h"

#include "applet/applet.h"
#include "model/register.h"

namespace {

QByteArray bitsOf(const Register &reg)
{
    QByteArray bits(reg.size(), '0');
    for (int i = 0; i < reg.size(); ++i) {
        if (reg.bit(i))
            bits[i] = '1';
    }
    return bits;
}

// The applet's registers by parameter name, sorted as the browser lists them.
QList<QPair<QString, Register *>> registersOf(const Applet &applet)
{
    QStringList names = applet.parameterNames();
    names.sort();
    QList<QPair<QString, Register *>> registers;
    for (const QString &name : std::as_const(names)) {
        const ParameterEntry *entry = applet.parameter(name);
        if (entry && entry->reg)
            registers.append({name, entry->reg});
    }
    return registers;
}

} // namespace

// Character k sets bit k of the result, so "101" gives 5; characters past the 32nd are ignored.
quint32 RegisterComparison::Field::value(const QByteArray &bits)
{
    quint32 v = 0;
    for (int k = 0; k < qMin<qsizetype>(bits.size(), 32); ++k) {
        if (bits.at(k) == '1')
            v |= 1u << k;
    }
    return v;
}

RegisterComparison::RegisterComparison(const QString &label, const QHash<QString, QByteArray> &bits)
    : m_label(label), m_bits(bits)
{
}

RegisterComparison RegisterComparison::defaults(const Applet &applet, const QString &label)
{
    QHash<QString, QByteArray> bits;
    for (const auto &[name, reg] : registersOf(applet)) {
        // Built anew from the same description, this register holds the values its layout starts
        // with.
        const Register fresh(reg->description(), reg->name());
        // A copy made without a description, or a layout grown later, has
        // no defaults to speak of.
        if (fresh.size() == reg->size() && fresh.size() > 0)
            bits.insert(name, bitsOf(fresh));
    }
    return RegisterComparison(label, bits);
}

RegisterComparison RegisterComparison::snapshot(const Applet &applet, const QString &label)
{
    QHash<QString, QByteArray> bits;
    for (const auto &[name, reg] : registersOf(applet))
        bits.insert(name, bitsOf(*reg));
    return RegisterComparison(label, bits);
}

RegisterComparison RegisterComparison::fromLines(const Applet &applet, const QList<RegisterFile::Line> &lines,
                                                 const QString &label)
{
    QHash<QString, QByteArray> bits;
    for (const RegisterFile::Line &line : lines) {
        const ParameterEntry *entry = applet.parameter(line.name);
        if (!entry || !entry->reg)
            continue;
        // As loading reads a line: anything but '0' is a 1, and characters
        // beyond the register's last bit mean nothing.
        QByteArray given = line.bits.left(entry->reg->size());
        for (char &c : given)
            c = c == '0' ? '0' : '1';
        // A later line for the same register wins where it reaches.
        QByteArray &known = bits[line.name];
        if (given.size() >= known.size())
            known = given;
        else
            known.replace(0, given.size(), given);
    }
    return RegisterComparison(label, bits);
}

QList<RegisterComparison::Field> RegisterComparison::differences(const Applet &applet) const
{
    QList<Field> fields;
    for (const auto &[name, reg] : registersOf(applet)) {
        const auto known = m_bits.constFind(name);
        if (known == m_bits.constEnd())
            continue;
        const QByteArray current = bitsOf(*reg);
        const int n = reg->size();
        // lo moves to one past the end of each field inside the loop.
        for (int lo = 0; lo < n;) {
            // Fields as the browser lists them: neighbouring bits of one name.
            int hi = lo;
            const RegisterBit *first = reg->bitAt(lo);
            while (hi + 1 < n && reg->bitAt(hi + 1)->name == first->name)
                ++hi;
            const int from = lo;
            lo = hi + 1;
            // A lone unnamed bit is not a field, but a run of several unnamed bits is.
            if (hi == from && first->name.isEmpty())
                continue;
            Field field;
            field.current = current.mid(from, hi - from + 1);
            field.other = field.current;
            // Stored bits shorter than the register leave the rest of the field at its current
            // value; with 8 bits and "1" stored, a field at bits 4 to 7 matches and is skipped.
            for (int i = from; i <= hi && i < known->size(); ++i)
                field.other[i - from] = known->at(i);
            if (field.other == field.current)
                continue;
            field.registerName = name;
            field.name = first->name;
            field.lo = from;
            field.hi = hi;
            // A field can be applied only when the register is writable and the field's first bit
            // is not marked readonly.
            field.writable = !reg->isReadOnly() && first->attribute(QStringLiteral("readonly")).toInt() == 0;
            fields.append(field);
        }
    }
    return fields;
}

QStringList RegisterComparison::takeOther(const Applet &applet, const QList<Field> &fields)
{
    QStringList changed;
    for (const Field &field : fields) {
        const ParameterEntry *entry = applet.parameter(field.registerName);
        if (!field.writable || !entry || !entry->reg)
            continue;
        bool any = false;
        // Bits beyond the stored string stay as they are.
        for (int i = field.lo; i <= field.hi && i - field.lo < field.other.size(); ++i) {
            const bool v = field.other.at(i - field.lo) == '1';
            any |= entry->reg->bit(i) != v;
            entry->reg->setBit(i, v);
        }
        // Each register is named once, in the order it first changed, and only when some bit
        // really flipped.
        if (any && !changed.contains(field.registerName))
            changed.append(field.registerName);
    }
    return changed;
}
