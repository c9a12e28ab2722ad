// Settings across a restart: what one process stores, a new process reads
// back. The test re-executes itself with --read-back to be that new process;
// it prints what it read, one "name=value" line each.
#include "geolocator.h"
#include "logfolder.h"
#include "mainform.h"
#include "qinspectorpanel.h"
#include "settingskeys.h"
#include "ui_mainform.h"
#include "versionchecker.h"
#include "whois.h"
#include "freshwindowstore.h"

#include <QtTest>

#include <QAction>
#include <QApplication>
#include <QProcess>
#include <QTcpServer>
#include <QTextStream>

#include <cstring>

using namespace SettingsKeys;

namespace
{

const char *const kReadBack = "--read-back";

// Every int key of the store, with a value none of them has by default.
const IntKey *const kIntKeys[] = {
    &UtcTime,
    &AdvProbeDisabled,
    &AdvTracingDisabled,
    &UpdateCheckDisabled,
    &LogLevel,
    &ToolbarTextVisible,
    &StandardPanelState,
    &AdvProbePanelState,
    &AdvTracingPanelState,
    &TcpSourcePort,
    &TcpRandomSource,
    &TcpDestinationPort,
    &UdpSourcePort,
    &UdpRandomSource,
    &UdpDestinationPort,
    &Protocol,
    &TracingMode,
    &SmartLength,
    &PacketLength,
    &Lifetime,
    &TypeOfService,
    &MaxTtl,
    &RandomIsn,
    &InitialSequence,
    &WorkAheadLimit,
    &MinScatter,
    &MinProbes,
    &MaxProbes,
    &StopOnIcmp,
    &ChartLabels,
    &ChartKind,
    &ChartMirrored,
    &AsnSource,
    &GeoEnabled,
    &GeoSource,
};

int storedValueFor(const IntKey &key)
{
    // A flag flips; a number moves off its default, and the update check
    // and geolocation end up off, so the reading window stays offline.
    if (&key == &UpdateCheckDisabled)
        return 1;
    if (&key == &GeoEnabled)
        return 0;
    if (key.fallback == 0 || key.fallback == 1)
        return 1 - key.fallback;
    return key.fallback + 3;
}

// The new process: reads every key, then opens a window and reports the
// state it restored. Nothing it does reaches outside loopback.
int readBack(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("RuvantaTests");
    QCoreApplication::setApplicationName("Ruvanta");
    const QString store = qEnvironmentVariable("XDG_CONFIG_HOME");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store);
    // The store raises the log level: the log stays in the parent's folder.
    Platform::setLogFolder(store + QStringLiteral("/logs"));
    for (int server = 0; server < whois_server_count; ++server)
        w_set_endpoint(WhoisServer(server), "127.0.0.1", 9);
    GeoLocator::setNedrikEndpoint({QStringLiteral("127.0.0.1"), 9});
    GeoLocator::setNetGeoEndpoint({QStringLiteral("127.0.0.1"), 9});
    // The update check, if the window wrongly starts one, comes here.
    QTcpServer updateServer;
    if (!updateServer.listen(QHostAddress::LocalHost))
        return 3;
    VersionChecker::setServerAddress(
        QStringLiteral("http://127.0.0.1:%1/version").arg(updateServer.serverPort()));

    QTextStream out(stdout);
    {
        const QSettings settings;
        for (const IntKey *key : kIntKeys)
            out << key->name << '=' << readInt(settings, *key) << '\n';
    }
    MainForm window;
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        return 2;
    const Ui::MainFormClass &ui = *window.ui;
    out << "maximised=" << int(window.isMaximized()) << '\n';
    out << "toolbar text=" << ui.actionHideToolbarText->text() << '\n';
    out << "standard panel=" << int(ui.StandartOptionsFrame->isExpanded()) << '\n';
    // A check starts as the window opens; a second is plenty for it to connect.
    QTest::qWait(1000);
    out << "update check asked=" << int(updateServer.hasPendingConnections()) << '\n';
    out.flush();
    return 0;
}

} // namespace

class TestSettingsRestart : public FreshWindowStoreTest
{
    Q_OBJECT

private:
    // What a new process reads from the store, by name.
    static QMap<QString, QString> readInNewProcess()
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kReadBack)});
        if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit ||
            child.exitCode() != 0) {
            qWarning() << "the reading process failed:" << child.readAllStandardError();
            return {};
        }
        QMap<QString, QString> values;
        for (const QString &line :
             QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
            values.insert(line.section('=', 0, 0), line.section('=', 1));
        return values;
    }

    static QString settingsFile() { return QSettings().fileName(); }

private slots:
    void everyKeyReadsBackInANewProcess()
    {
        {
            QSettings store;
            for (const IntKey *key : kIntKeys)
                writeInt(store, *key, storedValueFor(*key));
        }
        const QMap<QString, QString> read = readInNewProcess();
        QVERIFY(!read.isEmpty());
        for (const IntKey *key : kIntKeys)
            QCOMPARE(read.value(QLatin1String(key->name)), QString::number(storedValueFor(*key)));
        QCOMPARE(read.value("update check asked"), QString("0"));
    }

    void windowStateReadsBackInANewProcess()
    {
        {
            MainForm window;
            window.show();
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            QTRY_VERIFY(!window.firstActivation);
            window.ui->actionHideToolbarText->trigger();
            window.ui->StandartOptionsFrame->setExpanded(false);
            window.showMaximized();
            QTRY_VERIFY(window.isMaximized());
            window.close();
        }
        const QMap<QString, QString> read = readInNewProcess();
        QVERIFY(!read.isEmpty());
        QCOMPARE(read.value("maximised"), QString("1"));
        QCOMPARE(read.value("toolbar text"), QString("Show Toolbar Text"));
        QCOMPARE(read.value("standard panel"), QString("0"));
        QCOMPARE(read.value("update check asked"), QString("0"));
    }

    // The lower-case group an earlier build wrote, twice over as it did.
    void earlierFileStillGivesItsValues()
    {
        const QString file = settingsFile();
        QSettings().sync();
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write("[%General]\nutctime=0\nchkupddisable=1\n\n"
                      "[geo]\nenabled=0\n\n"
                      "[%General]\nloglevel=7\ntbtextvisible=0\n");
        }
        const QMap<QString, QString> read = readInNewProcess();
        QVERIFY(!read.isEmpty());
        QCOMPARE(read.value(UtcTime.name), QString("0"));
        QCOMPARE(read.value(UpdateCheckDisabled.name), QString("1"));
        QCOMPARE(read.value(LogLevel.name), QString("7"));
        QCOMPARE(read.value("toolbar text"), QString("Show Toolbar Text"));
        QCOMPARE(read.value("update check asked"), QString("0"));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], kReadBack) == 0)
        return readBack(argc, argv);
    QApplication app(argc, argv);
    TestSettingsRestart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsrestart.moc"
