// Where the map layer images are looked for.

#include "resourcesfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtTest>

class TestResourcesFolder : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { qunsetenv("RUVANTA_RESOURCES"); }
    void environmentFirst_data();
    void environmentFirst();
    void sourceTreeWhenNotInstalled();
};

void TestResourcesFolder::environmentFirst_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("folder");
    QTest::newRow("with slash") << "/tmp/layers/"
                                << "/tmp/layers/";
    QTest::newRow("without slash") << "/tmp/layers"
                                   << "/tmp/layers/";
}

void TestResourcesFolder::environmentFirst()
{
    QFETCH(QString, value);
    QFETCH(QString, folder);
    qputenv("RUVANTA_RESOURCES", value.toLocal8Bit());
    QCOMPARE(resourcesFolder(), folder);
}

// A test runs from the build folder, where no share/ruvanta lies beside the
// executable: the source tree's layer images are used.
void TestResourcesFolder::sourceTreeWhenNotInstalled()
{
    QVERIFY(!QFileInfo(QCoreApplication::applicationDirPath() + "/../share/ruvanta").exists());
    const QString folder = resourcesFolder();
    QVERIFY(folder.endsWith("/resources/map/"));
    QVERIFY(QFileInfo(folder + "base.png").isFile());
}

QTEST_GUILESS_MAIN(TestResourcesFolder)
#include "tst_resourcesfolder.moc"
