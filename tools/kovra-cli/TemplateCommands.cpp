// template new GENERATION FILE, template show FILE, template edit FILE OPTION VALUE, template print FILE PDF
#include "CliContext.h"

#include "ExchangeFiles.h"
#include "LineFile.h"
#include "OptionCatalogue.h"
#include "TdmdMain.h"
#include "TemplateEditor.h"
#include "TerminalDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kovra {
namespace {

// The generation a template file was made for: its version line (display 806).
QString fileGeneration(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const auto lines = DecodeLineFile(f.readAll());
    if (!lines)
        return QString();
    for (const QString &line : *lines) {
        QStringList fields;
        if (SplitExchangeLine(line, 1, &fields) && fields.value(0) == QLatin1String("806"))
            return GenerationCodeOfVersion(fields.value(1));
    }
    return QString();
}

// Loads FILE into the template table as the template window's Load does.
int loadTemplate(CliContext &ctx, TemplateEditor &editor, const QString &file)
{
    if (!QFileInfo(file).isFile())
        return ctx.refuse(QStringLiteral("Template file %1 does not exist.").arg(file));
    Generation g;
    const QString generation = fileGeneration(file);
    editor.setGeneration(GenerationFromCode(generation, &g) ? generation : QStringLiteral("014"));
    if (editor.loadFile(QFileInfo(file).absoluteFilePath()) != TemplateLoaded)
        return ExitRefused;
    return ExitOk;
}

} // namespace

int RunTemplateCommand(CliContext &ctx, const QStringList &args)
{
    const QString sub = args.value(0);
    if (sub == QLatin1String("new")) {
        ctx.setCommandName(QStringLiteral("template new"));
        Generation g;
        if (args.size() != 3 || !GenerationFromCode(args.at(1), &g))
            return ctx.usage(QStringLiteral("template new 010|011|012|013|014 FILE"));
        // The template table lives in the account database, as in the template window.
        if (int rc = ctx.begin(CliAccess::Accounts))
            return rc;
        const QString file = QFileInfo(args.at(2)).absoluteFilePath();
        ctx.db().LoadTemplateCatalogue(args.at(1));
        if (!SaveTemplateFile(ctx.db(), file))
            return ctx.refuse(QStringLiteral("Could not write the template file %1.").arg(QDir::toNativeSeparators(file)));
        ctx.out() << "Template of generation " << args.at(1) << " written to " << QDir::toNativeSeparators(file) << '\n';
        return ExitOk;
    }
    if (sub == QLatin1String("show")) {
        ctx.setCommandName(QStringLiteral("template show"));
        if (args.size() != 2)
            return ctx.usage(QStringLiteral("template show FILE"));
        QFile f(args.at(1));
        if (!f.open(QIODevice::ReadOnly))
            return ctx.refuse(QStringLiteral("Cannot read %1: %2").arg(args.at(1), f.errorString()));
        const auto lines = DecodeLineFile(f.readAll());
        if (!lines)
            return ctx.refuse(QStringLiteral("This is not a valid Kovra Template file."));
        QList<QStringList> rows;
        QString version;
        for (const QString &line : *lines) {
            QStringList fields;
            if (!SplitExchangeLine(line, 1, &fields))
                return ctx.refuse(QStringLiteral("This is not a valid Kovra Template file."));
            const QString number = OptionNumberFromDisplay(fields.value(0));
            const CatalogueEntry *e = FindCatalogueEntry(number);
            if (fields.value(0) == QLatin1String("806"))
                version = fields.value(1);
            rows << QStringList{fields.value(0), number, e ? e->OptionName : QString(), fields.value(1)};
        }
        ctx.out() << "Template " << QDir::toNativeSeparators(args.at(1)) << ": " << lines->size()
                  << " options, version " << (version.isEmpty() ? QStringLiteral("unknown") : version) << '\n';
        ctx.printTable({QStringLiteral("Display"), QStringLiteral("Option"), QStringLiteral("Name"),
                        QStringLiteral("Value")},
                       rows);
        return ExitOk;
    }
    if (sub == QLatin1String("edit")) {
        ctx.setCommandName(QStringLiteral("template edit"));
        if (args.size() != 4)
            return ctx.usage(QStringLiteral("template edit FILE OPTION VALUE"));
        if (int rc = ctx.begin(CliAccess::Accounts))
            return rc;
        TemplateEditor editor(ctx.db());
        const QString file = QFileInfo(args.at(1)).absoluteFilePath();
        if (int rc = loadTemplate(ctx, editor, file))
            return rc;
        bool badValue = false;
        const QString option = args.at(2).toUpper();
        const OptionSaveResult r = editor.editOption(option, args.at(3), &badValue);
        if (badValue)
            return ctx.refuse(QStringLiteral("%1 is no value for option %2.").arg(args.at(3), option));
        if (r != OptionSaveResult::Written)
            return ExitRefused;
        if (!editor.saveTo(file))
            return ExitRefused;
        ctx.out() << "Option " << option << " (" << DisplayNumber(option) << ") of " << QDir::toNativeSeparators(file)
                  << " set\n";
        return ExitOk;
    }
    if (sub == QLatin1String("print")) {
        ctx.setCommandName(QStringLiteral("template print"));
        if (args.size() != 3)
            return ctx.usage(QStringLiteral("template print FILE PDF"));
        if (int rc = ctx.begin(CliAccess::Accounts))
            return rc;
        TemplateEditor editor(ctx.db());
        if (int rc = loadTemplate(ctx, editor, QFileInfo(args.at(1)).absoluteFilePath()))
            return rc;
        const QString pdf = QFileInfo(args.at(2)).absoluteFilePath();
        ctx.dialogs().queuePrintFile(pdf);
        if (!editor.print())
            return ctx.refuse(QStringLiteral("Nothing printed."));
        ctx.out() << "Template printed to " << QDir::toNativeSeparators(pdf) << '\n';
        return ExitOk;
    }
    return ctx.usage(QStringLiteral("template new GENERATION FILE | template show FILE | "
                                    "template edit FILE OPTION VALUE | template print FILE PDF"));
}

} // namespace kovra
