// Text helpers of the registry client: address blocks from prefixes and
// ranges, key matching and splitting of replies.
#include "whois.h"

#include <QtTest>
#include <cstdlib>
#include <cstring>

namespace
{

// "first-last" in dotted host order, or "null".
QString rangeText(whois_range *range)
{
    // Formats a range as dotted first and last addresses from host-order integers, then frees the
    // range. For example, 0x0A000000 prints as 10.0.0.0.
    if (!range)
        return QStringLiteral("null");
    auto dotted = [](uint32_t a) {
        return QStringLiteral("%1.%2.%3.%4")
            .arg(a >> 24)
            .arg((a >> 16) & 255)
            .arg((a >> 8) & 255)
            .arg(a & 255);
    };
    const QString text = dotted(range->first) + "-" + dotted(range->last);
    free(range);
    return text;
}

QString taken(char *text)
{
    if (!text)
        return QStringLiteral("null");
    // Here the client's text is read as Latin-1, not UTF-8.
    const QString copy = QString::fromLatin1(text);
    free(text);
    return copy;
}

} // namespace

class TestWhoisText : public QObject
{
    Q_OBJECT

private slots:
    void mask2range_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QByteArray>("length");
        QTest::addColumn<QString>("expected");
        QTest::newRow("/8") << QByteArray("10.1.2.3") << QByteArray("8") << "10.0.0.0-10.255.255.255";
        QTest::newRow("/32 is the address")
            << QByteArray("10.1.2.3") << QByteArray("32") << "10.1.2.3-10.1.2.3";
        QTest::newRow("/0 is everything")
            << QByteArray("10.1.2.3") << QByteArray("0") << "0.0.0.0-255.255.255.255";
        QTest::newRow("/31") << QByteArray("10.1.2.3") << QByteArray("31") << "10.1.2.2-10.1.2.3";
        QTest::newRow("/1") << QByteArray("200.1.2.3") << QByteArray("1") << "128.0.0.0-255.255.255.255";
        QTest::newRow("33") << QByteArray("10.1.2.3") << QByteArray("33") << "null";
        // 4294967328 is 2^32 + 32, a value that becomes 32 if cut to 32 bits. It must still be
        // rejected.
        QTest::newRow("huge") << QByteArray("10.1.2.3") << QByteArray("4294967328") << "null";
        QTest::newRow("negative") << QByteArray("10.1.2.3") << QByteArray("-1") << "null";
        QTest::newRow("not a number") << QByteArray("10.1.2.3") << QByteArray("x") << "null";
        QTest::newRow("empty length") << QByteArray("10.1.2.3") << QByteArray("") << "null";
        // The address must have all four parts. A three-part address and a name are both rejected.
        QTest::newRow("not dotted") << QByteArray("10.1.2") << QByteArray("8") << "null";
        QTest::newRow("name") << QByteArray("example.net") << QByteArray("8") << "null";
    }
    void mask2range()
    {
        QFETCH(QByteArray, address);
        QFETCH(QByteArray, length);
        QFETCH(QString, expected);
        QCOMPARE(rangeText(w_mask2range(address.constData(), length.constData())), expected);
    }

    void blocks_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("range");
        // Leading blanks are skipped before a prefix. Text after the prefix is ignored.
        QTest::newRow("prefix") << QByteArray("  193.0.0.0/21") << "193.0.0.0-193.0.7.255"
                                << "null";
        QTest::newRow("prefix with text after") << QByteArray("8.8.8.0/24 # comment") << "8.8.8.0-8.8.8.255"
                                                << "null";
        QTest::newRow("range") << QByteArray("193.0.0.0 - 193.0.7.255") << "null"
                               << "193.0.0.0-193.0.7.255";
        // A range is read with or without blanks around the dash.
        QTest::newRow("range without blanks") << QByteArray(" 1.1.1.0-1.1.1.255") << "null"
                                              << "1.1.1.0-1.1.1.255";
        QTest::newRow("bad prefix length") << QByteArray("8.8.8.0/99") << "null"
                                           << "null";
        QTest::newRow("bad range end") << QByteArray("1.1.1.0 - 1.1.1") << "null"
                                       << "null";
        QTest::newRow("neither") << QByteArray("ASSIGNED PA") << "null"
                                 << "null";
        QTest::newRow("empty") << QByteArray("") << "null"
                               << "null";
        // A thirty-digit word before the slash is rejected.
        QTest::newRow("long word") << QByteArray("111111111111111111111111111111/8") << "null"
                                   << "null";
    }
    void blocks()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, prefix);
        QFETCH(QString, range);
        // Each line goes through both matchers. In every row at most one of them finds a block.
        QCOMPARE(rangeText(match_ipprefix(line.constData())), prefix);
        QCOMPARE(rangeText(match_iprange(line.constData())), range);
    }

    void blk2range()
    {
        QCOMPARE(rangeText(w_blk2range("10.0.0.0", "10.0.0.255")), QString("10.0.0.0-10.0.0.255"));
        QCOMPARE(rangeText(w_blk2range("10.0.0.0", "nope")), QString("null"));
        // An end that is not an address, or a null start, gives null.
        QCOMPARE(rangeText(w_blk2range(nullptr, "10.0.0.0")), QString("null"));
    }

    void matchPrefix_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("expected");
        // The key is matched without regard to case. A leading "AS" in the value is removed only
        // when it is upper case and at the start.
        QTest::newRow("AS removed") << QByteArray("origin:") << QByteArray("origin:       AS3333") << "3333";
        QTest::newRow("key case ignored")
            << QByteArray("netname:") << QByteArray("NetName:        GOGL") << "GOGL";
        QTest::newRow("only exact AS") << QByteArray("origin:") << QByteArray("origin: as3333") << "as3333";
        QTest::newRow("AS inside kept")
            << QByteArray("descr:") << QByteArray("descr: GOOGLE AS") << "GOOGLE AS";
        // A key with nothing after it gives an empty string, not null.
        QTest::newRow("empty value") << QByteArray("OriginAS:") << QByteArray("OriginAS:") << "";
        QTest::newRow("other key") << QByteArray("origin:") << QByteArray("route: 1.0.0.0/8") << "null";
        // A key longer than the line, or a different key, gives null.
        QTest::newRow("key longer than line") << QByteArray("origin-as:") << QByteArray("origin") << "null";
    }
    void matchPrefix()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, line);
        QFETCH(QString, expected);
        QCOMPARE(taken(match_prefix(key.constData(), line.constData())), expected);
    }

    void parens()
    {
        // match_inparens returns the text between the parentheses. match_afterparens returns what
        // follows the closing parenthesis, without the blanks before it.
        QCOMPARE(taken(match_inparens("Google LLC GOGL (NET-8-8-8-0-2) 8.8.8.0 - 8.8.8.255")),
                 QString("NET-8-8-8-0-2"));
        QCOMPARE(taken(match_afterparens("Google LLC GOGL (NET-8-8-8-0-2)   8.8.8.0 - 8.8.8.255")),
                 QString("8.8.8.0 - 8.8.8.255"));
        // Only blanks after the parenthesis give null. An unclosed parenthesis also gives null,
        // while empty parentheses give an empty string.
        QCOMPARE(taken(match_afterparens("Akamai AIBV (NET-23-1-2-0-1)   ")), QString("null"));
        QCOMPARE(taken(match_inparens("no handle here")), QString("null"));
        QCOMPARE(taken(match_inparens("unclosed (NET-1")), QString("null"));
        QCOMPARE(taken(match_inparens("empty ()")), QString(""));
    }

    void tokensSplitsAtRuns()
    {
        // tokens splits the text in place at runs of the delimiter characters. The leading line
        // end gives one empty first piece, the blank line between first and second gives none, and
        // the trailing line ends give no piece.
        char text[] = "\nfirst\r\n\r\nsecond\nthird\n\n";
        char **pieces = tokens(text, "\r\n");
        QVERIFY(pieces);
        QStringList got;
        for (char **p = pieces; *p; ++p)
            got << QString::fromLatin1(*p);
        // Only the array is freed, because the pieces point into text. The array ends with a null
        // entry.
        free(pieces);
        QCOMPARE(got, QStringList({"", "first", "second", "third"}));
        QVERIFY(!tokens(nullptr, "\n"));

        // Many pieces: the array grows.
        QByteArray many;
        // 3000 pieces force the pointer array to grow beyond its first size.
        for (int i = 0; i < 3000; ++i)
            many += "x\n";
        char **lots = tokens(many.data(), "\n");
        int count = 0;
        while (lots[count])
            ++count;
        free(lots);
        QCOMPARE(count, 3000);
    }

    void smallHelpers()
    {
        char spaced[] = " 15 169\t\n";
        // rm_spaces removes every blank, tab and line end in place and returns 1. A null argument
        // returns 0.
        QCOMPARE(rm_spaces(spaced), 1);
        QCOMPARE(QString(spaced), QString("15169"));
        QCOMPARE(rm_spaces(nullptr), 0);
        // velt_strndup copies at most n characters, copies the whole string when n is longer, and
        // returns null for a negative n.
        QCOMPARE(taken(velt_strndup("abcdef", 3)), QString("abc"));
        QCOMPARE(taken(velt_strndup("abc", 10)), QString("abc"));
        QCOMPARE(taken(velt_strndup("abc", -1)), QString("null"));
        // strskip returns a pointer past the leading characters found in the set.
        QCOMPARE(QString(strskip("  \tvalue", " \t")), QString("value"));
    }
};

// Runs the test slots without an application object.
QTEST_APPLESS_MAIN(TestWhoisText)
#include "tst_whoistext.moc"
