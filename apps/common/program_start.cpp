/*
 * Turns what QApplication left of the command line into an error status, and sets the
 * application-wide names, version and icon.
 */
#include "program_start.h"

#include "layouts.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>

#include <cstdio>

int refuseUnknownOptions(int argc, char** argv, const QString& usage) {
    if (argc <= 1) return -1;
    QByteArray unknown;
    // Joins everything after the program's name with single spaces: with "--a" and "-b" left over,
    // the message ends in "--a -b".
    for (int i = 1; i < argc; ++i)
        unknown += (i > 1 ? " " : "") + QByteArray(argv[i]);
    // Only the file name of argv[0] is shown: /usr/bin/tool is reported as tool.
    const QByteArray program = QFileInfo(QFile::decodeName(argv[0])).fileName().toLocal8Bit();
    std::fprintf(stderr, "%s: unknown option %s\n", program.constData(), unknown.constData());
    std::fputs(usage.toLocal8Bit().constData(), stderr);
    return 2;
}

void nameProgram(const QString& executable, const QString& displayName,
                 const QString& iconResource) {
    QApplication::setApplicationName(executable);
    QApplication::setApplicationDisplayName(displayName);
    QApplication::setApplicationVersion(QStringLiteral(VORNEX_VERSION));
    QApplication::setDesktopFileName(executable);
    loadSuiteResources();
    QApplication::setWindowIcon(QIcon::fromTheme(executable, QIcon(iconResource)));
}
