// Started as root by tst_mailhandoff: becomes a plain user that keeps only
// CAP_NET_RAW (as the application does after start-up, here even in the
// inheritable and ambient sets), then starts a plain child and hands a file
// to the mail program. Both children record their capabilities.
//   mailcapprobe <uid> <file to attach> <status file of the plain child>
#include "mailhandoff.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

static bool keepOnlyNetRaw(uid_t uid)
{
    if (prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0 || setgroups(0, nullptr) != 0 ||
        setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0)
        return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    const unsigned bit = 1u << CAP_NET_RAW;
    data[0].effective = data[0].permitted = data[0].inheritable = bit;
    if (syscall(SYS_capset, &header, data) != 0)
        return false;
    return prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_RAW, 0, 0) == 0;
}

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    if (!keepOnlyNetRaw(uid_t(atoi(argv[1]))))
        return 3;
    QCoreApplication app(argc, argv);
    // The control: a child started without the mail sender's care.
    QProcess plain;
    plain.start("/bin/sh", {"-c", QString("grep '^Cap' /proc/self/status > '%1'").arg(argv[3])});
    if (!plain.waitForFinished(30000))
        return 4;
    int result = 5;
    MailSender::SendSingleFileToEmail("Ruvanta trace report.", "  ", QString::fromLocal8Bit(argv[2]),
                                      [&](bool ok, const QString &error) {
                                          QTextStream(stdout) << (ok ? "ok" : error) << "\n";
                                          result = ok ? 0 : 6;
                                          app.quit();
                                      });
    app.exec();
    return result;
}
