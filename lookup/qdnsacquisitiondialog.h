// The small window-modal dialog that finds the mail exchangers (MX records)
// of an e-mail domain, or its addresses (A records), on the GUI thread.
#pragma once

#include <QDialog>
#include <QDnsLookup>
#include <QHostAddress>
#include <QList>
#include <memory>

class QHostInfo;

namespace Ui
{
class QDnsAcquisitionDialogClass;
}

class QDnsAcquisitionDialog : public QDialog
{
    Q_OBJECT

public:
    // Result of Acquire besides Accepted and Rejected: the name server gave
    // no answer to go by (server failure, refusal, time-out), so nothing is
    // known about the records.
    enum { Failed = 2 };

    explicit QDnsAcquisitionDialog(QWidget *parent);
    ~QDnsAcquisitionDialog() override;

    // Looks up the MX (mx true) or A records of name and waits in the
    // window-modal dialog: Accepted when the answer is in (the records are in
    // mxRecords or aRecords, empty when the name has none), Rejected when the
    // user cancelled, Failed when the lookup failed (see failureText()).
    // An MX lookup that ends without records accepts, also when the server
    // may not have answered (Qt cannot tell): the A lookup that follows
    // tells, and fails when no answer came.
    int Acquire(const QString &name, bool mx);

    // Starts the lookup without showing the dialog; Acquire uses it. An
    // answer that comes before the dialog is shown is kept and ends the next
    // exec() at once.
    void Start(const QString &name, bool mx);

    // The sentence to show the user after Failed.
    QString failureText() const;

    // Mail servers of the last MX lookup in the order QDnsLookup gives them:
    // by preference, equal preferences shuffled (RFC 5321).
    QList<QDnsMailExchangeRecord> mxRecords;
    // Addresses of the last A lookup.
    QList<QHostAddress> aRecords;

    // Ends the dialog; a lookup still running (after Cancel) is dropped, so
    // its late answer changes nothing.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void reportMx();
    void reportA(const QHostInfo &info);

private:
    void dropLookups();
    void finish(int result);

    std::unique_ptr<Ui::QDnsAcquisitionDialogClass> ui;
    QDnsLookup *lookup = nullptr; // the MX lookup
    int addressLookupId = -1;     // the A lookup; its answer is dropped once this changes
    QString lookupName;
    bool lookupMx = true;
    QString errorText;
    int pendingResult = -1; // an answer that came while the dialog was hidden
};
