// Closing the last window while the target's name lookup hangs on a name
// server that never answers: the process ends at once, the lookup left
// behind. The window runs in a child process (the test itself, re-executed
// with --window) that ends the way the program does; the parent times it.
#include "mainform.h"
#include "privatenameservice.h"
#include "processend.h"
#include "reporttabsframe.h"
#include "silentnameserver.h"
#include "ui_mainform.h"
#include "ui_reporttabsframe.h"
#include "whois.h"

#include <QtTest>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace
{

const char *const kWindow = "--window";
// The name server would hold a lookup this long.
constexpr int LookupTimeoutSeconds = 30;

// The child: a window whose Trace waits for a name, then closed. Its
// settings go to the folder the parent made (the child ends without
// cleaning up, as the program does).
int windowProcess(int argc, char **argv)
{
    QString why;
    if (!enterPrivateNameService("127.0.0.1 localhost\n", &why,
                                 QByteArray("timeout:") + QByteArray::number(LookupTimeoutSeconds) +
                                     " attempts:1")) {
        std::printf("skip: %s\n", qPrintable(why));
        return 0;
    }
    SilentNameServer server;
    QApplication app(argc, argv);
    const QString store = QString::fromLocal8Bit(argv[2]);
    QCoreApplication::setOrganizationName("RuvantaTests");
    QCoreApplication::setApplicationName("Ruvanta");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store);
    {
        QSettings settings;
        settings.setValue(QStringLiteral("General/chkupddisable"), 1);
        settings.setValue(QStringLiteral("geo/enabled"), 0);
    }
    for (int registry = 0; registry < whois_server_count; ++registry)
        w_set_endpoint(WhoisServer(registry), "127.0.0.1", 9);
    {
        MainForm window;
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return 2;
        window.ui->ReportFrame->ui->TargetAddrComboBox->setEditText("slow.example.test");
        window.ui->ReportFrame->ui->RunStopButton->click();
        QElapsedTimer asked;
        asked.start();
        while (server.queries() == 0 && asked.elapsed() < 20000)
            QTest::qWait(20);
        if (server.queries() == 0)
            return 3;
        QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
        QTimer::singleShot(0, &window, [&window] {
            std::printf("closing\n");
            std::fflush(stdout);
            window.close();
        });
        app.exec();
    }
    endProcess(0);
}

} // namespace

class TestQuitWhileLookups : public QObject
{
    Q_OBJECT

private slots:
    void lastWindowClosedEndsTheProcess()
    {
        QTemporaryDir store;
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kWindow), store.path()});
        QVERIFY(child.waitForStarted());
        QByteArray output;
        QElapsedTimer sinceClose;
        QTRY_VERIFY_WITH_TIMEOUT((output += child.readAllStandardOutput()).contains("closing") ||
                                     output.contains("skip") || child.state() == QProcess::NotRunning,
                                 120000);
        sinceClose.start();
        if (output.contains("skip")) {
            child.waitForFinished(30000);
            QSKIP(output.constData());
        }
        QVERIFY2(output.contains("closing"), child.readAllStandardError().constData());
        // It may have ended already, while the wait above read its output.
        QVERIFY(child.state() == QProcess::NotRunning || child.waitForFinished(LookupTimeoutSeconds * 2000));
        const qint64 ended = sinceClose.elapsed();
        qInfo("the process ended %lld ms after its last window closed", static_cast<long long>(ended));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // Not a timing goal: the lookup alone would hold it for 30 s.
        QVERIFY2(ended < LookupTimeoutSeconds * 1000 / 3, qPrintable(QString::number(ended)));
    }
};

int main(int argc, char **argv)
{
    if (argc > 2 && std::strcmp(argv[1], kWindow) == 0)
        return windowProcess(argc, argv);
    QApplication app(argc, argv);
    TestQuitWhileLookups test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quitwhilelookups.moc"
