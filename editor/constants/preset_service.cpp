/*
 * Builds both preset service addresses once at start from the deployment's host; without a host
 * they stay empty instead of becoming bare paths.
 */
#include "constants/preset_service.h"

#include "deployment/service_endpoints.h"

namespace editor {

namespace {

QString presetServiceUrl(const char* path)
{
    const QString host = QString::fromUtf8(tamsor::deployment::presetServiceHost);
    return host.isEmpty() ? QString() : host + QLatin1String(path);
}

} // namespace

const QString presetServiceProductionUrl = presetServiceUrl("/prod/preset/");
const QString presetServiceDevelopmentUrl = presetServiceUrl("/dev/preset/");

} // namespace editor
