// One running instance of a program per session. The first start owns a name on the session
// bus and serves, on the object below,
//     com.vornexsoft.OpenRequests.Open(aay paths) -> ()
// A later start hands its paths (absolute, as bytes; none for the Open command) to that instance
// and ends. Without a session bus every start works alone.
#pragma once

#include "framework_export.h"

#include "files/file_utils.h"

#include <QDBusMessage>
#include <QObject>
#include <QString>

inline constexpr char kOpenRequestsPath[] = "/com/vornexsoft/OpenRequests";
inline constexpr char kOpenRequestsInterface[] = "com.vornexsoft.OpenRequests";
inline constexpr char kOpenRequestsMethod[] = "Open";

// What a start became once it tried for its program's name on the session bus.
enum class InstanceRole {
    First,      // owns the name: requests of later starts arrive on its object
    HandedOver, // the running instance took the request: this start is done
    Alone,      // no session bus (or it would not answer): this start works by itself
};

// The one way a program claims its name on the bus or hands over to the instance that owns it:
// object is registered at objectPath before the name is claimed (so no call finds the name
// without it), and when the name is taken, handOver (a call to the owner) is made instead. The
// owner may end between a failed claim and the call: then the name is claimed again. The object
// stays registered only as First.
InstanceRole claimOrHandOver(const QString& busName, const QString& objectPath, QObject* object,
                             const QDBusMessage& handOver);
// Gives up the name and the object a First start holds.
void releaseInstanceName(const QString& busName, const QString& objectPath);

class VXF_API SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.vornexsoft.OpenRequests")

  public:
    // First: requests of later starts arrive through openRequested.
    using Role = InstanceRole;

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
    QString m_busName;
    Role m_role = Role::Alone;
    bool m_registered = false;
};
