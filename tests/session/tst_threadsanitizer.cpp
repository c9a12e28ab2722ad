// ThreadSanitizer builds only: the sanitizer still judges the main thread
// after the program has started a child process (QProcess), with the
// settings every test runs with. A race must be reported, ordered hand-overs
// must not be.
#include <QProcess>
#include <QtTest>

class TestThreadSanitizer : public QObject
{
    Q_OBJECT

private slots:
    void judgesMainThreadAfterChild_data();
    void judgesMainThreadAfterChild();
};

void TestThreadSanitizer::judgesMainThreadAfterChild_data()
{
    QTest::addColumn<QString>("access");
    QTest::addColumn<QString>("threads");
    QTest::addColumn<bool>("racy");
    for (const char *threads : {"alone", "busy"}) {
        QTest::addRow("race, %s", threads) << "race" << threads << true;
        QTest::addRow("mutex, %s", threads) << "lock" << threads << false;
        QTest::addRow("handed-over event, %s", threads) << "event" << threads << false;
    }
}

void TestThreadSanitizer::judgesMainThreadAfterChild()
{
    QFETCH(QString, access);
    QFETCH(QString, threads);
    QFETCH(bool, racy);

    // The program inherits this test's environment, sanitizer settings
    // included.
    QProcess program;
    program.start(QStringLiteral(RACY_PROGRAM), {access, threads});
    QVERIFY2(program.waitForFinished(120000), qPrintable(program.errorString()));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    const int reports = errors.count(QStringLiteral("WARNING: ThreadSanitizer:"));
    if (racy) {
        QVERIFY2(reports == 1, qPrintable(errors));
        QVERIFY2(errors.contains(QStringLiteral("data race")), qPrintable(errors));
        QVERIFY2(errors.contains(QStringLiteral("writeOnMainThread")), qPrintable(errors));
        QVERIFY2(errors.contains(QStringLiteral("writeOnWorker")), qPrintable(errors));
        QVERIFY(program.exitCode() != 0);
    } else {
        QVERIFY2(reports == 0, qPrintable(errors));
        QCOMPARE(program.exitCode(), 0);
    }
}

QTEST_GUILESS_MAIN(TestThreadSanitizer)
#include "tst_threadsanitizer.moc"
