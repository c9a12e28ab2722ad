#include "qdnsacquisitiondialog.h"

#include "ui_qdnsacquisitiondialog.h"

#include <QMetaObject>
#include <QRandomGenerator>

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
        startLookup(QDnsLookup::MX, name, &QDnsAcquisitionDialog::reportMx);
    else
        startLookup(QDnsLookup::A, name, &QDnsAcquisitionDialog::reportA);
}

void QDnsAcquisitionDialog::startLookup(QDnsLookup::Type type, const QString &name,
                                        void (QDnsAcquisitionDialog::*slot)())
{
    // The old lookup may be the one whose signal runs this very call.
    if (lookup) {
        lookup->disconnect(this);
        lookup->abort();
        lookup->deleteLater();
    }
    lookup = new QDnsLookup(type, name, this);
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
// both for an empty answer (the name exists without records of the type)
// and for a name server that never answered: that one starts a probe to
// tell the two apart.
bool QDnsAcquisitionDialog::answered()
{
    switch (lookup->error()) {
    case QDnsLookup::NoError:
    case QDnsLookup::NotFoundError: return true;
    case QDnsLookup::OperationCancelledError: return false;
    case QDnsLookup::InvalidReplyError:
        startLookup(QDnsLookup::A, probeName(), &QDnsAcquisitionDialog::reportProbe);
        return false;
    default:
        errorText = lookup->errorString();
        finish(Failed);
        return false;
    }
}

// The probe asks for the address of a made-up name below the one looked
// up. A server that answers for the name answers this with "no such name"
// (or, under a wildcard, with records), which Qt reports apart from that
// error, so the probe ends with it only when no answer came. It takes the
// same way as the first query, to the same zone's servers, and its label is
// new each time, so that no cache on the way answers for servers that no
// longer do. (A wildcard owning only other types gives an empty answer
// again: the dialog then says the lookup failed rather than guess.) Other
// probes are not sound. Many servers refuse a query for every record type
// (ANY) or do not implement it, as RFC 8482 lets them; a refusal may come
// from the first server on the way, not the name's, and Qt 6.4 reports
// "not implemented" with that same error. The start of authority (SOA) of
// a name that is not a zone's apex is an empty answer too.
QString QDnsAcquisitionDialog::probeName() const
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString label;
    for (int i = 0; i < 16; ++i)
        label += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]);
    return label + QLatin1Char('.') + lookupName;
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

// "No such name" or records for the made-up name: the server answers for
// the name, so the first lookup had an empty answer. Anything else (no
// answer, a refusal, a server failure) leaves the records unknown.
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
