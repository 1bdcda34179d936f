#include "app/application.h"
#include "app/build_info.h"
#include "app/main_window.h"
#include "app/primary_startup.h"
#include "app/sign_directory.h"

#include "constants/editor_resources.h"
#include "log/log.h"
#include "log/message_routing.h"
#include "persistence/extraction_folders.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

// The options of the command line, for the first look before the application object exists and
// for the parse proper.
void describeCommandLine(QCommandLineParser& parser)
{
    parser.addHelpOption();
    parser.addOption(QCommandLineOption({QStringLiteral("v"), QStringLiteral("version")},
                                        QCoreApplication::translate("version", "Displays version information.")));
    parser.addPositionalArgument(QStringLiteral("model"), QCoreApplication::translate("model", "World model to open."),
                                 QStringLiteral("[model]"));
    parser.addOption(
        QCommandLineOption(QStringLiteral("signDirectory"),
                           QCoreApplication::translate("signDirectory", "Headlessly signs a model directory"),
                           QStringLiteral("[directory]")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("passphraseStdin"),
        QCoreApplication::translate("passphraseStdin",
                                    "Reads the signing key's passphrase from the first line of standard input")));
}

// Whether the command line asks for one of the roles that need no window:
// headless signing, the help or the version, or a command line that is only
// to be refused. Looked at before the application object exists, so that these
// never claim the primary role nor need a display.
bool wantsNoWindow(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    describeCommandLine(parser);
    if (!parser.parse(arguments))
        return true;
    for (const char* option : {"help", "help-all", "version", "signDirectory"})
        if (parser.isSet(QString::fromLatin1(option)))
            return true;
    return false;
}

// Whether a window could open at all: a display of either kind, or a platform the user chose.
bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
           || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// What a secondary hands over: an absolute path, so that it opens against the
// folder the user typed it in, or a preset link unchanged.
QByteArray handOverMessage(const QString& argument)
{
    if (editor::Application::isPresetLink(argument))
        return argument.toUtf8();
    return QFileInfo(argument).absoluteFilePath().toUtf8();
}

int runPrimary(editor::Application& app, const std::optional<QString>& model)
{
    // Archives unpacked by earlier runs that were killed.
    editor::removeOrphanedExtractionFolders();

    std::unique_ptr<editor::MainWindow> window = editor::startPrimary(app, model);
    const int code = app.exec();
    // The window goes before the application does.
    window.reset();
    return code;
}

} // namespace

int main(int argc, char* argv[])
{
    // The console shows what a user needs to see; the log file keeps every record.
    tamsor::setConsoleSeverity(tamsor::info);
    const bool windowless = wantsNoWindow(argc, argv);
    // A signer runs on build servers without a display, and help needs none either.
    if (windowless && !hasDisplay())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without one the window system's plug-in would abort the program.
    if (!windowless && !hasDisplay()) {
        std::fprintf(stderr, "%s: cannot open a window: no display (DISPLAY and WAYLAND_DISPLAY are not set)\n",
                     argc > 0 ? argv[0] : "rigwright");
        return 1;
    }
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);

    // One log from the start: what the robot model and Qt have to say goes where the program's
    // own records go.
    const tamsor::ScopedLogRouting logRouting;
    // The editor's built-in templates, schema and diagrams, for the whole run.
    const editor::EditorResources resources;
    editor::Application app(argc, argv,
                            windowless ? SingleApplication::Role::Bystander : SingleApplication::Role::Claim);

    QCommandLineParser parser;
    describeCommandLine(parser);
    const QString versionOption = QStringLiteral("version");
    const QString signOption = QStringLiteral("signDirectory");
    const QString passphraseOption = QStringLiteral("passphraseStdin");
    // Parsed here rather than by QCommandLineParser::process, which ends the program with exit()
    // on a wrong option or a request for help: the application, its single-instance server and
    // the log routing are then never taken down, and what still runs as the static objects go may
    // crash the ending.
    if (!parser.parse(app.arguments())) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                     qPrintable(parser.errorText()));
        return 1;
    }
    // Only Qt's own help lists Qt's options; it ends the program itself.
    if (parser.isSet(QStringLiteral("help-all")))
        parser.process(app);
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(versionOption)) {
        std::printf("%s %s (revision %s)\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()), qPrintable(editor::sourceRevision()));
        return 0;
    }

    const QStringList positional = parser.positionalArguments();
    const std::optional<QString> model = positional.isEmpty() ? std::nullopt : std::optional(positional.first());

    if (parser.isSet(signOption)) {
        std::optional<QString> passphrase;
        if (parser.isSet(passphraseOption))
            passphrase = editor::readPassphraseFromStdin();
        return int(editor::signDirectory(parser.value(signOption), passphrase));
    }
    if (app.isSecondary()) {
        TAMSOR_LOG(info) << "There is already an instance of " << QCoreApplication::applicationName().toStdString()
                         << " running. Redirecting...";
        if (model)
            app.sendMessage(handOverMessage(*model), 100);
        return 0;
    }
    return runPrimary(app, model);
}
