# The framework sources the preference fuzz targets read through.
set(VX_FUZZ_PREFS_SOURCES
    ${PROJECT_SOURCE_DIR}/framework/preferences/domain_damage.cpp
    ${PROJECT_SOURCE_DIR}/framework/preferences/domain_store.cpp
    ${PROJECT_SOURCE_DIR}/framework/preferences/preferences.cpp
    ${PROJECT_SOURCE_DIR}/framework/values/pref_utils.cpp
    ${PROJECT_SOURCE_DIR}/framework/prefpane/preferences_bus.cpp
    ${PROJECT_SOURCE_DIR}/framework/checks/extension_array.cpp
    ${PROJECT_SOURCE_DIR}/framework/checks/sentry_check.cpp
    ${PROJECT_SOURCE_DIR}/framework/checks/sentry_check_array.cpp
    ${PROJECT_SOURCE_DIR}/framework/checks/wipe_options.cpp
)
