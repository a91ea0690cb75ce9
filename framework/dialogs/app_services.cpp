#include "dialogs/app_services.h"

#include <cstdio>

namespace {

ApplicationServices g_none;
ApplicationServices* g_installed = nullptr;

} // namespace

void ApplicationServices::log(const QString& message) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

ApplicationServices& ApplicationServices::current() {
    return g_installed ? *g_installed : g_none;
}

void ApplicationServices::install(ApplicationServices* services) {
    g_installed = services;
}
