// account add | list | show | edit | set-option | delete | upgrade | export | import (rows of CommandTable.cpp)
#include "CliContext.h"

#include "AccountEditor.h"
#include "AccountFileCommands.h"
#include "DbCommands.h"
#include "ExchangeFiles.h"
#include "KovraHome.h"
#include "MessageDialogs.h"
#include "OptionEditor.h"
#include "OptionCatalogue.h"
#include "Schema.h"
#include "TdmdMain.h"
#include "TerminalDialogs.h"
#include "UserFiles.h"
#include "ValueRules.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSqlQuery>
#include <QSqlRecord>

namespace kovra {
namespace {

// The values of "account add", each with the form the account editor's control
// gives it. The editor pads, clamps and upper-cases while the person watches;
// here nobody watches, so a value of another form is refused.
struct ValueOption {
    // The option as typed on the command line, leading dashes included. It is also the key in the
    // map of given values.
    const char *flag;
    // The form the value must already have; checkValue refuses anything else.
    ValueForm form;
};
// This table drives taking, checking and applying alike. Checks run in this order and stop at the
// first refused value. applyAccountValues builds "--receiverN", "--gatewayN" and
// "--receiver-portN" for N from 1 to 3, so those names must stay as listed.
const ValueOption kAddValues[] = {
    {"--number", ValueForm::AccountNumber},     {"--generation", ValueForm::Generation},
    {"--ip", ValueForm::IpAddress},              {"--key", ValueForm::Key},
    {"--installer-code", ValueForm::InstallerCode}, {"--console-port", ValueForm::Port},
    {"--remote-port", ValueForm::Port},          {"--receiver1", ValueForm::IpAddress},
    {"--receiver2", ValueForm::IpAddress},       {"--receiver3", ValueForm::IpAddress},
    {"--gateway1", ValueForm::IpAddress},        {"--gateway2", ValueForm::IpAddress},
    {"--gateway3", ValueForm::IpAddress},        {"--receiver-port1", ValueForm::Port},
    {"--receiver-port2", ValueForm::Port},       {"--receiver-port3", ValueForm::Port},
};

// A value that passed its form check.
void readDotted(const QString &text, long long out[4])
{
    const QStringList parts = text.split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i)
        out[i] = parts.value(i).toLongLong();
}

// Kovra_ID of the account, or 0 after the refusal was printed.
int accountIdOf(CliContext &ctx, const QString &number)
{
    // An empty id means that no account has that number. Returning 0 tells the caller to end with
    // ExitRefused, with the message already printed.
    const QString id = ctx.db().FindAccountId(number);
    if (id.isEmpty()) {
        ctx.refuse(QStringLiteral("Account %1 does not exist.").arg(number));
        return 0;
    }
    return id.toInt();
}

QString accountNumberOf(TdmdMain &dm, int id)
{
    // Returns an empty string when no row has that Kovra_ID.
    QSqlQuery q = RunSql(dm.accountDatabase(), QStringLiteral("SELECT KovraAccount FROM tblKovra WHERE Kovra_ID = ?"), {id});
    return q.next() ? q.value(0).toString() : QString();
}

} // namespace

