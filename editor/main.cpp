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

// Whether the command line asks for one of the roles that need no window:
// headless signing, the help or the version. Looked at before the application
// object exists, so that these never claim the primary role nor need a display.
bool wantsNoWindow(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--") == 0)
            return false;
        if (std::strcmp(argument, "--signDirectory") == 0 || std::strncmp(argument, "--signDirectory=", 16) == 0)
            return true;
        for (const char* option : {"-h", "--help", "-?", "--help-all", "-v", "--version"})
            if (std::strcmp(argument, option) == 0)
                return true;
    }
    return false;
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
    if (windowless && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);

    // One log from the start: what the robot model and Qt have to say goes where the program's
    // own records go.
    const tamsor::ScopedLogRouting logRouting;
    // The editor's built-in templates, schema and diagrams, for the whole run.
    const editor::EditorResources resources;
    editor::Application app(argc, argv,
                            windowless ? SingleApplication::Role::Bystander : SingleApplication::Role::Claim);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                           QCoreApplication::translate("version", "Displays version information."));
    parser.addOption(versionOption);
    parser.addPositionalArgument(QStringLiteral("model"), QCoreApplication::translate("model", "World model to open."),
                                 QStringLiteral("[model]"));
    const QCommandLineOption signOption(
        QStringLiteral("signDirectory"),
        QCoreApplication::translate("signDirectory", "Headlessly signs a model directory"),
        QStringLiteral("[directory]"));
    parser.addOption(signOption);
    const QCommandLineOption passphraseOption(
        QStringLiteral("passphraseStdin"),
        QCoreApplication::translate("passphraseStdin",
                                    "Reads the signing key's passphrase from the first line of standard input"));
    parser.addOption(passphraseOption);
    parser.process(app);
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
