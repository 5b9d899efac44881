#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include "applet/appletregisterfiles.h"
#include "applet/registercomparison.h"

#include <functional>

class Applet;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTabWidget;
class QTextEdit;

namespace CustomControls {
class LineEdit;
class RealEdit;
} // namespace CustomControls

// The help window of an applet: its functions with their descriptions, run
// by name, and a register browser that lists every parameter with its
// fields, reads and writes them by name, searches the listing, saves
// registers to register files (*.101) or applies such files again, and
// compares the registers with their power-on defaults, a register file or a
// snapshot taken earlier, applying the side chosen per field.
class AppletHelper : public QWidget
{
    Q_OBJECT

public:
    AppletHelper(Applet *applet, const QString &title);

    // "nodes" rebuilds the register page, "functions" the function page.
    void render(const QString &sections);

    // False for an empty name; any other failure is also reported to the
    // applet's log. Lines that name no register of the applet are skipped.
    bool loadFile(const QString &fileName);
    // Writes "NAME::bits" lines for the named registers, the file replaced
    // as a whole or not at all; failures are reported to the applet's log.
    bool exportRegisters(const QStringList &names, const QString &fileName);
    // Writes the registers the applet owns as a C header or as JSON
    // (RegisterExport::Format); failures are reported to the applet's log.
    bool exportOwnedRegisters(const QString &fileName, int format);
    void refreshConfigurations();
    QStringList selectParameters();

    // The register page shows the fields whose values differ from the
    // other side, until "Back to listing".
    void compareWithDefaults();
    // False for a file that cannot be read or holds no register of the
    // applet, reported to the applet's log; what was shown stays.
    bool compareWithFile(const QString &fileName);
    void compareWithSnapshot(int index);
    bool isComparing() const;
    // Snapshots live as long as the window, in the order taken.
    QString takeSnapshot();
    QStringList snapshotNames() const;

    // The file dialogs ask through this, so that tests can answer without a
    // modal dialog. Arguments: caption, filter, true to save.
    using FileChooser = std::function<QString(const QString &, const QString &, bool)>;
    static void setFileChooser(FileChooser chooser);

    static constexpr qint64 MaxFileSize = AppletRegisterFiles::MaxFileSize;

    QTabWidget *tabs;
    QComboBox *parameterCombo;
    CustomControls::LineEdit *valueEdit;
    QPushButton *pbSet;
    QPushButton *pbGet;
    QPushButton *pbFill0;
    QPushButton *pbFill1;
    QLineEdit *searchEdit;
    QTextEdit *parameterView;
    QPushButton *pbExport;
    QPushButton *pbImport;
    QComboBox *configurationsCombo;
    QPushButton *pbUpdateAll;
    // Shown only for an applet that owns registers.
    QPushButton *pbExportHeader;
    QPushButton *pbExportJson;
    QPushButton *pbSnapshot;
    QLabel *snapshotNote;
    QPushButton *pbCompare;
    QMenu *compareMenu;
    // The listing, or the comparison in its place.
    QStackedWidget *views;
    QLabel *compareNote;
    QTableWidget *compareTable;
    QPushButton *pbAllCurrent;
    QPushButton *pbAllOther;
    QPushButton *pbApplyChosen;
    QPushButton *pbCompareBack;
    QComboBox *functionCombo;
    CustomControls::LineEdit *argumentEdit;
    CustomControls::LineEdit *intResult;
    CustomControls::RealEdit *realResult;
    QLineEdit *textResult;
    QPushButton *pbRun;
    QTextEdit *functionView;

signals:
    void signal_update();

public slots:
    void slot_pbUpdateAll_clicked();
    void slot_pbSet_clicked();
    void slot_pbFill0_clicked();
    void slot_pbFill1_clicked();
    void slot_pbGet_clicked();
    void slot_pbRun_clicked();
    void slot_FindInNodes(const QString &text);
    void slot_exportRegistersTo101();
    void slot_importRegistersFrom101();
    void slot_ApplyFile();
    void slot_exportHeader();
    void slot_exportJson();
    void slot_takeSnapshot();
    void slot_compareWithFile();
    void slot_applyComparison();
    void slot_leaveComparison();

private:
    QWidget *buildParameterPage();
    QWidget *buildFunctionPage();
    void renderFunctions();
    void renderNodes();
    void fill(bool ones);
    void showResult(QWidget *field);
    void reportError(const QString &text);
    QString chooseFile(const QString &caption, bool save);
    QString chooseFile(const QString &caption, const QString &filter, bool save);
    void exportOwned(int format);
    // What follows a change of registers in the model: the listing, the
    // controls of every window, then the board.
    void applied(const QStringList &names, const QString &writeList);
    QWidget *buildComparePanel();
    void fillCompareMenu();
    QString uniqueSnapshotName(const QString &name) const;
    void showComparison(const RegisterComparison &other);
    void renderComparison();
    void choose(int row, bool other);
    void chooseAll(bool other);
    QString fieldText(const RegisterComparison::Field &field, const QByteArray &bits) const;

    Applet *applet;
    AppletRegisterFiles m_files;
    QString html;
    QList<RegisterComparison> m_snapshots;
    RegisterComparison m_other;
    // One per row of the comparison table.
    QList<RegisterComparison::Field> m_differences;
};