namespace {

// The account values of add and edit, taken out of args.
QMap<QString, QString> takeAccountValues(QStringList &args, bool *missing)
{
    // TakeOption removes each recognised option and its value from args, so whatever is left
    // afterwards is unknown to the caller. The same missing flag is handed to every call. Only
    // options actually given become keys.
    QMap<QString, QString> given;
    for (const ValueOption &o : kAddValues) {
        QString v;
        if (TakeOption(args, QLatin1String(o.flag), &v, missing))
            given.insert(QLatin1String(o.flag), v);
    }
    return given;
}

// False (refusal printed) when a value has not the form its control would give it.
bool checkAccountValues(CliContext &ctx, const QMap<QString, QString> &given)
{
    // ctx.checkValue prints the refusal for the first value of the wrong form.
    for (const ValueOption &o : kAddValues) {
        const QString flag = QLatin1String(o.flag);
        if (given.contains(flag) && !ctx.checkValue(flag, o.form, given.value(flag)))
            return false;
    }
    return true;
}

// The given values into the editor's input; the others keep what it holds.
void applyAccountValues(const QMap<QString, QString> &given, AccountInput &in)
{
    // value(key, default) keeps the editor's current value when the option was not given. The
    // upper-casing applies to a kept value too.
    in.accountNumber = given.value("--number", in.accountNumber).toUpper();
    in.generation = given.value("--generation", in.generation);
    in.installerCode = given.value("--installer-code", in.installerCode).toUpper();
    in.key = given.value("--key", in.key).toUpper();
    if (given.contains("--ip"))
        readDotted(given.value("--ip"), in.moduleAddress);
    // Ports go through text so that an absent option leaves the current number: the default is the
    // number itself converted to a string.
    in.consolePort = given.value("--console-port", QString::number(in.consolePort)).toLongLong();
    in.remotePort = given.value("--remote-port", QString::number(in.remotePort)).toLongLong();
    // r from 0 to 2 stands for the options ending in 1 to 3. For example, r = 0 reads --receiver1,
    // --gateway1 and --receiver-port1 into receivers[0].
    for (int r = 0; r < 3; ++r) {
        const QString n = QString::number(r + 1);
        if (given.contains("--receiver" + n))
            readDotted(given.value("--receiver" + n), in.receivers[r].address);
        if (given.contains("--gateway" + n))
            readDotted(given.value("--gateway" + n), in.receivers[r].gateway);
        in.receivers[r].port = given.value("--receiver-port" + n, QString::number(in.receivers[r].port)).toLongLong();
    }
}

} // namespace

int AccountAdd(CliContext &ctx, const QStringList &argsIn)
{
    // This is a working copy, because taking options shrinks args. Anything left over after both
    // takes is an unknown word, which ends in the usage text.
    QStringList args = argsIn;
    bool missing = false;
    const QMap<QString, QString> given = takeAccountValues(args, &missing);
    QString templateFile;
    const bool withTemplate = TakeOption(args, "--template", &templateFile, &missing);
    // The number and the generation are required; every other value is optional.
    if (missing || !args.isEmpty() || !given.contains("--number") || !given.contains("--generation"))
        return ctx.usage();
    // The forms and the template file are checked before ctx.begin() is called.
    if (!checkAccountValues(ctx, given))
        return ExitRefused;
    AccountInput in;
    // The generation button sets the installer code unless one is given.
    in.installerCode = AccountEditor::InstallerCodeForGeneration(given.value("--generation"));
    applyAccountValues(given, in);
    if (withTemplate && !QFileInfo(templateFile).isFile())
        return ctx.refuse(QStringLiteral("Template file %1 does not exist.").arg(templateFile));

    if (int rc = ctx.begin())
        return rc;
    // The editor asks whether to load a template; --template is the answer.
    ctx.dialogs().queueAnswer(!withTemplate);
    if (withTemplate)
        ctx.queueFile(QFileInfo(templateFile).absoluteFilePath());

    AccountEditor editor(ctx.db(), AccountEditor::Add);
    // Any result but Changed is refused here without a message of its own.
    const AccountSaveOutcome out = editor.save(in);
    if (out.result != AccountEditorResult::Changed)
        return ExitRefused;
    ctx.out() << "Account " << accountNumberOf(ctx.db(), out.accountId) << " created (Kovra_ID "
              << out.accountId << ", " << ctx.db().GetOptionValue(out.accountId, "326") << ")\n";
    return ExitOk;
}

