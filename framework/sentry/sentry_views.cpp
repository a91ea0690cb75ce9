#include "sentry/sentry_views.h"

namespace {
SentryViewFactory* g_factory = nullptr;
} // namespace

SentryViewFactory* SentryViewFactory::current() {
    return g_factory;
}

void SentryViewFactory::install(SentryViewFactory* factory) {
    g_factory = factory;
}
