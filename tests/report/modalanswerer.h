#pragma once

// Answers the modal dialogs a test provokes, as a user would: message boxes
// are read and closed with OK, the trace-time dialog gets the hours, minutes
// and seconds set here and is accepted (or cancelled). Dialogs that close
// themselves (the DNS lookup) are left alone unless asked to cancel them.
#include "qdnsacquisitiondialog.h"
#include "timetypedialog.h"
#include "ui_timetypedialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QSpinBox>
#include <QStringList>
#include <QTimer>

class ModalAnswerer : public QObject
{
public:
    ModalAnswerer()
    {
        connect(&timer, &QTimer::timeout, this, &ModalAnswerer::answer);
        timer.start(10);
    }

    QStringList messages;   // texts of the message boxes closed, in order
    QList<Qt::TextFormat> formats; // and how each box read its text
    int timeDialogs = 0;    // trace-time dialogs answered
    bool acceptTime = true; // accept the trace-time dialog, else cancel it
    int hours = 0, minutes = 0, seconds = 0;
    bool cancelDns = false; // cancel the DNS lookup dialog as soon as it shows

private:
    void answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            if (box == lastBox)
                return;
            lastBox = box;
            messages << box->text();
            formats << box->textFormat();
            QTimer::singleShot(0, box, [box]() { box->done(QMessageBox::Ok); });
        } else if (auto *lookup = qobject_cast<QDnsAcquisitionDialog *>(modal)) {
            if (cancelDns)
                QTimer::singleShot(0, lookup, [lookup]() { lookup->reject(); });
        } else if (auto *dialog = qobject_cast<TimeTypeDialog *>(modal)) {
            if (dialog == lastDialog)
                return;
            lastDialog = dialog;
            ++timeDialogs;
            dialog->ui->HourSpinBox->setValue(hours);
            dialog->ui->MinSpinBox->setValue(minutes);
            dialog->ui->SecSpinBox->setValue(seconds);
            QTimer::singleShot(0, dialog, [dialog, accept = acceptTime]() {
                if (accept)
                    dialog->ui->OkButton->click();
                else
                    dialog->ui->CancelButton->click();
            });
        }
    }

    QTimer timer;
    QPointer<QMessageBox> lastBox;
    QPointer<TimeTypeDialog> lastDialog;
};
