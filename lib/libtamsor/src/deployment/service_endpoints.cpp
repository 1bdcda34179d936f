/*
 * Turns the configured macros into constants in two layers: plain C strings first, then the Qt
 * strings and the URL built from them. The Qt objects are constructed during start-up, so
 * initialisers of globals in other source files must not rely on them.
 */
#include "deployment/service_endpoints.h"

#include "tamsor/deployment_config.h"

namespace tamsor {

namespace deployment {

const char* const presetServiceHost = RIGWRIGHT_PRESET_SERVICE_HOST;
const char* const accountServiceHost = RIGWRIGHT_ACCOUNT_SERVICE_HOST;
const char* const accountPortal = RIGWRIGHT_ACCOUNT_PORTAL_URL;
const char* const crashReportHost = RIGWRIGHT_CRASH_REPORT_HOST;
const char* const crashReportProjectId = RIGWRIGHT_CRASH_REPORT_PROJECT_ID;
const char* const crashReportKey = RIGWRIGHT_CRASH_REPORT_KEY;

} // namespace deployment

namespace {

QString appendPath(const char* host, const char* path)
{
    const QString base = QString::fromUtf8(host);
    // An empty host stays empty instead of becoming a bare path, so a test for emptiness still
    // tells that the service is not configured.
    return base.isEmpty() ? QString() : base + QLatin1String(path);
}

} // namespace

const QUrl accountPortalUrl(QString::fromUtf8(deployment::accountPortal));
const QString updateEndpoint = appendPath(deployment::accountServiceHost, "/api/update");
const QString crashReportProjectId = QString::fromLatin1(deployment::crashReportProjectId);
const QString crashReportKey = QString::fromLatin1(deployment::crashReportKey);
#ifdef Q_OS_WIN
const QString crashHandlerExecutable = QStringLiteral("crashpad_handler.exe");
#else
const QString crashHandlerExecutable = QStringLiteral("crashpad_handler");
#endif

} // namespace tamsor
