// The progress window of the framework's operations, turned from the engine's callbacks.
#pragma once

#include "framework_export.h"

#include "dialogs/views.h"

#include <cstdint>
#include <memory>

class VXF_API ProgressDialog {
  public:
    // A window whose layout cannot be loaded still gives a dialog: it shows nothing and is never
    // cancelled.
    static std::unique_ptr<ProgressDialog> progressDialogWithTitle(const QString& title,
                                                                   const QString& prompt);
    ~ProgressDialog();
    ProgressDialog(const ProgressDialog&) = delete;
    ProgressDialog& operator=(const ProgressDialog&) = delete;

    void initRun();
    void nextRun();
    void stopRun();
    bool checkCancelButton() const { return m_cancelIsPressed; }
    void setProgress(double percent);
    void setText(const QString& text);
    void setTitle(const QString& title);
    void setPrompt(const QString& prompt) { m_prompt = prompt; }
    QString getPrompt() const { return m_prompt; }
    // Microseconds since the last setTime.
    uint64_t interval() const;
    void setTime();
    void pressCancelButton();
    ProgressView* window() const { return m_view.get(); }

    // The body of the operations' progress callbacks: redraws at most every 500000 microseconds
    // except at the start of an item (done 0), always turning the session. Answers 1.
    // Whole percents, or tenths when wholePercents is off (decryption shows those).
    int progressCallback(int64_t done, int64_t total, const char* name, bool wholePercents = true);
    // The body of the continue callbacks: 1 to go on, 0 once Cancel was pressed.
    int continueCallback();

    static constexpr uint64_t kRedrawInterval = 500000;

  private:
    ProgressDialog();
    std::unique_ptr<ProgressView> m_view;
    bool m_cancelIsPressed = false;
    bool m_sessionOpen = false;
    QString m_prompt;
    uint64_t m_t = 0;
};
