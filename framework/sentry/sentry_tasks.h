// The agent's task runner and its actions: the actions of the due checks in their fixed order
// under one header in the log, the volume and memory wipes, the secure deletion of listed files
// and folders, and the closing action. Each action writes its course and outcome to the log and
// answers an engine code; 13 (cancelled) stops the run. They run on the worker thread.
#pragma once

#include "framework_export.h"

#include "files/file_utils.h"
#include "outcome/outcome.h"
#include "sentry/task_context.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <optional>

namespace sentry {

// The run's header line, written before the first action.
VXF_API extern const char kRunHeader[];

// The actions of the checks at indices (of context.sentryChecks), in order; the progress window
// shows meanwhile. Answers the code of the last action performed (0 when none ran).
VXF_API int32_t runSentryTasks(const QList<int>& indices, TaskContext& context);

// Free space of the volume mounted at name (exactly; read-only ones are not looked at).
VXF_API int32_t wipeDiskStandard(const QString& name, TaskContext& context);
// Free space, then the slack of every file the user may write on that volume.
VXF_API int32_t wipeDiskThorough(const QString& name, TaskContext& context);
// The slack of the writable, not hidden files below folder on its volume; true when every one
// treated was wiped. Counts them in context.gFilesSoFar.
VXF_API bool wipeSlack(const QByteArray& folder, TaskContext& context);
// The files wipeSlack would treat below folder (links, hidden and read-only files and other
// volumes left out).
VXF_API uint32_t countSlackFiles(const QByteArray& folder, TaskContext& context);
VXF_API int32_t wipeMemory(TaskContext& context);
// Securely deletes the items, contents before their folders; one log line per step and a count
// of failures. Answers the result of the last item treated.
VXF_API int32_t deleteFiles(const QStringList& paths, TaskContext& context);
// The same for paths as bytes (names need not be valid UTF-8).
VXF_API int32_t deletePaths(PathList paths, TaskContext& context);
// The closing action the run's checks asked for, if any: at most one, shut down before restart
// before log out.
VXF_API void sendShutdown(TaskContext& context);

// The engine code a framework operation ended with: 0 done, 13 cancelled, its failure's code
// (1 when it had none).
VXF_API int32_t codeOf(const OperationOutcome& outcome);

// The mount point of the mounted, writable volume named exactly name.
VXF_API std::optional<QByteArray> findVolume(const QString& name);

} // namespace sentry
