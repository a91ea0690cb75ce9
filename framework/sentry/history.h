// Clearing the traces of recent work that a security check selects with its clearDetails bits:
// 1 recent applications, 2 recent documents, 4 recent servers, 8 the Chromium family of
// browsers, 16 Firefox and the Mozilla profiles, 32 GNOME Web. Runs inside a run of the task
// runner with the progress window up; answers the code of its last step, 13 when cancelled.
#pragma once

#include "framework_export.h"

#include <cstdint>

struct TaskContext;

VXF_API int32_t clearHistories(uint32_t clearDetails, TaskContext& context);

// A browser profile skipped because its browser was running is remembered in the agent's
// domain and cleared at the agent's next start, before the user starts that browser again; the
// log says so. Answers 0 when none was waiting.
int32_t clearSkippedProfiles(TaskContext& context);