int AccountList(CliContext &ctx, const QStringList &args)
{
    if (!args.isEmpty())
        return ctx.usage();
    if (int rc = ctx.begin())
        return rc;
    // Returns one row per account, ordered by number. The two subqueries add the option 326 value
    // and the count of the account's options, which makes eight columns to match the eight
    // headings.
    QSqlQuery q = RunSql(ctx.db().accountDatabase(),
                         QStringLiteral("SELECT k.Kovra_ID, k.KovraAccount, k.KovraIP, "
                                        "(SELECT o.KovraOptionValue FROM tblKovraOptions o WHERE o.Kovra_ID = k.Kovra_ID "
                                        "AND o.OptionNumber = '326'), "
                                        "(SELECT count(*) FROM tblKovraOptions o WHERE o.Kovra_ID = k.Kovra_ID), "
                                        "k.Receiver1, k.Receiver2, k.Receiver3 FROM tblKovra k ORDER BY k.KovraAccount"));
    QList<QStringList> rows;
    while (q.next()) {
        QStringList r;
        for (int i = 0; i < 8; ++i)
            r << q.value(i).toString();
        rows << r;
    }
    ctx.printTable({"Kovra_ID", "KovraAccount", "KovraIP", "Version", "Options", "Receiver1", "Receiver2", "Receiver3"},
                   rows);
    return ExitOk;
}

int AccountShow(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 1)
        return ctx.usage();
    // The form is checked before ctx.begin(), and the account is looked up after it.
    if (!ctx.checkValue(QStringLiteral("NUMBER"), ValueForm::AccountNumber, args.first()))
        return ExitRefused;
    if (int rc = ctx.begin())
        return rc;
    const int id = accountIdOf(ctx, args.first());
    if (!id)
        return ExitRefused;
    QSqlQuery q = RunSql(ctx.db().accountDatabase(),
                         QStringLiteral("SELECT Kovra_ID, KovraAccount, KovraIP, KovraKey, KovraMAC, "
                                        "Receiver1, Receiver2, Receiver3, Receiver1Gateway, Receiver2Gateway, "
                                        "Receiver3Gateway, Receiver1Port, Receiver2Port, Receiver3Port "
                                        "FROM tblKovra WHERE Kovra_ID = ?"),
                         {id});
    if (q.next()) {
        const QSqlRecord rec = q.record();
        // Prints each column of the account row on its own line, with the canonical column name
        // padded to 17 characters.
        for (int i = 0; i < rec.count(); ++i)
            ctx.out() << CanonicalColumnName(rec.fieldName(i)).leftJustified(17) << q.value(i).toString() << '\n';
    }
    ctx.out() << '\n';
    // V10 stays when the version's generation code is not recognised. The generation only matters
    // for options that FindCatalogueEntry does not know.
    Generation g = Generation::V10;
    GenerationFromCode(GenerationCodeOfVersion(ctx.db().GetAccountVersion(id)), &g);
    QSqlQuery o = RunSql(ctx.db().accountDatabase(),
                         QStringLiteral("SELECT OptionNumber, KovraOptionValue FROM tblKovraOptions "
                                        "WHERE Kovra_ID = ? ORDER BY KovraOption_ID"),
                         {id});
    QList<QStringList> rows;
    while (o.next()) {
        const QString number = o.value(0).toString();
        const CatalogueEntry *e = FindCatalogueEntry(number);
        QString name = e ? e->OptionName : QString();
        // This fallback looks in the generation's catalogue, ignoring case. When several entries
        // match, the last one gives the name; when none does, the name stays empty.
        if (!e)
            for (const CatalogueEntry &c : CatalogueEntries(g))
                if (c.OptionNumber.compare(number, Qt::CaseInsensitive) == 0)
                    name = c.OptionName;
        rows << QStringList{DisplayNumber(number), name, o.value(1).toString()};
    }
    ctx.printTable({"Option", "Name", "Value"}, rows);
    return ExitOk;
}

