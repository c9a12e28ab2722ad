#include "qdnsacquisitiondialog.h"

#include "ui_qdnsacquisitiondialog.h"

#include <QHostInfo>
#include <QMetaObject>

QDnsAcquisitionDialog::QDnsAcquisitionDialog(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::QDnsAcquisitionDialogClass>())
{
    ui->setupUi(this);
    // A sheet on macOS; elsewhere the same effect is a window-modal dialog.
    setWindowModality(Qt::WindowModal);
}

QDnsAcquisitionDialog::~QDnsAcquisitionDialog()
{
    // The MX lookup is a child of the dialog and goes with it; an address
    // lookup's answer finds no receiver.
    if (lookup) {
        lookup->disconnect(this);
        lookup->abort();
    }
}

int QDnsAcquisitionDialog::Acquire(const QString &name, bool mx)
{
    Start(name, mx);
    return exec();
}

void QDnsAcquisitionDialog::Start(const QString &name, bool mx)
{
    ui->label->setText(mx ? tr("Performing DNS MX records lookup...")
                          : tr("Performing DNS A records lookup..."));
    pendingResult = -1;
    errorText.clear();
    lookupName = name;
    lookupMx = mx;
    dropLookups();
    if (mx) {
        lookup = new QDnsLookup(QDnsLookup::MX, name, this);
        connect(lookup, &QDnsLookup::finished, this, &QDnsAcquisitionDialog::reportMx);
        lookup->lookup();
    } else {
        // The system resolver, as for every other target name: unlike Qt
        // 6.4's DNS lookup, which reports an empty answer and a server that
        // never answered with the same error, it tells the two apart.
        addressLookupId = QHostInfo::lookupHost(name, this, [this](const QHostInfo &info) { reportA(info); });
    }
}

// An address lookup is left to finish and its answer dropped by its id:
// Qt's abortHostLookup loses the answer's receiver once the lookup has
// started.
void QDnsAcquisitionDialog::dropLookups()
{
    // The old lookup may be the one whose signal runs this very call.
    if (lookup) {
        lookup->disconnect(this);
        lookup->abort();
        lookup->deleteLater();
        lookup = nullptr;
    }
    addressLookupId = -1;
}

QString QDnsAcquisitionDialog::failureText() const
{
    return (lookupMx ? tr("The DNS lookup of the mail exchangers of \"%1\" failed:\n%2")
                     : tr("The DNS lookup of the addresses of \"%1\" failed:\n%2"))
        .arg(lookupName, errorText);
}

// Qt 6.4 reports an empty answer (the name exists without mail exchangers)
// as an invalid reply, the same error as for a server that never answered
// or does not implement the query: all of them end without records, and
// the A lookup that follows tells whether the server answers at all. A
// server failure or a refusal is no answer.
void QDnsAcquisitionDialog::reportMx()
{
    if (!lookup || !lookup->isFinished())
        return;
    mxRecords.clear();
    switch (lookup->error()) {
    case QDnsLookup::NoError: mxRecords = lookup->mailExchangeRecords(); break;
    case QDnsLookup::NotFoundError:
    case QDnsLookup::InvalidReplyError: break;
    case QDnsLookup::OperationCancelledError: return;
    default:
        errorText = lookup->errorString();
        finish(Failed);
        return;
    }
    finish(Accepted);
}

// A records only: an address of another family is no A record. "No such
// name" and a name without addresses are answers; a time-out, a server
// failure or a refusal is none.
void QDnsAcquisitionDialog::reportA(const QHostInfo &info)
{
    if (info.lookupId() != addressLookupId)
        return;
    addressLookupId = -1;
    aRecords.clear();
    if (info.error() != QHostInfo::NoError && info.error() != QHostInfo::HostNotFound) {
        errorText = tr("The name server gave no usable answer.");
        finish(Failed);
        return;
    }
    for (const QHostAddress &address : info.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            aRecords.append(address);
    }
    finish(Accepted);
}

void QDnsAcquisitionDialog::finish(int result)
{
    if (isVisible())
        done(result);
    else
        pendingResult = result;
}

void QDnsAcquisitionDialog::done(int result)
{
    if (lookup && !lookup->isFinished()) {
        lookup->disconnect(this);
        lookup->abort();
    }
    addressLookupId = -1;
    QDialog::done(result);
}

void QDnsAcquisitionDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // exec() shows the dialog before it runs its event loop, so an answer
    // that is already here ends the dialog once that loop runs.
    if (pendingResult >= 0) {
        const int result = pendingResult;
        pendingResult = -1;
        QMetaObject::invokeMethod(
            this, [this, result] { done(result); }, Qt::QueuedConnection);
    }
}
