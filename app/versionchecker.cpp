#include "versionchecker.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSysInfo>

const unsigned char majorversion = 2;
const unsigned char minorversion = 7;
const int buildnumber = 177;

namespace
{

QString &serverAddressSetting()
{
    static QString address = productSiteAddress() + QStringLiteral("/versioncheck/");
    return address;
}

int &timeLimitSetting()
{
    static int ms = VersionChecker::DefaultTimeLimitMs;
    return ms;
}

// Keeps what the platform reports about itself to the characters a header
// token may carry, so nothing from the system's release file can end the
// header line or smuggle another field in.
QString headerToken(const QString &text)
{
    QString token;
    for (const QChar c : text) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
            (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('-') ||
            c == QLatin1Char('_'))
            token += c;
    }
    return token.isEmpty() ? QStringLiteral("Unknown") : token;
}

// One line as a 1,024-byte read buffer gives it: at most 1,023 bytes, the
// line break kept.
QString readVersionLine(QBuffer &buffer)
{
    return QString::fromUtf8(buffer.readLine(1024));
}

} // namespace

QString productSiteAddress()
{
    return QStringLiteral("https://www.ruvanta.org");
}

QString productDownloadAddress()
{
    return productSiteAddress() + QStringLiteral("/download.opp");
}

bool isNewerVersion(const QString &verstr, const QString &build)
{
    // ASCII digits and a real dot only: "2 9", "3-0" or "2x8" are no version
    // at all, and a file that names none is no answer, never "newer".
    static const QRegularExpression pattern(QStringLiteral("^([0-9]+)\\.([0-9]+)\\s*$"));
    const QRegularExpressionMatch match = pattern.match(verstr);
    if (!match.hasMatch())
        return false;
    bool ok = false;
    const uint major = match.captured(1).toUInt(&ok);
    if (!ok)
        return false;
    const uint minor = match.captured(2).toUInt(&ok);
    if (!ok)
        return false;
    const QString buildText = build.isEmpty() ? QStringLiteral("0") : build;
    const unsigned long newBuild = buildText.trimmed().toULong(&ok);
    const unsigned long ourBuild = static_cast<unsigned long>(buildnumber);
    if (major != majorversion)
        return major > majorversion;
    if (minor != minorversion)
        return minor > minorversion;
    return ok && newBuild > ourBuild;
}

VersionChecker::VersionChecker(QObject *parent)
    : QObject(parent), versionUrl(serverAddress()), http(new QNetworkAccessManager(this))
{
    timeoutTimer.setSingleShot(true);
    connect(&timeoutTimer, &QTimer::timeout, this, &VersionChecker::timeExpired);
}

VersionChecker::~VersionChecker()
{
    resultSent = true;
    dropReply();
}

QString VersionChecker::serverAddress()
{
    return serverAddressSetting();
}

void VersionChecker::setServerAddress(const QString &address)
{
    serverAddressSetting() = address;
}

void VersionChecker::setTimeLimit(int ms)
{
    timeLimitSetting() = ms;
}

QString VersionChecker::GetUserAgent()
{
    return QStringLiteral("Ruvix/%1.%2 Linux/%3-%4 Build: %5")
        .arg(majorversion)
        .arg(minorversion)
        .arg(headerToken(QSysInfo::productType()), headerToken(QSysInfo::productVersion()))
        .arg(buildnumber);
}

bool VersionChecker::acceptableRedirect(const QUrl &from, const QUrl &to)
{
    const QString scheme = to.scheme().toLower();
    if (!to.isValid() || to.host().isEmpty())
        return false;
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && from.scheme().toLower() != QLatin1String("https");
}

void VersionChecker::CheckVersion()
{
    redirects = 0;
    versionUrl = QUrl(serverAddress());
    request(versionUrl);
}

void VersionChecker::request(const QUrl &url)
{
    dropReply();
    body.clear();
    discarded = 0;
    headerRead = false;
    redirected = false;

    QNetworkRequest header(url);
    // Redirects are followed here, not by the client, so that their number,
    // their targets and a fall from https to http are under this check's rules.
    header.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    header.setHeader(QNetworkRequest::UserAgentHeader, GetUserAgent());
    header.setRawHeader("Connection", "Keep-Alive");
    reply = http->get(header);
    // Bounds what the client buffers ahead of our reads.
    reply->setReadBufferSize(MaxBodyBytes);
    connect(reply, &QNetworkReply::metaDataChanged, this, &VersionChecker::readResponseHeader);
    connect(reply, &QIODevice::readyRead, this, &VersionChecker::readBody);
    connect(reply, &QNetworkReply::finished, this, &VersionChecker::httpRequestFinished);
    timeoutTimer.start(timeLimitSetting());
}

void VersionChecker::readResponseHeader()
{
    if (!reply || headerRead)
        return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    headerRead = true;
    const int code = status.toInt();
    if (code == 200)
        return;
    if (code != 301 && code != 302) {
        fail(tr("the server answered with status %1").arg(code));
        return;
    }
    if (++redirects > MaxRedirects) {
        fail(tr("the server redirected more than %1 times").arg(MaxRedirects));
        return;
    }
    const QByteArray location = reply->rawHeader("Location").trimmed();
    const QUrl target = versionUrl.resolved(QUrl(QString::fromLatin1(location)));
    if (location.isEmpty() || !acceptableRedirect(versionUrl, target)) {
        fail(tr("the server redirected to an unusable address"));
        return;
    }
    versionUrl = target;
    redirected = true;
}

void VersionChecker::readBody()
{
    if (!reply)
        return;
    readResponseHeader();
    if (!reply)
        return;
    if (redirected) {
        // Nothing of a redirect's body is used: a few KiB are let through so
        // the connection can be reused, more is not waited for.
        discarded += reply->skip(MaxRedirectBodyBytes + 1 - discarded);
        if (discarded > MaxRedirectBodyBytes)
            request(versionUrl);
        return;
    }
    body += reply->read(MaxBodyBytes + 1 - body.size());
    if (body.size() > MaxBodyBytes)
        fail(tr("the version file is too large"));
}

void VersionChecker::timeExpired()
{
    fail(tr("the server did not answer in time"));
}

void VersionChecker::httpRequestFinished()
{
    timeoutTimer.stop();
    if (!reply || resultSent)
        return;
    const QNetworkReply *finished = reply;
    readBody();
    if (reply != finished)
        return; // failed, or already asking where a redirect leads
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorString = reply->errorString();
    reply->disconnect(this);
    reply->deleteLater();
    reply = nullptr;

    if (redirected) {
        request(versionUrl);
        return;
    }
    if (!headerRead || error != QNetworkReply::NoError) {
        fail(tr("the server could not be reached (%1)").arg(errorString));
        return;
    }
    QBuffer buffer(&body);
    buffer.open(QIODevice::ReadOnly);
    versionText = readVersionLine(buffer);
    if (versionText.isEmpty()) {
        fail(tr("the version file is empty"));
        return;
    }
    buildText = readVersionLine(buffer);
    failure.clear();
    resultSent = true;
    emit VersionChecked(versionText, buildText);
}

void VersionChecker::fail(const QString &why)
{
    timeoutTimer.stop();
    dropReply();
    if (resultSent)
        return;
    resultSent = true;
    failure = why;
    emit VersionCheckError();
}

void VersionChecker::dropReply()
{
    if (!reply)
        return;
    QNetworkReply *finished = reply;
    reply = nullptr;
    finished->disconnect(this);
    // Deleting an unfinished reply closes its connection; abort() would also
    // report an error that a status reply may already have reported.
    finished->deleteLater();
}