int AccountDelete(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 1)
        return ctx.usage();
    if (!ctx.checkValue(QStringLiteral("NUMBER"), ValueForm::AccountNumber, args.first()))
        return ExitRefused;
    if (int rc = ctx.begin())
        return rc;
    const int id = accountIdOf(ctx, args.first());
    if (!id)
        return ExitRefused;
    // The claim is held from here until the function returns, across both the question and the
    // delete. If the record is claimed elsewhere, the command ends with the refusal text.
    RecordClaim claim(ctx.db(), ClaimKind::Account, id);
    if (!claim.held())
        return ctx.refuse(claim.refusal());
    // AskQuestion returns true when the question is declined, and a declined delete ends refused.
    if (AskQuestion(QStringLiteral("Confirmation"), QStringLiteral("Are you sure you want to delete the entry?"),
                    MessageKind::YesNo))
        return ctx.refuse(QStringLiteral("Account %1 was not deleted.").arg(args.first()));
    ctx.db().DeleteAccount(id);
    // The number is printed upper-cased; otherwise it is printed as typed.
    ctx.out() << "Account " << args.first().toUpper() << " deleted\n";
    return ExitOk;
}

int AccountUpgrade(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 2)
        return ctx.usage();
    // Both arguments are checked for form before ctx.begin().
    if (!ctx.checkValue(QStringLiteral("NUMBER"), ValueForm::AccountNumber, args.first())
        || !ctx.checkValue(QStringLiteral("GENERATION"), ValueForm::Generation, args.at(1)))
        return ExitRefused;
    if (int rc = ctx.begin())
        return rc;
    const int id = accountIdOf(ctx, args.first());
    if (!id)
        return ExitRefused;
    AccountEditor editor(ctx.db(), AccountEditor::Edit, id);
    // The editor's claim must be taken before loading. A non-empty string is the refusal to print.
    if (const QString refusal = editor.claim(); !refusal.isEmpty())
        return ctx.refuse(refusal);
    AccountInput in;
    if (!editor.load(in))
        return ctx.refuse(QStringLiteral("Account %1 does not exist.").arg(args.first()));
    // An account without a stored generation counts as generation 010.
    const QString old = editor.oldGeneration().isEmpty() ? QStringLiteral("010") : editor.oldGeneration();
    // Asking for the generation the account already has changes nothing and still ends with
    // ExitOk.
    if (args.at(1) == old) {
        ctx.out() << "Account " << in.accountNumber << " is already of generation " << old << '\n';
        return ExitOk;
    }
    // The command is the request: it answers the editor's upgrade question.
    ctx.dialogs().queueAnswer(false);
    in.generation = args.at(1);
    const AccountSaveOutcome out = editor.save(in);
    // Any other result counts as success and prints the version now stored.
    if (out.result == AccountEditorResult::KeepOpen || out.result == AccountEditorResult::Cancelled)
        return ExitRefused;
    ctx.out() << "Account " << in.accountNumber << " upgraded to " << ctx.db().GetAccountVersion(out.accountId)
              << " (Kovra_ID " << out.accountId << ")\n";
    return ExitOk;
}

