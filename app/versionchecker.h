#pragma once

// Asks the update server for its version file (two lines: "major.minor" and
// an optional build number) and reports what it says, once per check.

#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// The version of this build.
extern const unsigned char majorversion;
extern const unsigned char minorversion;
extern const int buildnumber;

// The product site, the one address of its pages (version file, download,
// feedback, manual), and the download page that an "Upgrade" in the menu
// check opens.
QString productSiteAddress();
QString productDownloadAddress();

// The version rule: true when line 1 (verstr) and line 2 (build) of the
// version file name a version newer than this build's; false also when
// line 1 is not "major.minor" in ASCII digits.
bool isNewerVersion(const QString &verstr, const QString &build);

// Posted to a main window when the start-up check finds a newer version.
class NewVersionEvent : public QEvent
{
public:
    static constexpr QEvent::Type EventType = QEvent::Type(QEvent::User + 2001);
    NewVersionEvent() : QEvent(EventType) {}
    QString versionText; // line 1 of the version file, trimmed
};

class VersionChecker : public QObject
{
    Q_OBJECT
public:
    // Limits of one check: redirects followed, bytes of reply body kept, and
    // the time one request may take before the check gives up.
    static constexpr int MaxRedirects = 10;
    static constexpr qint64 MaxBodyBytes = 16 * 1024;
    static constexpr qint64 MaxRedirectBodyBytes = 4 * 1024;
    static constexpr int DefaultTimeLimitMs = 20000;

    explicit VersionChecker(QObject *parent = nullptr);
    ~VersionChecker() override;

    // Where every checker made from now on asks: the product site's
    // "/versioncheck/" unless tests point it at a loopback server.
    static QString serverAddress();
    static void setServerAddress(const QString &address);
    static void setTimeLimit(int ms);

    // Starts one check; its result comes later as exactly one of the two
    // signals. Connect them first.
    void CheckVersion();
    static QString GetUserAgent();
    // Where a redirect from `from` may lead: an http or https address with a
    // host, never from https down to http.
    static bool acceptableRedirect(const QUrl &from, const QUrl &to);

    // Why the last check failed, for the user; empty after a result.
    QString errorText() const { return failure; }

signals:
    void VersionChecked(QString verstr, QString build);
    void VersionCheckError();

private slots:
    void readResponseHeader();
    void readBody();
    void httpRequestFinished();
    void timeExpired();

private:
    void request(const QUrl &url);
    void fail(const QString &why);
    void dropReply();

    QUrl versionUrl;
    QNetworkAccessManager *http;
    QTimer timeoutTimer;
    QPointer<QNetworkReply> reply;
    QByteArray body;
    qint64 discarded = 0; // bytes of a redirect's body skipped
    int redirects = 0;
    bool headerRead = false;
    bool redirected = false;
    QString versionText;
    QString buildText;
    QString failure;
    bool resultSent = false;
};
