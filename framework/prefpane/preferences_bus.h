// Where the suite's programs meet on the D-Bus session bus.
//
// The preferences program owns the service name and serves, on its object,
//     com.vornexsoft.Preferences.switchToTab(s label) -> ()
// which selects the first tab with that label (an unknown label changes nothing) and brings its
// window to the front.
//
// A notification is the broadcast signal
//     com.vornexsoft.Notifications.Posted(s name, s object)
// on the object path below, sent by any program of the suite: name is "Defaults Changed" or
// "Preferences Loaded", object is "com.vornexsoft". (Member names cannot hold spaces, so the
// notification's name travels as an argument.) Every write of the shared domain posts "Defaults
// Changed" by itself (Preferences does it); the preferences program posts "Preferences Loaded"
// once its window is ready and its service name is owned.
#pragma once

#include "framework_export.h"

#include <QString>

class QDBusConnection;

inline constexpr char kPreferencesService[] = "com.vornexsoft.preferences";
inline constexpr char kPreferencesPath[] = "/com/vornexsoft/Preferences";
inline constexpr char kPreferencesInterface[] = "com.vornexsoft.Preferences";
inline constexpr char kSwitchToTabMethod[] = "switchToTab";

inline constexpr char kNotificationsPath[] = "/com/vornexsoft/Notifications";
inline constexpr char kNotificationsInterface[] = "com.vornexsoft.Notifications";
inline constexpr char kPostedSignal[] = "Posted";
inline constexpr char kNotificationObject[] = "com.vornexsoft";
inline constexpr char kDefaultsChangedName[] = "Defaults Changed";
inline constexpr char kPreferencesLoadedName[] = "Preferences Loaded";

// The executable of the preferences program, found beside the caller (suite_program.h).
inline constexpr char kPreferencesProgram[] = "vornex-preferences";

// The session bus when one is there to reach, otherwise a connection that is not connected.
// Never starts a bus of its own: without an address and without the user's bus socket there is
// none.
VXF_API QDBusConnection suiteBus();

// Posts the notification with the object "com.vornexsoft". False when there is no bus; nobody
// is told, since nobody could be listening.
VXF_API bool postNotification(const QString& name);
