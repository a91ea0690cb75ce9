// A window for Vornex Wipe's controller that records what it is told, and whose selection and
// mode the test sets, as a user would.
#pragma once

#include "diskwipe/wipe_controller.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <functional>

class ScriptedWipeWindow : public WipeWindowView {
  public:
    void setVolumes(const QList<WipeVolume>& list) override {
        volumes = list;
        selection.clear();
        ++rebuilds;
        if (onRebuild) onRebuild();
    }
    QList<int> selectedRows() const override { return selection; }
    WipeMode mode() const override { return chosenMode; }
    void setStartEnabled(bool enabled) override { startEnabled = enabled; }
    void setControlsEnabled(bool enabled) override { controlsEnabled = enabled; }
    void setCloseTitle(const QString& title) override { closeTitle = title; }
    void setOptionsEnabled(bool enabled) override { optionsEnabled = enabled; }
    void setMenuItemEnabled(bool enabled) override { menuItemEnabled = enabled; }
    void setLabel(const QString& text) override {
        label = text;
        labels << text;
    }
    void setProgress(int percent) override {
        progress = percent;
        values << percent;
        if (onProgress) onProgress();
    }
    void setIndeterminate(bool on) override {
        indeterminate = on;
        indeterminateChanges << on;
    }
    void closeWindow() override { closed = true; }

    // The row of the volume at mountPoint, or -1.
    int rowOf(const QByteArray& mountPoint) const {
        for (int i = 0; i < volumes.size(); ++i)
            if (volumes[i].mountPoint == mountPoint) return i;
        return -1;
    }
    // Selects the volume at mountPoint alone, as a click on its row does.
    bool select(WipeController& controller, const QByteArray& mountPoint) {
        const int row = rowOf(mountPoint);
        selection = row < 0 ? QList<int>() : QList<int>{row};
        controller.itemSelect();
        return row >= 0;
    }
    void choose(WipeController& controller, WipeMode mode) {
        chosenMode = mode;
        controller.typeSelect();
    }
    bool labelShown(const QString& text) const { return labels.contains(text); }

    QList<WipeVolume> volumes;
    QList<int> selection;
    WipeMode chosenMode = WipeMode::Standard;
    bool startEnabled = false;
    bool controlsEnabled = true;
    bool optionsEnabled = true;
    bool menuItemEnabled = false;
    bool indeterminate = false;
    bool closed = false;
    QString closeTitle;
    QString label;
    int progress = 0;
    int rebuilds = 0;
    QStringList labels;
    QList<int> values;
    QList<bool> indeterminateChanges;
    std::function<void()> onProgress;
    std::function<void()> onRebuild;
};

// Runs the event loop until the worker started last has ended (at most timeoutMs); false when it
// had not. Called right after Start, before the event loop has run again.
inline bool waitForWorker(WipeController& controller, int timeoutMs = 30000) {
    QEventLoop loop;
    QObject::connect(&controller, &WipeController::workerFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, [&loop] { loop.exit(1); });
    return loop.exec() == 0;
}
