// Which addresses are never looked up nor mapped.
#include "specialaddress.h"

#include <QtTest>

// Table-driven check of isSpecialIP: each row pairs an address text with whether it must be
// treated as special.
class TestSpecialAddress : public QObject
{
    Q_OBJECT
private slots:
    void table_data();
    void table();
};

void TestSpecialAddress::table_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("special");

    // Not a dotted quad.
    QTest::newRow("empty") << "" << true;
    // Anything that is not exactly four ASCII decimal parts, each at most 255, counts as special,
    // including text with blanks around it.
    QTest::newRow("name") << "localhost" << true;
    QTest::newRow("three parts") << "1.2.3" << true;
    QTest::newRow("five parts") << "1.2.3.4.5" << true;
    QTest::newRow("blank around") << " 1.2.3.4" << true;
    QTest::newRow("four digits") << "1.2.3.1000" << true;
    QTest::newRow("above 255") << "8.8.8.256" << true;
    QTest::newRow("first above 255") << "300.1.1.1" << true;
    // A non-ASCII digit that QString could treat as a digit must still make the text special.
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("\u0661.2.3.4") << true;

    // Long-standing special blocks.
    QTest::newRow("0/8") << "0.1.2.3" << true;
    QTest::newRow("10/8") << "10.1.2.3" << true;
    // Each block is paired with the address just outside it on one or both sides, so a range that
    // is one off fails a row.
    QTest::newRow("9.255 before 10/8") << "9.255.255.255" << false;
    QTest::newRow("11/8 after 10/8") << "11.0.0.0" << false;
    QTest::newRow("127/8") << "127.0.0.1" << true;
    QTest::newRow("169.254/16") << "169.254.1.1" << true;
    QTest::newRow("169.253 below link-local") << "169.253.255.255" << false;
    QTest::newRow("172.16 first") << "172.16.0.0" << true;
    QTest::newRow("172.31 last") << "172.31.0.1" << true;
    QTest::newRow("172.15 below") << "172.15.255.255" << false;
    QTest::newRow("172.32 above") << "172.32.0.1" << false;
    QTest::newRow("192.0.0/24") << "192.0.0.8" << true;
    QTest::newRow("192.0.1 between") << "192.0.1.1" << false;
    QTest::newRow("192.0.2/24") << "192.0.2.200" << true;
    QTest::newRow("192.88.99/24") << "192.88.99.1" << true;
    QTest::newRow("192.88.98 below") << "192.88.98.255" << false;
    QTest::newRow("192.168/16") << "192.168.255.1" << true;
    QTest::newRow("192.169 above") << "192.169.0.1" << false;
    QTest::newRow("198.18 first") << "198.18.0.0" << true;
    QTest::newRow("198.19 last") << "198.19.255.255" << true;
    QTest::newRow("198.17 below") << "198.17.255.255" << false;
    QTest::newRow("198.20 above") << "198.20.0.0" << false;
    QTest::newRow("multicast first") << "224.0.0.1" << true;
    QTest::newRow("223.255.254 unicast") << "223.255.254.1" << false;
    QTest::newRow("reserved 240/4") << "240.0.0.1" << true;
    QTest::newRow("broadcast") << "255.255.255.255" << true;

    // Blocks the old list lacked.
    QTest::newRow("100.64 shared first") << "100.64.0.0" << true;
    QTest::newRow("100.127 shared last") << "100.127.255.255" << true;
    QTest::newRow("100.63 below shared") << "100.63.255.255" << false;
    QTest::newRow("100.128 above shared") << "100.128.0.0" << false;
    QTest::newRow("198.51.100/24") << "198.51.100.7" << true;
    QTest::newRow("198.51.101 after") << "198.51.101.7" << false;
    QTest::newRow("203.0.113/24") << "203.0.113.9" << true;
    QTest::newRow("203.0.112 before") << "203.0.112.9" << false;

    // Blocks the old list had that are ordinary public space today.
    QTest::newRow("14/8") << "14.1.2.3" << false;
    // These blocks must now be treated as ordinary addresses.
    QTest::newRow("24/8") << "24.1.2.3" << false;
    QTest::newRow("39/8") << "39.1.2.3" << false;
    QTest::newRow("128.0/16") << "128.0.1.1" << false;
    QTest::newRow("128.1") << "128.1.0.1" << false;
    QTest::newRow("191.255/16") << "191.255.0.1" << false;
    QTest::newRow("223.255.255/24") << "223.255.255.1" << false;

    // Ordinary public addresses.
    QTest::newRow("1.2.3.4") << "1.2.3.4" << false;
    QTest::newRow("leading zeros") << "010.0.0.1" << true;
}

void TestSpecialAddress::table()
{
    QFETCH(QString, address);
    QFETCH(bool, special);
    QCOMPARE(isSpecialIP(address), special);
}

// The appless main starts no QCoreApplication; isSpecialIP is called without one.
QTEST_APPLESS_MAIN(TestSpecialAddress)
#include "tst_specialaddress.moc"
