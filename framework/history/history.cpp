#include "history/history.h"

#include <QFile>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/path_text.h"
#include "history/browsers.h"
#include "history/recent_items.h"
#include "history/running.h"

using namespace history;

namespace {

constexpr int32_t kCancelled = 13;

struct Target {
    const char* label;
    int bar;
};

const Target kTargets[] = {
    {"Recent Applications", 10},
    {"Recent Documents", 20},
    {"Recent Servers", 35},
    {"Chrome, Edge, Chromium and Brave", 55},
    {"Firefox", 70},
    {"GNOME Web", 85},
};

QString progressText(int bit) {
    const QString label = historyTargetLabel(bit);
    return bit < 3 ? QStringLiteral("Clear %1...").arg(label)
                   : QStringLiteral("Clear %1 History...").arg(label);
}

QString logHeader(int bit) {
    const QString label = historyTargetLabel(bit);
    return bit < 3 ? QStringLiteral("Clear %1:").arg(label)
                   : QStringLiteral("Clear %1 History:").arg(label);
}

QByteArray absoluteOr(const char* variable, const QByteArray& fallback) {
    const QByteArray value = qgetenv(variable);
    return value.startsWith('/') ? value : fallback;
}

QByteArray withoutTrailingSlash(QByteArray path) {
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// One clearing: its caller, the user's places and the processes' open files, seen once.
class Clearing {
  public:
    Clearing(HistoryContext& context, const HistoryPlaces& places)
        : m_context(context), m_places(places) {}

    int32_t run(uint32_t flags) {
        m_context.progress(QStringLiteral("Clear History..."), 0);
        for (int bit = 0; bit < 6; ++bit) {
            if (!(flags & (1u << bit))) continue;
            const bool goOn = bit < 3 ? recent(bit) : browsers(bit);
            if (!goOn) return kCancelled;
        }
        if (m_result == 0) m_context.progress(QStringLiteral("Clear History..."), 100);
        return m_result;
    }

  private:
    // Bits 0 to 2. Returns false when the user cancelled.
    bool recent(int bit) {
        static const RecentKind kinds[] = {RecentKind::Applications, RecentKind::Documents,
                                           RecentKind::Servers};
        m_context.log(logHeader(bit));
        m_context.progress(progressText(bit), kTargets[bit].bar);
        const RecentOutcome o = clearRecent(kinds[bit], m_places);
        for (const QString& line : o.failures)
            m_context.log(line);
        if (bit < 2) {
            if (o.status == 0) {
                m_context.log(QStringLiteral("(Successful)"));
            } else {
                // The lines above name each failure and its reason.
                m_context.log(QStringLiteral("(Unsuccessful)"));
                m_context.alert(QStringLiteral("Clearing %1 failed.\nThe log tells more.")
                                    .arg(historyTargetLabel(bit)));
            }
            m_result = o.status;
        } else if (o.status != 0) {
            m_context.log(QStringLiteral("(Unsuccessful: OS Error: #%1)").arg(o.status));
        } else if (o.wipe.isEmpty() && o.rowsDeleted == 0) {
            m_context.log(QStringLiteral("No recent servers found."));
        }
        int32_t deleted = 0;
        if (!o.wipe.isEmpty()) deleted = m_result = m_context.deleteFiles(o.wipe);
        // A former list whose secure deletion did not happen (Cancel) does not stay behind.
        for (const QByteArray& copy : o.oldCopies)
            unlink(copy.constData());
        return deleted != kCancelled && m_context.keepGoing();
    }

  public:
    // Bits 3 to 5, only the profiles at folders when only is set. Returns false when the user
    // cancelled.
    bool browsers(int bit, const PathList* only = nullptr) {
        m_context.log(logHeader(bit));
        QList<BrowserProfile> profiles = bit == 3   ? chromiumProfiles(m_places)
                                         : bit == 4 ? firefoxProfiles(m_places)
                                                    : gnomeWebProfiles(m_places);
        if (only)
            profiles.removeIf(
                [only](const BrowserProfile& p) { return !only->contains(p.folder); });
        if (profiles.isEmpty()) {
            m_context.log(QStringLiteral("(Unsuccessful: %1 history files not found)")
                              .arg(historyTargetLabel(bit)));
            return true;
        }
        m_context.progress(progressText(bit), kTargets[bit].bar);
        PathList wipe;
        for (const BrowserProfile& profile : profiles) {
            if (!m_context.keepGoing()) {
                m_result = kCancelled;
                return false;
            }
            m_context.log(QStringLiteral("Clearing %1 profile \"%2\":")
                              .arg(profile.browser, displayPath(profile.folder)));
            if (profileInUse(profile, m_openFiles)) {
                m_context.log(QStringLiteral("(Unsuccessful: %1 is running)").arg(profile.browser));
                m_context.profileSkipped(bit, profile.folder);
                continue;
            }
            const QStringList failures = clearProfile(profile, wipe);
            m_context.log(failures.isEmpty()
                              ? QStringLiteral("(Successful)")
                              : QStringLiteral("(Unsuccessful: %1)").arg(failures.join("; ")));
        }
        m_result = m_context.deleteFiles(wipe);
        return m_result != kCancelled && m_context.keepGoing();
    }
    int32_t result() const { return m_result; }

  private:
    HistoryContext& m_context;
    const HistoryPlaces& m_places;
    OpenFiles m_openFiles;
    int32_t m_result = 0;
};

} // namespace

HistoryContext::~HistoryContext() = default;

HistoryPlaces HistoryPlaces::forHome(const QByteArray& home) {
    const QByteArray h = withoutTrailingSlash(home);
    return {h, h + "/.local/share", h + "/.config", h + "/.cache"};
}

HistoryPlaces HistoryPlaces::forCurrentUser() {
    QByteArray home = qgetenv("HOME");
    if (!home.startsWith('/')) {
        const passwd* pw = getpwuid(getuid());
        home = pw && pw->pw_dir ? QByteArray(pw->pw_dir) : QByteArray("/");
    }
    HistoryPlaces p = forHome(home);
    p.dataHome = withoutTrailingSlash(absoluteOr("XDG_DATA_HOME", p.dataHome));
    p.configHome = withoutTrailingSlash(absoluteOr("XDG_CONFIG_HOME", p.configHome));
    p.cacheHome = withoutTrailingSlash(absoluteOr("XDG_CACHE_HOME", p.cacheHome));
    return p;
}

QString historyTargetLabel(int bit) {
    return bit >= 0 && bit < 6 ? QString::fromUtf8(kTargets[bit].label) : QString();
}

int32_t clearHistory(uint32_t clearDetails, HistoryContext& context, const HistoryPlaces& places) {
    return Clearing(context, places).run(clearDetails);
}

int32_t clearBrowserProfiles(int bit, const PathList& folders, HistoryContext& context,
                             const HistoryPlaces& places) {
    if (bit < 3 || bit > 5 || folders.isEmpty()) return 0;
    Clearing clearing(context, places);
    if (!clearing.browsers(bit, &folders)) return kCancelled;
    return clearing.result();
}

void clearNCTypedUrl(const QByteArray& path) {
    static const QByteArray kOpen = "<RDF:Seq about=\"nc:urlbar-history\">";
    static const QByteArray kClose = "</RDF:Seq>";
    struct stat st;
    if (lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadWrite)) return;
    QByteArray text = file.readAll();
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0) text.truncate(nul);
    const qsizetype open = text.indexOf(kOpen);
    if (open < 0) return;
    const qsizetype contentStart = open + kOpen.size();
    const qsizetype close = text.indexOf(kClose, contentStart);
    if (close < 0 || close - contentStart <= 5) return;
    // Rewritten in place; the bytes past the new end are overwritten before the file is cut, so
    // that no typed address is left in the blocks it gives up.
    const QByteArray rewritten = text.left(contentStart) + text.mid(close);
    const qint64 oldSize = file.size();
    file.seek(0);
    file.write(rewritten);
    file.write(QByteArray(oldSize - rewritten.size(), '\0'));
    file.flush();
    fsync(file.handle());
    file.resize(rewritten.size());
}
