// The settings keys and the preferences dialog on a private store: defaults
// of an empty store, limits, every control against its key, colours.
#include "grabfolder.h"
#include "modalpoll.h"
#include "preferences.h"
#include "preferencesdialog.h"
#include "preferencesnotifier.h"
#include "settingskeys.h"
#include "testsettings.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

namespace
{

// A control's value as a QVariant: a spin box's number or a button's check.
QVariant controlValue(QWidget *control)
{
    // Spin boxes are tested before buttons; any other widget yields an invalid QVariant, which
    // never equals a row's expected value, so the comparison fails.
    if (auto *spin = qobject_cast<QSpinBox *>(control))
        return spin->value();
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        return button->isChecked();
    return QVariant();
}

// Other widget types are left untouched. In Qt, setChecked(false) on the checked radio button of
// an exclusive set is ignored, so it stays checked; the "Cymru shows Nedrik" row relies on this.
void setControlValue(QWidget *control, const QVariant &value)
{
    if (auto *spin = qobject_cast<QSpinBox *>(control))
        spin->setValue(value.toInt());
    else if (auto *button = qobject_cast<QAbstractButton *>(control))
        button->setChecked(value.toBool());
}

// Reads the WindowText colour of the named label's palette, which is the colour the dialog gives
// that sample.
QColor sample(QDialog &dialog, const char *label)
{
    return dialog.findChild<QLabel *>(QLatin1String(label))->palette().color(QPalette::WindowText);
}

// Answers the colour chooser that `open` shows: picks `color`, or cancels
// when it is invalid.
void answerColorChooser(const std::function<void()> &open, const QColor &color)
{
    // The poll is made before open() runs and lives until open() returns, so its callback can
    // answer a chooser that open() shows and waits on.
    ModalPoll<QColorDialog> poll([&](QColorDialog *chooser) {
        if (!color.isValid()) {
            chooser->reject();
            return;
        }
        // The colour is set before accept(), so the accepted chooser reports it as the one picked.
        chooser->setCurrentColor(color);
        chooser->accept();
    });
    open();
}

} // namespace

// Each test function, and each data row, runs against a new empty private store. The dialog is
// always built without parents, and its controls are found by object name.
class TestPreferences : public QObject
{
    Q_OBJECT

private:
    // Made in init and dropped in cleanup. The empty-store checks in emptyStoreDefaults and
    // cancelStoresNothing depend on nothing carrying over from an earlier test.
    std::unique_ptr<TestSettings> store;

private slots:
    // Qt Test calls init before every test function and before every data row, so each
    // controlRoundTrip row also starts empty.
    void init() { store = std::make_unique<TestSettings>(); }
    void cleanup() { store.reset(); }

    // The log level is clamped to 0..10: 25 gives 10, -3 gives 0, and text that is no number gives
    // 0.
    void limits()
    {
        using namespace SettingsKeys;
        QSettings settings;
        settings.setValue(LogLevel.name, 25);
        QCOMPARE(readLogLevel(settings), 10);
        settings.setValue(LogLevel.name, -3);
        QCOMPARE(readLogLevel(settings), 0);
        settings.setValue(LogLevel.name, "loud");
        QCOMPARE(readLogLevel(settings), 0);

        // Each colour component is clamped to 0..255 on its own: 300 gives 255, -5 gives 0 and
        // "blue" gives 0. An unset colour falls back to its default, as the BsdBugColor check
        // shows.
        settings.setValue("display/neglected/r", 300);
        settings.setValue("display/neglected/g", -5);
        settings.setValue("display/neglected/b", "blue");
        QCOMPARE(readColor(settings, NeglectedColor), QColor(255, 0, 0));
        QCOMPARE(readColor(settings, BsdBugColor), QColor(100, 0, 100));
        // Any non-zero value is set; text that is no number is 0.
        settings.setValue(UtcTime.name, 5);
        QVERIFY(readFlag(settings, UtcTime));
        settings.setValue(UtcTime.name, "yes");
        QVERIFY(!readFlag(settings, UtcTime));
    }

