// The daily diagnostic log file.
#pragma once

#include <QDateTime>
#include <QString>
#include <atomic>

// All diagnostic lines of the application go through WriteToLog, from any
// thread. Nothing ever reads the log back; it is for diagnosis only.
class RVTLogger
{
public:
    RVTLogger() = delete;

    // Lines above this level are not written; 0 unless the settings raise it.
    static std::atomic<int> LogLevel;

    // Appends "<date-time>\t<text>\n" to "ruvix<yyyyMMdd>.log" in the log
    // folder, when `level` does not exceed LogLevel. Failures are silent.
    static void WriteToLog(int level, const QString &text);

    // Replaces the clock (tests cross midnight with it); null restores it.
    using Clock = QDateTime (*)();
    static void setClock(Clock clock);
};