int AccountEdit(CliContext &ctx, const QStringList &argsIn)
{
    QStringList args = argsIn;
    // The account number must come first; an option in its place is a usage error.
    if (args.isEmpty() || args.first().startsWith(QLatin1String("--")))
        return ctx.usage();
    const QString number = args.takeFirst();
    bool missing = false;
    const QMap<QString, QString> given = takeAccountValues(args, &missing);
    // Giving no values at all is allowed; the account is then saved with what load() read.
    if (missing || !args.isEmpty())
        return ctx.usage();
    if (!ctx.checkValue(QStringLiteral("NUMBER"), ValueForm::AccountNumber, number) || !checkAccountValues(ctx, given))
        return ExitRefused;
    if (int rc = ctx.begin())
        return rc;
    // The number is looked up upper-cased, the form in which add stores numbers.
    const int id = accountIdOf(ctx, number.toUpper());
    if (!id)
        return ExitRefused;
    AccountEditor editor(ctx.db(), AccountEditor::Edit, id);
    if (const QString refusal = editor.claim(); !refusal.isEmpty())
        return ctx.refuse(refusal);
    AccountInput in;
    if (!editor.load(in))
        return ctx.refuse(QStringLiteral("Account %1 does not exist.").arg(number));
    applyAccountValues(given, in);
    // The upgrade question is asked like any other (--yes, --no or the terminal).
    const AccountSaveOutcome out = editor.save(in);
    // KeepOpen ends refused without a message here, while Cancelled gets "Nothing saved."
    if (out.result == AccountEditorResult::KeepOpen)
        return ExitRefused;
    if (out.result == AccountEditorResult::Cancelled)
        return ctx.refuse(QStringLiteral("Nothing saved."));
    // Anything but Changed is reported as unchanged.
    ctx.out() << "Account " << accountNumberOf(ctx.db(), out.accountId) << " saved, "
              << (out.result == AccountEditorResult::Changed ? "changed" : "unchanged") << " (Kovra_ID "
              << out.accountId << ", " << ctx.db().GetAccountVersion(out.accountId) << ")\n";
    return ExitOk;
}

int AccountSetOption(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 3)
        return ctx.usage();
    if (!ctx.checkValue(QStringLiteral("NUMBER"), ValueForm::AccountNumber, args.at(0)))
        return ExitRefused;
    if (int rc = ctx.begin())
        return rc;
    const int id = accountIdOf(ctx, args.at(0).toUpper());
    if (!id)
        return ExitRefused;
    // OPTION as every listing shows it: display number or name.
    QSqlQuery q = RunSql(ctx.db().accountDatabase(),
                         QStringLiteral("SELECT KovraOption_ID, OptionNumber, KovraOptionValue FROM tblKovraOptions "
                                        "WHERE Kovra_ID = ? ORDER BY KovraOption_ID"),
                         {id});
    OptionEditorInput in;
    // Rows are scanned in KovraOption_ID order, and the loop stops at the first match. A row
    // matches by exact display number or by catalogue name, ignoring case. An option with no
    // catalogue entry can only be matched by its display number.
    while (q.next() && in.optionNumber.isEmpty()) {
        const QString n = q.value(1).toString().toUpper();
        const CatalogueEntry *e = FindCatalogueEntry(n);
        if (DisplayNumber(n) != args.at(1) && !(e && e->OptionName.compare(args.at(1), Qt::CaseInsensitive) == 0))
            continue;
        in.optionNumber = n;
        in.optionRowId = q.value(0).toInt();
        in.currentValue = q.value(2).toString();
        // This is 0 when the catalogue has no entry for the option.
        in.validationCode = e ? e->OptionTypeValidation.toInt() : 0;
    }
    // Releases the query's result set before the editor works on the same database.
    q.finish();
    if (in.optionNumber.isEmpty())
        return ctx.refuse(QStringLiteral("Account %1 has no option \"%2\" (a display number such as 026, or a name "
                                         "such as EMail1).")
                              .arg(args.at(0), args.at(1)));
    // As in the programming window: read-only options are not edited.
    if (IsReadOnlyOption(in.optionNumber)) {
        // The refusal is shown as a one-button notice, as in the programming window, rather than
        // through ctx.refuse.
        AskQuestion(QStringLiteral("Kovra Option Editor"), QStringLiteral("This option is read-only."),
                    MessageKind::OneButton);
        return ExitRefused;
    }
    in.accountId = id;
    in.versionText = ctx.db().GetAccountVersion(id);
    OptionEditor editor(ctx.db(), in);
    // The steps run in the window's order: claim, open, convert the typed value, save. Each step
    // may refuse.
    if (const QString refusal = editor.claim(); !refusal.isEmpty())
        return ctx.refuse(refusal);
    if (!editor.open())
        return ExitRefused;
    QString value;
    // typedValueProblem returns an empty string when the text is acceptable and puts the value to
    // store in value.
    const QString problem = editor.typedValueProblem(args.at(2), &value);
    if (!problem.isEmpty())
        return ctx.refuse(problem);
    // Any save result but Written ends refused.
    if (editor.save(value) != OptionSaveResult::Written)
        return ExitRefused;
    ctx.out() << "Option " << editor.displayNumber() << " (" << editor.optionName() << ") of account "
              << accountNumberOf(ctx.db(), id) << " set to " << value << '\n';
    return ExitOk;
}