    void emptyStoreDefaults()
    {
        // No keys exist yet, so every value read here is a default.
        PreferencesDialog dialog(nullptr, nullptr);
        const Preferences p = dialog.values();
        QVERIFY(p.utcTime);
        QVERIFY(!p.advancedProbeOptions);
        QVERIFY(!p.advancedTracingOptions);
        QVERIFY(p.updateCheckAtStartup);
        QCOMPARE(p.logLevel, 0);
        QCOMPARE(p.tcpSourcePort, 53);
        QVERIFY(!p.tcpRandomSource);
        QCOMPARE(p.tcpDestinationPort, 80);
        QCOMPARE(p.udpSourcePort, 53);
        QVERIFY(!p.udpRandomSource);
        QCOMPARE(p.udpDestinationPort, 53);
        // false selects RIPE RIS, matching datasources/asn 0 below.
        QVERIFY(!p.asnFromNedrik); // RIPE RIS answers a new install
        QCOMPARE(p.primaryGraph, QColor(0, 255, 0));
        QCOMPARE(p.neglected, QColor(255, 0, 0));
        QCOMPARE(p.inspectingFirewall, QColor(0, 255, 0));
        QCOMPARE(p.filteringFirewall, QColor(0, 0, 255));
        QCOMPARE(p.bsdBug, QColor(100, 0, 100));
        QVERIFY(p.geoEnabled);
        QVERIFY(p.geoFromNedrik);

        // OK stores every key, changed or not.
        QSignalSpy changed(PreferencesNotifier::instance(), &PreferencesNotifier::PreferencesChanged);
        dialog.findChild<QPushButton *>("OkButton")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // A single click emits PreferencesChanged exactly once.
        QCOMPARE(changed.size(), 1);
        // The "disable" keys hold the inverse of their flags: advancedProbeOptions false is stored
        // as 1, and updateCheckAtStartup true as 0. Only the non-zero components of each colour
        // are listed.
        const QList<QPair<QString, int>> stored = {
            {"General/utctime", 1},      {"General/advoppdisable", 1},  {"General/advoptdisable", 1},
            {"General/chkupddisable", 0}, {"General/loglevel", 0},       {"ports/tcp/source", 53},
            {"ports/tcp/randomsrc", 0},   {"ports/tcp/destination", 80}, {"ports/udp/source", 53},
            {"ports/udp/randomsrc", 0},   {"ports/udp/destination", 53}, {"datasources/asn", 0},
            {"display/primgraph/g", 255}, {"display/neglected/r", 255},  {"display/inspfirewall/g", 255},
            {"display/filtfirewall/b", 255}, {"display/bcdbug/r", 100},  {"display/bcdbug/b", 100},
            {"geo/enabled", 1},           {"geo/datasource", 1}};
        // Read back from the file itself: the dialog flushed the store.
        const QSettings onDisk(QSettings().fileName(), QSettings::NativeFormat);
        // contains() is checked first because value().toInt() on a missing key gives 0, which
        // would pass for keys whose stored value is 0.
        for (const auto &key : stored) {
            QVERIFY2(onDisk.contains(key.first), qPrintable(key.first));
            QCOMPARE(onDisk.value(key.first).toInt(), key.second);
        }
    }

