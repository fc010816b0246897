// zq-standin: the local stand-in of the web service as a program of its own, for the demo and for
// trying the client by hand (curl). Prints its base URL on the first line and serves until killed.

#include <QCommandLineParser>
#include <QGuiApplication>
#include <cstdio>

#include "standin/StandIn.h"

int main(int argc, char** argv) {
    // Pictures are drawn off-screen: the service needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zq-standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in of the Zoqari web service."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to serve on (0: a free one)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption hostOption(QStringLiteral("host"),
                                        QStringLiteral("Address to serve on (127.0.0.1 only)."),
                                        QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption emulatorOption(
        QStringLiteral("emulator"),
        QStringLiteral("Program packaged as the emulators' executable (default: $ZQ_STANDIN_EMULATOR, else a "
                       "placeholder script)."),
        QStringLiteral("path"));
    const QCommandLineOption installersOption(
        QStringLiteral("installers"),
        QStringLiteral(
            "Folder holding the demo's component installer, zq-demo-setup-32.exe and "
            "zq-demo-setup-64.exe (default: $ZQ_STANDIN_INSTALLERS, else the folder they are built "
            "in). A width missing there: its component's package holds a placeholder script."),
        QStringLiteral("folder"));
    const QCommandLineOption versionOption(QStringLiteral("latest-version"),
                                           QStringLiteral("Version that the update check offers."),
                                           QStringLiteral("version"), QStringLiteral("1.0.7"));
    const QCommandLineOption generatedOption(
        QStringLiteral("generated-file"),
        QStringLiteral(
            "Serves a generated file of SIZE bytes at the package path PATH (\"/files/bench/big.bin\" "
            "is reached as /files/m1/bench/big.bin); may be given more than once."),
        QStringLiteral("PATH=SIZE"));
    parser.addOptions(
        {portOption, hostOption, emulatorOption, installersOption, versionOption, generatedOption});
    parser.process(app);

    standin::StandIn::Options options;
    options.host = parser.value(hostOption).toStdString();
    bool portOk = false;
    options.port = parser.value(portOption).toInt(&portOk);
    if (!portOk || options.port < 0 || options.port > 65535) {
        std::fprintf(stderr, "zq-standin: invalid port\n");
        return 2;
    }
    if (options.host != "127.0.0.1") {
        std::fprintf(stderr, "zq-standin: serves on 127.0.0.1 only\n");
        return 2;
    }
    options.emulatorProgram = parser.isSet(emulatorOption) ? parser.value(emulatorOption)
                                                           : qEnvironmentVariable("ZQ_STANDIN_EMULATOR");
    QString installers = parser.isSet(installersOption) ? parser.value(installersOption)
                                                        : qEnvironmentVariable("ZQ_STANDIN_INSTALLERS");
#ifdef ZQ_DEMO_INSTALLER_DIR
    if (installers.isEmpty()) installers = QStringLiteral(ZQ_DEMO_INSTALLER_DIR);
#endif
    if (!installers.isEmpty()) {
        options.installer32 = installers + QStringLiteral("/zq-demo-setup-32.exe");
        options.installer64 = installers + QStringLiteral("/zq-demo-setup-64.exe");
    }
    const QString version = parser.value(versionOption);
    for (QChar c : version) {
        if (!c.isDigit() && c != QLatin1Char('.')) {
            std::fprintf(stderr, "zq-standin: the version is digits and dots\n");
            return 2;
        }
    }
    options.latestVersion = version.toStdString();

    standin::StandIn service(options);
    // Said on the console, not in the first line of the output, which carries the address.
    for (int bits : {32, 64}) {
        if (service.catalogue().hasInstaller(bits)) continue;
        std::fprintf(
            stderr,
            "zq-standin: no %d-bit demo installer (zq-demo-setup-%d.exe, built with mingw-w64) in "
            "\"%s\": the %d-bit runtime component's package holds a placeholder script, and installing "
            "it fails\n",
            bits, bits, qPrintable(installers), bits);
    }
    for (const QString& spec : parser.values(generatedOption)) {
        const int eq = spec.lastIndexOf(QLatin1Char('='));
        bool sizeOk = false;
        const qulonglong size = eq > 0 ? spec.mid(eq + 1).toULongLong(&sizeOk) : 0;
        if (!sizeOk || !spec.startsWith(QStringLiteral("/files/"))) {
            std::fprintf(stderr, "zq-standin: --generated-file takes /files/PATH=SIZE\n");
            return 2;
        }
        service.putGeneratedFile(spec.left(eq).toStdString(), size);
    }
    if (!service.start()) {
        std::fprintf(stderr, "zq-standin: cannot serve on %s:%d\n", options.host.c_str(), options.port);
        return 1;
    }
    std::printf("%s\n", service.baseUrl().c_str());
    std::fflush(stdout);
    return app.exec();
}
