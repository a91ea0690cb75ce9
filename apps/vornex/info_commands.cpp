// list and prefs.
#include "cli_common.h"
#include "commands.h"

#include "files/path_text.h"
#include "operations/list.h"
#include "preferences/domain_store.h"
#include "preferences/preferences.h"

#include <QFile>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>

namespace cli {
namespace {

// ---- list -----------------------------------------------------------------------------------

const char* const kListHelp =
    "Usage: vornex list [options] ARCHIVE\n"
    "Prints the archive's members, one per line.\n"
    "\n"
    "Names are shown escaped where they hold control characters or bytes that are not UTF-8.\n"
    "\n"
    "  --json                 an array of objects: name (exact; a name that is not UTF-8 also\n"
    "                         as nameBase64), type (file, folder), size, modified (UTC)\n"
    "  --passphrase-file FILE, --passphrase-fd N, --batch, --help  as for decrypt\n";

// ---- prefs ----------------------------------------------------------------------------------

const char* const kPrefsHelp =
    "Usage: vornex prefs list | get KEY | set KEY VALUE | reset\n"
    "Reads and writes the shared settings. list shows every key with its value (the default\n"
    "when the key is not stored); set takes the key's type: yes/no for switches, a number,\n"
    "a text, JSON for lists; eAlgorithm also takes an algorithm name. reset stores every\n"
    "default. Values are shown escaped where they hold control characters.\n"
    "\n"
    "A settings file that cannot be read is named on stderr with the copy kept of it (.bad);\n"
    "the defaults are used until it is repaired, and the next set or reset writes them out.\n";

QString showValue(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QVariantMap ||
        v.typeId() == QMetaType::QStringList)
        return QString::fromUtf8(
            QJsonDocument(QJsonValue::fromVariant(v).toArray()).toJson(QJsonDocument::Compact));
    return v.toString();
}

std::optional<QVariant> parseValue(const QString& key, const QString& text) {
    const QVariant model = defaultValues().value(key);
    const QString t = text.trimmed().toLower();
    switch (model.typeId()) {
    case QMetaType::Bool:
        if (t == "yes" || t == "true" || t == "1" || t == "on") return QVariant(true);
        if (t == "no" || t == "false" || t == "0" || t == "off") return QVariant(false);
        return std::nullopt;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        if (key == QLatin1String("eAlgorithm")) {
            const int id = parseAlgorithm(text);
            if (id < 0) return std::nullopt;
            return QVariant(id);
        }
        bool ok = false;
        const long long n = text.trimmed().toLongLong(&ok);
        const std::optional<IntegerRange> range = integerRange(key);
        if (!ok || (range && !range->contains(n)) || n < INT_MIN || n > INT_MAX ||
            (model.typeId() == QMetaType::UInt && n < 0))
            return std::nullopt;
        return QVariant(int(n));
    }
    case QMetaType::QVariantList: {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
        return QVariant(doc.array().toVariantList());
    }
    default:
        return QVariant(text);
    }
}

} // namespace

int runList(const Args& args) {
    const QString command = QStringLiteral("list");
    CommonOptions common;
    bool json = false;
    Args archives;
    const int parsed = parseArguments(command, args, 0, common, archives,
                                      [&](const OptionWord& w, int&, QString&) {
                                          if (w.name != "--json") return ParseResult::NotMine;
                                          json = true;
                                          return ParseResult::Consumed;
                                      });
    if (parsed != kExitOk) return parsed;
    if (common.help) {
        printOut(QString::fromLatin1(kListHelp).chopped(1));
        return kExitOk;
    }
    if (archives.size() != 1) return usageError(command, QStringLiteral("give one ARCHIVE"));
    struct stat st;
    if (::stat(archives[0].constData(), &st) != 0) {
        printError(command, QStringLiteral("\"%1\": %2")
                                .arg(displayPath(archives[0]),
                                     QString::fromLocal8Bit(std::strerror(errno))));
        return kExitFailed;
    }
    Session session(command, common);
    if (!session.presetPassphraseFromOptions(common)) return kExitFailed;
    QList<ArchiveMember> members;
    const OperationOutcome outcome = listArchive(absolutePath(archives[0]), members);
    if (outcome.status != OperationStatus::Done)
        return session.refusedQuestion() || outcome.status == OperationStatus::Cancelled
                   ? kExitCancelled
                   : kExitFailed;
    if (json) {
        QJsonArray array;
        for (const ArchiveMember& m : members) {
            QJsonObject o;
            // Exact: JSON escapes what a terminal would act on. A name that is not UTF-8 also
            // comes as its bytes.
            const QString text = QString::fromUtf8(m.name);
            if (text.toUtf8() == m.name) {
                o.insert(QStringLiteral("name"), text);
            } else {
                o.insert(QStringLiteral("name"), displayPath(m.name));
                o.insert(QStringLiteral("nameBase64"), QString::fromLatin1(m.name.toBase64()));
            }
            o.insert(QStringLiteral("type"),
                     m.folder ? QStringLiteral("folder") : QStringLiteral("file"));
            o.insert(QStringLiteral("size"), qint64(m.size));
            o.insert(QStringLiteral("modified"),
                     QDateTime::fromSecsSinceEpoch(m.modified, Qt::UTC).toString(Qt::ISODate));
            array.append(o);
        }
        return finish(printOut(
            QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)).trimmed()));
    }
    bool written = true;
    for (const ArchiveMember& m : members)
        written = printOut(displayPath(m.name)) && written;
    return finish(written);
}