    // Each row seeds a key, expects a control to show a value, edits a control (maybe a different
    // one), and expects the integer the key holds after OK.
    void controlRoundTrip_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("shownBy");
        QTest::addColumn<QVariant>("shown");
        QTest::addColumn<QString>("editedBy");
        QTest::addColumn<QVariant>("edit");
        QTest::addColumn<int>("saved");
        // The values are streamed in the same order as the addColumn calls above; the two must
        // stay in step.
        auto row = [](const char *name, const char *key, QVariant stored, const char *shownBy, QVariant shown,
                      const char *editedBy, QVariant edit, int saved) {
            QTest::newRow(name) << QString(key) << stored << QString(shownBy) << shown << QString(editedBy)
                                << edit << saved;
        };
        // utctime 0 shows local time. Checking the UTC radio stores 1.
        row("local time", "General/utctime", 0, "LocalRadioButton", true, "UTCRadioButton", true, 1);
        row("probe panel on", "General/advoppdisable", 0, "EnableAdvPOptCheckBox", true, "EnableAdvPOptCheckBox",
            false, 1);
        row("tracing panel on", "General/advoptdisable", 0, "EnableAdvTOptCheckBox", true,
            "EnableAdvTOptCheckBox", false, 1);
        row("update check off", "General/chkupddisable", 1, "EnableChkUpdCheckBox", false, "EnableChkUpdCheckBox",
            true, 0);
        row("log level", "General/loglevel", 7, "LogLevelSpinBox", 7, "LogLevelSpinBox", 3, 3);
        // A stored 25 is shown clamped to 10. Setting 12 on the spin box is clamped too, so 10 is
        // saved.
        row("log level too high", "General/loglevel", 25, "LogLevelSpinBox", 10, "LogLevelSpinBox", 12, 10);
        row("TCP source", "ports/tcp/source", 1234, "TCPSrcSpinBox", 1234, "TCPSrcSpinBox", 99, 99);
        row("TCP random", "ports/tcp/randomsrc", 1, "RandomTCPSrcCheckBox", true, "RandomTCPSrcCheckBox", false,
            0);
        row("TCP target", "ports/tcp/destination", 8080, "TCPDstSpinBox", 8080, "TCPDstSpinBox", 443, 443);
        // 70000 is beyond the spin box range and saves as 65535.
        row("UDP source", "ports/udp/source", 4000, "UDPSrcSpinBox", 4000, "UDPSrcSpinBox", 70000, 65535);
        row("UDP random", "ports/udp/randomsrc", 0, "RandomUDPSrcCheckBox", false, "RandomUDPSrcCheckBox", true,
            1);
        row("UDP target", "ports/udp/destination", 33434, "UDPDstSpinBox", 33434, "UDPDstSpinBox", 53, 53);
        row("RIPE", "datasources/asn", 0, "RIPERadioButton", true, "NedrikRadioButton", true, 1);
        // A stored 2 shows the Nedrik radio. Unchecking RIPE is ignored, so Nedrik stays checked
        // and 1 is saved.
        row("Cymru shows Nedrik", "datasources/asn", 2, "NedrikRadioButton", true, "RIPERadioButton", false, 1);
        // Checking RIPE turns Nedrik off, and 0 is saved.
        row("Nedrik to RIPE", "datasources/asn", 1, "NedrikRadioButton", true, "RIPERadioButton", true, 0);
        row("geo off", "geo/enabled", 0, "cb_GeoEnable", false, "cb_GeoEnable", true, 1);
        row("CAIDA", "geo/datasource", 0, "rb_geodsCaida", true, "rb_geodsNedrik", true, 1);
    }

    void controlRoundTrip()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, shownBy);
        QFETCH(QVariant, shown);
        QFETCH(QString, editedBy);
        QFETCH(QVariant, edit);
        QFETCH(int, saved);
        // The key is written before the dialog is built, because the dialog shows its values
        // straight after construction.
        QSettings().setValue(key, stored);
        PreferencesDialog dialog(nullptr, nullptr);
        QWidget *shownControl = dialog.findChild<QWidget *>(shownBy);
        QVERIFY(shownControl);
        QCOMPARE(controlValue(shownControl), shown);
        setControlValue(dialog.findChild<QWidget *>(editedBy), edit);
        dialog.findChild<QPushButton *>("OkButton")->click();
        // Flags come back as 0 or 1, so every column compares as an int.
        QCOMPARE(QSettings().value(key).toInt(), saved);
    }

    // A random UDP source disables only the UDP source spin box. OK still keeps the stored port
    // 777 rather than clearing it.
    void randomSourceDisablesItsPort()
    {
        QSettings().setValue("ports/udp/randomsrc", 1);
        QSettings().setValue("ports/udp/source", 777);
        PreferencesDialog dialog(nullptr, nullptr);
        QVERIFY(!dialog.findChild<QSpinBox *>("UDPSrcSpinBox")->isEnabled());
        QVERIFY(dialog.findChild<QSpinBox *>("TCPSrcSpinBox")->isEnabled());
        dialog.findChild<QPushButton *>("OkButton")->click();
        QCOMPARE(QSettings().value("ports/udp/source").toInt(), 777);
    }

    void cancelStoresNothing()
    {
        PreferencesDialog dialog(nullptr, nullptr);
        // The spy starts after construction, so only what Cancel does is counted.
        QSignalSpy changed(PreferencesNotifier::instance(), &PreferencesNotifier::PreferencesChanged);
        dialog.findChild<QSpinBox *>("LogLevelSpinBox")->setValue(4);
        dialog.findChild<QPushButton *>("CancelButton")->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // The store started empty, so no key at all means the edited log level was discarded.
        QVERIFY(QSettings().allKeys().isEmpty());
        QCOMPARE(changed.size(), 0);
    }

    void colours()
    {
        {
            // The scope ends before the dialog is built, so these writes are finished when the
            // dialog reads them.
            QSettings settings;
            settings.setValue("display/filtfirewall/r", 10);
            settings.setValue("display/filtfirewall/g", 20);
            settings.setValue("display/filtfirewall/b", 30);
        }
        PreferencesDialog dialog(nullptr, nullptr);
        dialog.show();
        QCOMPARE(sample(dialog, "FilterFirewallLabel"), QColor(10, 20, 30));

        // A cancelled chooser keeps the sample as it was (not black).
        answerColorChooser([&] { dialog.findChild<QPushButton *>("BSDBugColorButton")->click(); }, QColor());
        // A cancelled chooser leaves the BSD bug sample at its default of (100, 0, 100).
        QCOMPARE(sample(dialog, "BSDBugLabel"), QColor(100, 0, 100));
        answerColorChooser([&] { dialog.findChild<QPushButton *>("PrimGraphColorButton")->click(); },
                           QColor(1, 2, 3));
        QCOMPARE(sample(dialog, "PrimGraphLabel"), QColor(1, 2, 3));
        // Nothing reaches the store before OK.
        QVERIFY(!QSettings().contains("display/primgraph/r"));

        // OK writes the picked colour, the untouched default and the seeded filter-firewall colour
        // back to the store.
        dialog.findChild<QPushButton *>("OkButton")->click();
        const QSettings settings;
        QCOMPARE(settings.value("display/primgraph/b").toInt(), 3);
        QCOMPARE(settings.value("display/bcdbug/r").toInt(), 100);
        QCOMPARE(settings.value("display/bcdbug/b").toInt(), 100);
        QCOMPARE(settings.value("display/filtfirewall/g").toInt(), 20);
    }

    // Saves an image of every tab in grabFolder() and checks the dialog's size: at least 450 by
    // 270, and fixed, because its minimum and maximum sizes are equal.
    void pictures()
    {
        PreferencesDialog dialog(nullptr, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.width() >= 450 && dialog.height() >= 270);
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        auto *tabs = dialog.findChild<QTabWidget *>("tabWidget");
        QCOMPARE(tabs->currentIndex(), 0);
        const QString dir = grabFolder();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            // The tab index names each file, so tab 0 is saved as preferences-0.png.
            QVERIFY(dialog.grab().save(dir + QStringLiteral("/preferences-%1.png").arg(i)));
        }
    }
};

// Creates the application object and runs every private slot, with init and cleanup around each
// one.
QTEST_MAIN(TestPreferences)
#include "tst_preferences.moc"
