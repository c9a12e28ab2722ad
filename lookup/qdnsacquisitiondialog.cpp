#include "qdnsacquisitiondialog.h"

#include "ui_qdnsacquisitiondialog.h"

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
    // The lookups are children of the dialog and go with it.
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
    if (mx)
        startLookup(QDnsLookup::MX, &QDnsAcquisitionDialog::reportMx);
    else
        startLookup(QDnsLookup::A, &QDnsAcquisitionDialog::reportA);
}

void QDnsAcquisitionDialog::startLookup(QDnsLookup::Type type, void (QDnsAcquisitionDialog::*slot)())
{
    // The old lookup may be the one whose signal runs this very call.
    if (lookup) {
        lookup->disconnect(this);
        lookup->abort();
        lookup->deleteLater();
    }
    lookup = new QDnsLookup(type, lookupName, this);
    connect(lookup, &QDnsLookup::finished, this, slot);
    lookup->lookup();
}

QString QDnsAcquisitionDialog::failureText() const
{
    return (lookupMx ? tr("The DNS lookup of the mail exchangers of \"%1\" failed:\n%2")
                     : tr("The DNS lookup of the addresses of \"%1\" failed:\n%2"))
        .arg(lookupName, errorText);
}

// Whether the finished lookup is an answer (records, or "no such name").
// Other errors end the dialog with Failed, except the one that Qt 6.4 gives
// both for an empty answer (the name exists without records of the type) and
// for a time-out: that one starts a lookup of every record type of the name
// to tell the two apart.
bool QDnsAcquisitionDialog::answered()
{
    switch (lookup->error()) {
    case QDnsLookup::NoError:
    case QDnsLookup::NotFoundError: return true;
    case QDnsLookup::OperationCancelledError: return false;
    case QDnsLookup::InvalidReplyError:
        startLookup(QDnsLookup::ANY, &QDnsAcquisitionDialog::reportProbe);
        return false;
    default:
        errorText = lookup->errorString();
        finish(Failed);
        return false;
    }
}

void QDnsAcquisitionDialog::reportMx()
{
    if (!lookup || !lookup->isFinished())
        return;
    mxRecords.clear();
    if (!answered())
        return;
    if (lookup->error() == QDnsLookup::NoError)
        mxRecords = lookup->mailExchangeRecords();
    finish(Accepted);
}

void QDnsAcquisitionDialog::reportA()
{
    if (!lookup || !lookup->isFinished())
        return;
    aRecords.clear();
    if (!answered())
        return;
    if (lookup->error() == QDnsLookup::NoError) {
        for (const QDnsHostAddressRecord &record : lookup->hostAddressRecords())
            aRecords.append(record.value());
    }
    finish(Accepted);
}

// The name answers to some query (or does not exist): the first lookup had
// an empty answer. Otherwise the server did not answer usefully.
void QDnsAcquisitionDialog::reportProbe()
{
    if (!lookup || !lookup->isFinished())
        return;
    switch (lookup->error()) {
    case QDnsLookup::NoError:
    case QDnsLookup::NotFoundError: finish(Accepted); break;
    case QDnsLookup::OperationCancelledError: break;
    default:
        errorText = tr("The name server gave no usable answer.");
        finish(Failed);
        break;
    }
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
