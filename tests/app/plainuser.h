#pragma once

// Running programs the way a desktop user does: as the unprivileged user
// "nobody", from a folder that honours the set-user-ID bit. Root only.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

struct PlainUser {
    uid_t uid = 65534;
    gid_t gid = 65534;

    PlainUser()
    {
        struct passwd entry, *found = nullptr;
        char buffer[1024];
        if (getpwnam_r("nobody", &entry, buffer, sizeof buffer, &found) == 0 && found) {
            uid = found->pw_uid;
            gid = found->pw_gid;
        }
    }

    // The command line that runs `command` with every user and group id the
    // plain user's and no supplementary groups.
    QStringList wrap(const QStringList &command) const { return wrapAs(uid, gid, command); }

    // The same as another user.
    static QStringList wrapAs(uid_t uid, gid_t gid, const QStringList &command)
    {
        return QStringList{"setpriv", QString("--reuid=%1").arg(uid), QString("--regid=%1").arg(gid),
                           "--clear-groups", "--"} +
               command;
    }
};

// A fresh folder on a file system not mounted nosuid (the temporary folder
// first, else the build folder), with a home folder for the plain user
// inside. Only the plain user (and root) may enter it: the set-user-ID root
// programs put there are sanitizer builds, whose runtime reads options such
// as ASAN_OPTIONS as root before main, so no other user must be able to
// start them. The folder goes with the object.
class SetuidFolder
{
public:
    explicit SetuidFolder(const PlainUser &user)
    {
        for (const QString &base : {QDir::tempPath(), QStringLiteral(RUVANTA_BINARY_DIR)}) {
            struct statvfs info;
            if (statvfs(QFile::encodeName(base).constData(), &info) != 0 || (info.f_flag & ST_NOSUID))
                continue;
            m_dir = std::make_unique<QTemporaryDir>(base + "/ruvanta-suid-XXXXXX");
            if (!m_dir->isValid())
                continue;
            const QByteArray folder = QFile::encodeName(m_dir->path());
            if (chown(folder.constData(), user.uid, user.gid) != 0 || chmod(folder.constData(), 0700) != 0)
                continue;
            QDir(m_dir->path()).mkdir("home");
            if (chown(QFile::encodeName(home()).constData(), user.uid, user.gid) != 0)
                continue;
            return;
        }
        m_dir.reset();
    }

    bool isValid() const { return m_dir && m_dir->isValid(); }
    QString path() const { return m_dir->path(); }
    QString home() const { return m_dir->path() + "/home"; }

    // A copy of `program` owned by root with mode `mode` (and owner `owner`).
    QString copy(const QString &program, mode_t mode, uid_t owner = 0) const
    {
        return copyAs(program, path() + "/" + QFileInfo(program).fileName(), mode, owner);
    }

    // The same at `target`, a path inside the folder.
    static QString copyAs(const QString &program, const QString &target, mode_t mode, uid_t owner = 0)
    {
        QFile::remove(target);
        if (!QFile::copy(program, target))
            return QString();
        const QByteArray name = QFile::encodeName(target);
        // chown clears the set-user-ID bit: owner first, mode after.
        if (chown(name.constData(), owner, 0) != 0 || chmod(name.constData(), mode) != 0)
            return QString();
        return target;
    }

    // The plain user's settings store of the program, with the update check
    // and geolocation off: a window started here reaches no outside address
    // and waits on no network at start.
    bool writeOfflineSettings(const PlainUser &user) const
    {
        const QString config = home() + "/.config/QUINTAR";
        if (!QDir().mkpath(config))
            return false;
        {
            QSettings store(config + "/Ruvanta.conf", QSettings::IniFormat);
            store.setValue("general/chkupddisable", 1);
            store.setValue("geo/enabled", 0);
        }
        for (const QString &path : {home() + "/.config", config, config + "/Ruvanta.conf"})
            if (chown(QFile::encodeName(path).constData(), user.uid, user.gid) != 0)
                return false;
        return true;
    }

    // Environment for a program run as the plain user: its own home, and the
    // leak check off (the run ends by a signal or through a message box; the
    // check is for the tests of the code itself).
    QProcessEnvironment environment(const QString &platform) const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("HOME", home());
        e.remove("XDG_RUNTIME_DIR");
        e.remove("XDG_CONFIG_HOME");
        e.remove("XDG_STATE_HOME");
        e.insert("QT_QPA_PLATFORM", platform);
        e.insert("ASAN_OPTIONS", "detect_leaks=0");
        return e;
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// The lines of /proc/PID/status, by their names ("Uid", "CapEff"...).
inline QMap<QString, QString> processStatus(qint64 pid)
{
    QMap<QString, QString> fields;
    QFile file(QString("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return fields;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0)
            fields.insert(QString::fromLatin1(line.left(colon)), QString::fromLatin1(line.mid(colon + 1)).simplified());
    }
    return fields;
}
