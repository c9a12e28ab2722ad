// main() for a GUI test whose name lookups are answered from its own hosts
// text only.
#pragma once

#include "privatenameservice.h"

#include <QApplication>
#include <QtTest>

// Enters the private name service before any thread or the application
// object exists (namespaces apply to the whole process), then runs the
// test class. When that fails, `problem` (a QString) holds the reason, so
// that the cases needing it can skip.
#define RUVANTA_MAIN_WITH_PRIVATE_NAMES(TestClass, hostsText, problem)                                      \
    int main(int argc, char **argv)                                                                            \
    {                                                                                                          \
        if (!enterPrivateNameService(hostsText, &problem) && problem.isEmpty())                                \
            problem = QStringLiteral("unknown");                                                               \
        QApplication app(argc, argv);                                                                          \
        TestClass test;                                                                                        \
        return QTest::qExec(&test, argc, argv);                                                                \
    }
