#pragma once

#include <QString>
#include <QUrl>

namespace tamsor {

// Addresses and keys of the online services are values of the deployment, set
// when the program is configured (see lib/libtamsor/CMakeLists.txt). Each is
// empty unless configured; an empty value switches off what needs it.
namespace deployment {

// Scheme and host of the preset library service, e.g. "https://presets.example.com".
extern const char* const presetServiceHost;
// Scheme and host of the account service that answers the update check.
extern const char* const accountServiceHost;
// Root of the account web portal, ending in "/".
extern const char* const accountPortal;
// Scheme and host of the crash-report service.
extern const char* const crashReportHost;
// The crash-report service's project identifier (six digits) and client key (32 hexadecimal digits).
extern const char* const crashReportProjectId;
extern const char* const crashReportKey;

} // namespace deployment

// Root of the account web portal; publishing opens "workcells/create" relative to it.
extern const QUrl accountPortalUrl;
// The update check's endpoint: the account service host followed by "/api/update".
extern const QString updateEndpoint;
extern const QString crashReportProjectId;
extern const QString crashReportKey;
// Looked for in the program's own directory.
extern const QString crashHandlerExecutable;

} // namespace tamsor
