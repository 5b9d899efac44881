#pragma once

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

class Applet;
class QCompleter;
class QLabel;
class QLineEdit;
class QMimeData;
class QPushButton;
class QStringListModel;
class QTableWidget;
class Register;
class Variable;

// The "Watch" dock: chosen registers, fields and variables of the device
// windows ("SpiController.SR3[VDS_L1]", "Board.ADC_Result1") with their value,
// previous value and when it last changed, and the history of the status
// bits that came on or went off. It only reads the model, never the board:
// the values change when a refresh, a recording or a function reads the
// board, and each change is seen as the model announces it.
class WatchList : public QWidget
{
    Q_OBJECT

public:
    enum Column
    {
        NameColumn = 0,
        ValueColumn = 1,
        PreviousColumn = 2,
        ChangedColumn = 3
    };
    enum HistoryColumn
    {
        TimeColumn = 0,
        BitColumn = 1,
        DescriptionColumn = 2,
        EventColumn = 3
    };
    struct Event
    {
        QDateTime time;
        QString name;
        QString description;
        bool on = false;
    };
    // A safety net for writes the model does not announce.
    static constexpr int PollMs = 200;
    // The oldest events go beyond this, so a flickering bit cannot fill the memory.
    static constexpr int MaxHistory = 10000;

    explicit WatchList(QWidget *parent = nullptr);
    ~WatchList() override;

    // Wide enough for a register field's name and its history.
    QSize sizeHint() const override { return {520, 460}; }

    // The windows whose registers and variables can be watched.
    void setApplets(const QList<Applet *> &applets);
    // Every name the completer offers: each variable, each register whole
    // ("SR3[]") and each of its named fields.
    QStringList candidateNames() const;

    // Adds "Applet.member"; false, with the reason shown and in error, for
    // a name that reads nothing or is already watched.
    bool addName(const QString &name, QString *error = nullptr);
    void removeRow(int row);
    QStringList names() const;

    const QList<Event> &history() const { return m_history; }
    static QByteArray historyCsv(const QList<Event> &events);
    // Writes the history whole or not at all; false with the reason in error.
    bool exportHistory(const QString &path, QString *error) const;
    void clearHistory();

    // The save dialog asks through this, so that tests answer without a
    // modal dialog. Arguments: caption, filter.
    using FileChooser = std::function<QString(const QString &, const QString &)>;
    static void setFileChooser(FileChooser chooser);

    // The name a control's script drag carries ("Board.ADC_Result1 #HQL3318:get,set").
    static QString nameFromMime(const QMimeData *mime);

    QLineEdit *nameEdit;
    QPushButton *addButton;
    QTableWidget *table;
    QTableWidget *historyTable;
    QPushButton *exportButton;
    QPushButton *clearButton;
    QLabel *messageLabel;

signals:
    void signal_namesChanged();

public slots:
    // Compares what the model holds with what the rows show.
    void slot_check();
    void slot_addTyped();
    void slot_exportHistory();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Field
    {
        QString name;
        QString description;
        QList<int> bits;
        bool on = false;
    };
    struct Watch
    {
        QString name;
        QPointer<Applet> applet;
        QPointer<Register> reg;
        QPointer<Variable> var;
        QList<int> bits;
        // The fields of a status register among the bits.
        QList<Field> fields;
        QString shown;
    };

    bool resolve(const QString &name, Watch &watch, QString &error) const;
    static QString readValue(const Watch &watch);
    void showMessage(const QString &text, bool error);
    void addEvent(const QDateTime &time, const QString &name, const QString &description, bool on);
    void updateRowColour(int row);
    void rebuildCompleter();

    QList<QPointer<Applet>> m_applets;
    QList<Watch> m_watches;
    QList<Event> m_history;
    QStringListModel *m_completions;
    QCompleter *m_completer;
    QTimer m_pollTimer;
};
