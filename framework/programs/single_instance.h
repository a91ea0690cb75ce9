// One running instance of a program per session. The first start owns a name on the session
// bus and serves, on the object below,
//     com.vornexsoft.OpenRequests.Open(aay paths) -> ()
// A later start hands its paths (absolute, as bytes; none for the Open command) to that instance
// and ends. Without a session bus every start works alone.
#pragma once

#include "framework_export.h"

#include "files/file_utils.h"

#include <QObject>
#include <QString>

inline constexpr char kOpenRequestsPath[] = "/com/vornexsoft/OpenRequests";
inline constexpr char kOpenRequestsInterface[] = "com.vornexsoft.OpenRequests";
inline constexpr char kOpenRequestsMethod[] = "Open";

class VXF_API SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.vornexsoft.OpenRequests")

  public:
    enum class Role {
        First,      // owns the name: requests of later starts arrive through openRequested
        HandedOver, // the running instance took the paths: this start is done
        Alone,      // no session bus (or it would not answer): this start works by itself
    };

    explicit SingleInstance(const QString& busName, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Claims the name, or hands paths to its owner. Needs an application object.
    Role start(const PathList& paths);
    Role role() const { return m_role; }
    // Gives the name up, so that a start from now on does not hand its paths to an instance
    // that is about to end. Requests already on their way still arrive.
    void release();

  public slots:
    // The bus method. Accepts a request of another start: openRequested follows from the event
    // loop, after the caller has had its answer. Paths that are not absolute are dropped.
    Q_SCRIPTABLE void Open(const QList<QByteArray>& paths);

  signals:
    void openRequested(const QList<QByteArray>& paths);

  private:
    bool claim();
    bool handOver(const PathList& paths);

    QString m_busName;
    Role m_role = Role::Alone;
    bool m_registered = false;
};
