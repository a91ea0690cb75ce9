#include "operations/op_support.h"

#include "dialogs/alert.h"
#include "dialogs/overwrite_dialog.h"
#include "files/file_utils.h"
#include "preferences/preferences.h"
#include "vornex/callbacks.h"
#include "vornex/files.h"
#include "vornex/sdk.h"
#include "vornex/wipe.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace ops {

Preferences& prefs() {
    return *Preferences::preferencesWithDomainName(kVornexDomain);
}

void setPasses() {
    Preferences& p = prefs();
    SetMemPasses(p.getInt(QStringLiteral("sdOverwriteMem"), 10));
    SetDiskPasses(p.getInt(QStringLiteral("sdOverwriteHD"), 4));
}

void runLoopOneSecond() {
    if (QCoreApplication::instance() != nullptr) {
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
    } else {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

PassphraseBlock::PassphraseBlock() : m_block(static_cast<char*>(smalloc(256))) {
    if (m_block) std::memset(m_block, 0, 256);
}

void PassphraseBlock::release() {
    if (m_block) sfree(m_block);
    m_block = nullptr;
}

bool copyPath(const char* path, char* buffer) {
    const std::size_t n = std::strlen(path);
    if (n >= VX_CALLBACK_BUFFER) {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, path, n + 1);
    return true;
}

int askOverwrite(std::unique_ptr<OverwriteDialog> dialog, const char* path, char* newPath) {
    if (!dialog) return 0;
    dialog->setFilename(path);
    const int answer = dialog->run();
    // A path too long for the engine's buffer is never shortened into another one.
    if (!dialog->getFilename(newPath)) return 0;
    return answer;
}

OperationOutcome secureDeleteItems(const QStringList& items) {
    OperationOutcome outcome;
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        const QByteArray path = QFile::encodeName(items[i]);
        switch (GetUnixFileType(path.constData())) {
        case 1:
            if (File_rmdir(path.constData()) != 0) {
                showAlert(QStringLiteral("Error deleting folder: "), items[i]);
                outcome.status = OperationStatus::Failed;
                return outcome;
            }
            break;
        case 0: {
            const int32_t r = WipeFile(path.constData());
            if (r != 0) {
                if (r != kVxErrCancelled)
                    showAlert(QStringLiteral("Error deleting files"),
                              QString::fromUtf8(GetErrorText(r)));
                return outcomeOfCode(r);
            }
            break;
        }
        case 2:
            if (std::remove(path.constData()) != 0) {
                showAlert(QStringLiteral("Error deleting symbolic link: "), items[i]);
                outcome.status = OperationStatus::Failed;
                return outcome;
            }
            break;
        default:
            break;
        }
    }
    return outcome;
}

} // namespace ops
