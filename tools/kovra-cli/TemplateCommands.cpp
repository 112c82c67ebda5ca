// template new | show | edit | print (rows of CommandTable.cpp)
#include "CliContext.h"
#include "DbCommands.h"

#include "ExchangeFiles.h"
#include "LineFile.h"
#include "OptionCatalogue.h"
#include "TdmdMain.h"
#include "TemplateEditor.h"
#include "TerminalDialogs.h"
#include "UserFiles.h"

#include <QDir>
#include <QFileInfo>

namespace kovra {
namespace {

// The generation a template file was made for: its version line (display 806).
QString fileGeneration(const QString &file)
{
    // Both an unreadable file and an undecodable one give an empty string here. The caller
    // therefore sees the same result as for a file with no version line.
    const auto bytes = ReadBoundedFile(file, MaxExchangeFileBytes, nullptr);
    const auto lines = bytes ? DecodeLineFile(*bytes) : std::nullopt;
    if (!lines)
        return QString();
    // The first line whose first field is 806 decides; any later 806 line is ignored. A file
    // without one yields an empty code.
    for (const QString &line : *lines) {
        QStringList fields;
        if (SplitExchangeLine(line, 1, &fields) && fields.value(0) == QLatin1String("806"))
            return GenerationCodeOfVersion(fields.value(1));
    }
    return QString();
}

// Loads FILE into the template table as the template window's Load does, for
// the generation the file names.
int loadTemplate(CliContext &ctx, TemplateEditor &editor, const QString &file)
{
    // The file is checked before the editor touches it, so a missing or too large file is refused
    // with the check's own message.
    const FileCheck check = CheckReadableFile(file, MaxExchangeFileBytes);
    if (!check.ok())
        return ctx.refuse(check.message);
    Generation g;
    const QString generation = fileGeneration(file);
    // An empty or unrecognised code from the file falls back to 014. GenerationFromCode serves
    // only as the test here; g is filled but not read.
    editor.setGeneration(GenerationFromCode(generation, &g) ? generation : QStringLiteral("014"));
    // Any load result other than TemplateLoaded ends the command as refused, without a message of
    // its own here.
    if (editor.loadFile(QFileInfo(file).absoluteFilePath()) != TemplateLoaded)
        return ExitRefused;
    return ExitOk;
}

} // namespace

// Arguments are GENERATION FILE. The generation is checked before ctx.begin, so a bad value is
// refused without opening the database. The catalogue is loaded only after permission to write is
// given.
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
    // When this returns false, nothing is loaded or written and the command ends with "Nothing
    // written.".
    if (!MayWriteChosenFile(QStringLiteral("Save Template"), file))
        return ctx.refuse(QStringLiteral("Nothing written."));
    // Fills the template table for the requested generation. SaveTemplateFile then writes from
    // that table, so the order matters.
    ctx.db().LoadTemplateCatalogue(args.at(0));
    if (!SaveTemplateFile(ctx.db(), file))
        return ctx.refuse(QStringLiteral("Could not write the template file %1.").arg(QDir::toNativeSeparators(file)));
    ctx.out() << "Template of generation " << args.at(0) << " written to " << QDir::toNativeSeparators(file) << '\n';
    return ExitOk;
}

// Reads the file directly and never calls ctx.begin, so showing a template needs no database or
// login. A single line that fails to split refuses the whole file.
int TemplateShow(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 1)
        return ctx.usage();
    QString refused;
    const auto bytes = ReadBoundedFile(args.at(0), MaxExchangeFileBytes, &refused);
    if (!bytes)
        return ctx.refuse(refused);
    const auto lines = DecodeLineFile(*bytes);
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
        // An option number the catalogue does not know still gets a row, with an empty name.
        rows << QStringList{fields.value(0), e ? e->OptionName : QString(), fields.value(1)};
    }
    // The count is of all lines, the version line included. When no 806 line exists, the version
    // reads "unknown".
    ctx.out() << "Template " << QDir::toNativeSeparators(args.at(0)) << ": " << lines->size()
              << " options, version " << (version.isEmpty() ? QStringLiteral("unknown") : version) << '\n';
    ctx.printTable({QStringLiteral("Option"), QStringLiteral("Name"), QStringLiteral("Value")}, rows);
    return ExitOk;
}

// Arguments are FILE OPTION VALUE. The template is loaded, one option is changed, and the result
// is saved back over the same file.
int TemplateEdit(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 3)
        return ctx.usage();
    if (int rc = ctx.begin())
        return rc;
    TemplateEditor editor(ctx.db());
    const QString file = QFileInfo(args.at(0)).absoluteFilePath();
    if (int rc = loadTemplate(ctx, editor, file))
        return rc;
    // OPTION as every listing shows it: display number or name.
    QString option;
    // The loop does not stop at a match, so if several rows match, the last one decides. Names
    // compare case-insensitively, so "email1" finds EMail1; display numbers must match exactly.
    for (const TemplateRow &row : editor.rows())
        if (row.displayNumber == args.at(1) || row.name.compare(args.at(1), Qt::CaseInsensitive) == 0)
            option = OptionNumberFromDisplay(row.displayNumber);
    if (option.isEmpty())
        return ctx.refuse(QStringLiteral("The template has no option \"%1\" (a display number such as 026, or a name "
                                         "such as EMail1).")
                              .arg(args.at(1)));
    // badValue separates a rejected value, which gets a message naming it, from other failures of
    // editOption, which end refused silently.
    bool badValue = false;
    const OptionSaveResult r = editor.editOption(option, args.at(2), &badValue);
    if (badValue)
        return ctx.refuse(QStringLiteral("%1 is no value for option %2.").arg(args.at(2), DisplayNumber(option)));
    // Saving is attempted only after a Written result; a failed save is refused as well.
    if (r != OptionSaveResult::Written || !editor.saveTo(file))
        return ExitRefused;
    ctx.out() << "Option " << DisplayNumber(option) << " of " << QDir::toNativeSeparators(file) << " set\n";
    return ExitOk;
}

// Arguments are TEMPLATE PDF. The output path is queued before editor.print because
// TerminalDialogs::printReport dequeues it. With nothing queued, printReport returns false.
int TemplatePrint(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 2)
        return ctx.usage();
    if (int rc = ctx.begin())
        return rc;
    TemplateEditor editor(ctx.db());
    if (int rc = loadTemplate(ctx, editor, QFileInfo(args.at(0)).absoluteFilePath()))
        return rc;
    // The terminal's printer writes the PDF the command names.
    const QString pdf = QFileInfo(args.at(1)).absoluteFilePath();
    ctx.dialogs().queuePrintFile(pdf);
    // A false result, including one caused by an empty print queue, reports "Nothing printed.".
    if (!editor.print())
        return ctx.refuse(QStringLiteral("Nothing printed."));
    ctx.out() << "Template printed to " << QDir::toNativeSeparators(pdf) << '\n';
    return ExitOk;
}

} // namespace kovra
