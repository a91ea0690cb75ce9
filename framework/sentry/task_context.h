// What one run of the agent's worker carries from step to step: the checks loaded for it, the
// closing action its checks asked for, the thorough wipe's counters, the progress window and the
// facilities it reaches the desktop through. One object per run, passed along.
#pragma once

#include "framework_export.h"

#include "checks/sentry_check_array.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <cstdint>
#include <functional>

class ClosingFacility;
class SentryProgress;

struct VXF_API TaskContext {
    explicit TaskContext(SentryProgress& window) : progress(window) {}

    SentryProgress& progress;
    SentryCheckArray sentryChecks;
    // The closing action asked for by the checks of this run; at most one is sent.
    bool bShutdown = false;
    bool bRestart = false;
    bool bLogoff = false;
    // The thorough wipe's counts: files it expects to treat, files treated.
    uint32_t gNumFiles = 0;
    uint32_t gFilesSoFar = 0;
    // The minute this run looked at (seconds since the epoch).
    int64_t currTime = 0;
    // The archive of the automatic encryption or decryption under way.
    QByteArray arcname;
    // Null: the desktop's (logind and the session managers).
    ClosingFacility* closing = nullptr;
    // The checks of this run whose time passed while the computer slept.
    QList<int> late;
    // What failed in the check under way (one short text each), and the checks of this run that
    // failed, for the tray and the notification.
    QStringList stepFailures;
    struct Failure {
        QString check;
        QStringList what;
    };
    QList<Failure> failedChecks;
};