namespace {

// What a key holds for the user: its stored value, else its default. An algorithm never chosen
// is not the table's default, since encrypting asks for one first.
QString shownValue(const QString& key, const QVariantMap& stored, const DefaultValues& defaults) {
    // Escaped as names are: a stored text may hold what would act on a terminal.
    if (key != QLatin1String("eAlgorithm"))
        return displayPath(
            showValue(stored.contains(key) ? stored.value(key) : defaults.value(key)).toUtf8());
    if (!stored.contains(key)) return QStringLiteral("none chosen yet");
    // The number is what the settings hold; the name says what it means.
    const QString number = showValue(stored.value(key));
    const QString name = algorithmName(number.toInt());
    return displayPath(
        (name.isEmpty() ? number : QStringLiteral("%1 (%2)").arg(number, name)).toUtf8());
}

// Names the file, and why when the system gave a reason.
int notWritten(const QString& command) {
    const int err = errno;
    const QString file = DomainStore(kVornexDomain).filePath();
    printError(command,
               QStringLiteral("the settings could not be written to \"%1\"%2")
                   .arg(displayPath(QFile::encodeName(file)),
                        err ? QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err))
                            : QString()));
    return kExitFailed;
}

} // namespace

int runPrefs(const Args& rawArgs) {
    QStringList args;
    for (const QByteArray& a : rawArgs)
        args << textOf(a);
    const QString command = QStringLiteral("prefs");
    if (args.isEmpty()) return usageError(command, QStringLiteral("list, get, set or reset?"));
    if (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h")) {
        printOut(QString::fromLatin1(kPrefsHelp).chopped(1));
        return kExitOk;
    }
    Preferences& p = *Preferences::initWithDomain(kVornexDomain);
    const DefaultValues& defaults = defaultValues();
    const QString& verb = args[0];
    if (verb == QLatin1String("list") && args.size() == 1) {
        const QVariantMap stored = p.persistentDomain();
        bool written = true;
        for (const QString& key : defaults.keys()) {
            const bool has = stored.contains(key);
            written = printOut(QStringLiteral("%1 = %2%3")
                                   .arg(key, shownValue(key, stored, defaults),
                                        has ? QString() : QStringLiteral("  (default)"))) &&
                      written;
        }
        return finish(written);
    }
    if (verb == QLatin1String("get") && args.size() == 2) {
        if (!defaults.contains(args[1]))
            return usageError(command, QStringLiteral("unknown key \"%1\"").arg(args[1]));
        return finish(printOut(shownValue(args[1], p.persistentDomain(), defaults)));
    }
    if (verb == QLatin1String("set") && args.size() == 3) {
        if (!defaults.contains(args[1]))
            return usageError(command, QStringLiteral("unknown key \"%1\"").arg(args[1]));
        const std::optional<QVariant> value = parseValue(args[1], args[2]);
        if (!value) {
            const std::optional<IntegerRange> range = integerRange(args[1]);
            return usageError(command, QStringLiteral("\"%1\" is not a value for %2%3")
                                           .arg(args[2], args[1],
                                                range ? QStringLiteral(" (a number from %1 to %2)")
                                                            .arg(range->least)
                                                            .arg(range->most)
                                                      : QString()));
        }
        errno = 0;
        bool written = false;
        switch (value->typeId()) {
        case QMetaType::Bool:
            written = p.setBool(value->toBool(), args[1]);
            break;
        case QMetaType::Int:
            written = p.setInt(value->toInt(), args[1]);
            break;
        case QMetaType::QVariantList:
            written = p.setArray(value->toList(), args[1]);
            break;
        default:
            written = p.setString(value->toString(), args[1]);
            break;
        }
        if (!written) return notWritten(command);
        return kExitOk;
    }
    if (verb == QLatin1String("reset") && args.size() == 1) {
        errno = 0;
        if (!p.setPersistentDomain(defaults.toMap())) return notWritten(command);
        return kExitOk;
    }
    return usageError(command, QStringLiteral("list | get KEY | set KEY VALUE | reset"));
}

} // namespace cli