int AccountExport(CliContext &ctx, const QStringList &args)
{
    // Takes one or two arguments: the number and an optional file.
    if (args.isEmpty() || args.size() > 2)
        return ctx.usage();
    if (!ctx.checkValue(QStringLiteral("NUMBER"), ValueForm::AccountNumber, args.first()))
        return ExitRefused;
    if (int rc = ctx.begin())
        return rc;
    const int id = accountIdOf(ctx, args.first());
    if (!id)
        return ExitRefused;
    const QString number = accountNumberOf(ctx.db(), id);
    // A given file is made absolute against the working directory. Without one, the default name
    // is built from the number as stored.
    const QString file = args.size() == 2 ? QFileInfo(args.at(1)).absoluteFilePath()
                                          : DefaultExportFileName(number);
    // Declining the check on the chosen file ends with "Nothing exported."
    if (!MayWriteChosenFile(QStringLiteral("Export Kovra Account"), file))
        return ctx.refuse(QStringLiteral("Nothing exported."));
    // A failure is reported by a timed notice and the exit code. Success writes log event 118 with
    // the account number and shows a timed notice.
    if (!ExportAccount(ctx.db(), file, id)) {
        ShowTimedError(QStringLiteral("Exporting the Kovra Account has failed."), kNoticeLifetime);
        return ExitRefused;
    }
    ctx.db().WriteLogEvent(118, number);
    ShowTimedInfo(QStringLiteral("Account information exported successfully."), kNoticeLifetime);
    // The path is printed with the platform's separators.
    ctx.out() << QDir::toNativeSeparators(file) << '\n';
    return ExitOk;
}

int AccountImport(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 1)
        return ctx.usage();
    // A bare name is looked for in Import/, where the import dialog starts.
    QString file = args.first();
    // Only a relative name that does not exist from the working directory is tried under Import/.
    // For example, "acc.kva" that is missing here but present in Import/ becomes Import/acc.kva.
    if (!QFileInfo::exists(file) && QFileInfo(file).isRelative()
        && QFileInfo::exists(HomePath(QStringLiteral("Import/")) + file))
        file = HomePath(QStringLiteral("Import/")) + file;
    // Size and readability are checked against MaxExchangeFileBytes before ctx.begin().
    const FileCheck check = CheckReadableFile(file, MaxExchangeFileBytes);
    if (!check.ok())
        return ctx.refuse(check.message);
    if (int rc = ctx.begin())
        return rc;
    // The console's own import command; FILE answers its open dialog.
    ctx.queueFile(QFileInfo(file).absoluteFilePath());
    // Only id is read after the call; lastFolder starts empty and is not used again.
    QString lastFolder;
    int id = 0;
    if (!ImportAccountCommand(ctx.db(), lastFolder, &id)) {
        // When a question came up with no answer available, the refusal says so. Other failures
        // end refused without a message here.
        if (ctx.dialogs().declinedUnasked())
            return ctx.refuse(QStringLiteral("Nothing imported: a question could not be answered."));
        return ExitRefused;
    }
    const QString number = accountNumberOf(ctx.db(), id);
    ctx.out() << "Account " << number << " imported (Kovra_ID " << id << ")\n";
    return ExitOk;
}

} // namespace kovra
