// kovra-manual-pdf MANUAL.md OUTPUT.pdf: the build's step that makes the PDF manual.
#include "ManualPdf.h"

#include <QGuiApplication>
#include <QHashFunctions>
#include <cstdio>

int main(int argc, char *argv[])
{
    // Runs inside the build, where there is usually no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The PDF writer keeps its fonts in a hash; a seed of its own each run
    // would order them differently and two builds would differ.
    QHashSeed::setDeterministicGlobalSeed();
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: kovra-manual-pdf MANUAL.md OUTPUT.pdf\n");
        return 2;
    }
    const QString error = kovra::WriteManualPdf(args.at(1), args.at(2));
    if (!error.isEmpty()) {
        std::fprintf(stderr, "kovra-manual-pdf: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
