// template new GENERATION FILE, template show FILE (rows of CommandTable.cpp)
#include "CliContext.h"
#include "DbCommands.h"

#include "ExchangeFiles.h"
#include "LineFile.h"
#include "OptionCatalogue.h"
#include "TdmdMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kovra {

int TemplateNew(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 2)
        return ctx.usage();
    if (!ctx.checkValue(QStringLiteral("GENERATION"), ValueForm::Generation, args.at(0)))
        return ExitRefused;
    // The template table lives in the account database, as in the template window.
    if (int rc = ctx.begin())
        return rc;
    const QString file = QFileInfo(args.at(1)).absoluteFilePath();
    if (!MayWriteChosenFile(QStringLiteral("Save Template"), file))
        return ctx.refuse(QStringLiteral("Nothing written."));
    ctx.db().LoadTemplateCatalogue(args.at(0));
    if (!SaveTemplateFile(ctx.db(), file))
        return ctx.refuse(QStringLiteral("Could not write the template file %1.").arg(QDir::toNativeSeparators(file)));
    ctx.out() << "Template of generation " << args.at(0) << " written to " << QDir::toNativeSeparators(file) << '\n';
    return ExitOk;
}

int TemplateShow(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 1)
        return ctx.usage();
    QFile f(args.at(0));
    if (!f.open(QIODevice::ReadOnly))
        return ctx.refuse(QStringLiteral("Cannot read %1: %2").arg(args.at(0), f.errorString()));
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
        rows << QStringList{fields.value(0), e ? e->OptionName : QString(), fields.value(1)};
    }
    ctx.out() << "Template " << QDir::toNativeSeparators(args.at(0)) << ": " << lines->size()
              << " options, version " << (version.isEmpty() ? QStringLiteral("unknown") : version) << '\n';
    ctx.printTable({QStringLiteral("Option"), QStringLiteral("Name"), QStringLiteral("Value")}, rows);
    return ExitOk;
}

} // namespace kovra
