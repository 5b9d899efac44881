#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "applet/registerfile.h"

class Applet;

// The other side an applet's registers are held against: their power-on
// defaults, a register file or a snapshot taken earlier. Per register it
// gives the first bits (bit 0 first, as '0' and '1'); a register file line
// may give fewer bits than the register has, and the bits it leaves out
// are not compared. No widget, no board: the help window shows and applies
// what this finds.
class RegisterComparison
{
public:
    // One field whose bits differ, as the register browser lists it.
    struct Field
    {
        QString registerName;
        // Empty for unnamed bits.
        QString name;
        int lo = 0;
        int hi = 0;
        // The field's bits, bit lo first; the other side's bits that it
        // does not give are the current ones.
        QByteArray current;
        QByteArray other;
        // False for a read-only register or field: the chip sets it.
        bool writable = true;

        // The first 32 bits as a number, as the browser shows a field.
        static quint32 value(const QByteArray &bits);
    };

    RegisterComparison() = default;
    RegisterComparison(const QString &label, const QHash<QString, QByteArray> &bits);

    // What the registers' descriptions give at creation: what the chip holds
    // after power-on. A register without a description has none.
    static RegisterComparison defaults(const Applet &applet, const QString &label);
    // The model's values as they are: nothing is read from the board.
    static RegisterComparison snapshot(const Applet &applet, const QString &label);
    // The lines of a register file, applied in order as loading would.
    static RegisterComparison fromLines(const Applet &applet, const QList<RegisterFile::Line> &lines,
                                        const QString &label);

    QString label() const { return m_label; }
    bool isValid() const { return !m_bits.isEmpty(); }

    // The fields of the applet's registers (by sorted name, then by bit)
    // whose current bits differ from the bits this side gives.
    QList<Field> differences(const Applet &applet) const;
    // Writes each field's other side into the model, without notifications;
    // read-only fields are skipped. The registers that changed, in order.
    static QStringList takeOther(const Applet &applet, const QList<Field> &fields);

private:
    QString m_label;
    QHash<QString, QByteArray> m_bits;
};
