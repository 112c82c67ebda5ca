// module get | set | get-all | set-all | import | template | print | reset |
// change-key | lead-out (rows of CommandTable.cpp): the programming window's
// commands, run by the same operation object on one account; get-all and
// set-all also on several accounts, one session each.
#include "CliContext.h"

#include "DataModuleLink.h"
#include "DbCommands.h"
#include "FilesInUse.h"
#include "KeyProgramming.h"
#include "MessageDialogs.h"
#include "OptionCatalogue.h"
#include "OptionEditor.h"
#include "RemoteProgramming.h"
#include "TdmdCommunication.h"
#include "Schema.h"
#include "TdmdMain.h"
#include "TerminalDialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTextStream>

#include <functional>
#include <memory>
#include <optional>

namespace kovra {
namespace {

// One module command on one account: the device link on the data module and
// the programming operation, opened as the window opens.
class ModuleRun {
public:
    explicit ModuleRun(CliContext &ctx) : m_ctx(ctx) {}

    // After the usage check: the number's form, the login, the account and its
    // address. ExitOk or the exit code after the message. A command that
    // changes the account or talks to its module claims it first (print only reads).
    int start(const QString &number, bool toModule = true, bool claim = true)
    {
        if (!m_ctx.checkValue(QStringLiteral("NUMBER"), ValueForm::AccountNumber, number))
            return ExitRefused;
        if (int rc = m_ctx.begin())
            return rc;
        m_number = number.toUpper();
        const QString id = m_ctx.db().FindAccountId(m_number);
        if (id.isEmpty())
            return refuse(QStringLiteral("Account %1 does not exist.").arg(m_number));
        ConnectToDataModule(m_link, m_ctx.db());
        m_prog = std::make_unique<RemoteProgramming>(m_ctx.db(), m_link, id.toInt());
        // The command line is itself the request to write.
        m_prog->setAskBeforeWriting(false);
        if (claim) {
            const QString refusal = m_prog->claim();
            if (!refusal.isEmpty())
                return refuse(refusal);
        }
        if (!m_prog->open(!toModule))
            return refuse(QStringLiteral("Account %1 does not exist.").arg(m_number));
        if (toModule && m_prog->settings().ModuleHost.isEmpty())
            return refuse(QStringLiteral("Account %1 has no module IP address.").arg(m_number));
        return ExitOk;
    }

    // What the last step came to, for a one-line report: the refusal, the
    // notice the operation showed, or the result's own text.
    QString outcome() const { return m_outcome; }

    // The window's close: a session left open is ended; its failure is ignored.
    void close()
    {
        if (m_prog)
            m_prog->closing();
    }

    RemoteProgramming &prog() { return *m_prog; }
    TdmdCommunication &link() { return m_link; }

    // The row of OPTION, or 0 after the refusal.
    int row(const QString &option)
    {
        const int r = m_prog->findRow(option);
        if (r == 0)
            m_ctx.refuse(QStringLiteral("Account %1 has no option \"%2\" (a display number such as 026, or a name "
                                        "such as EMail1).")
                             .arg(m_number, option));
        return r;
    }

    // A finished transfer shows its rows; a failed one has nothing fresh to
    // compare, and its notice was shown once by the operation.
    int finish(std::optional<CommResult> result, int first = 1, int last = -1)
    {
        if (!result)
            return ExitRefused;
        if (*result == crOk) {
            printRows(first, last < 0 ? int(m_prog->rows().size()) : last);
            return ExitOk;
        }
        return exitFor(*result, true);
    }

    // shown: the operation has already turned the result into its notice.
    int exitFor(CommResult result, bool shown)
    {
        if (result == crOk)
            return ExitOk;
        QString text;
        if (!shown)
            text = QString::fromLatin1(CommResultMessage(result));
        if (result == crNoLink)
            text = QStringLiteral("No link to the Kovra.");   // nothing else reports it
        if (result == crUpdateRequired && m_prog->accountUpdated())
            text = QStringLiteral("Account %1 now has the Kovra's generation %2; run the command again.")
                       .arg(m_number, m_link.ModuleVersion);
        else if (result == crUpdateRequired)
            text = QStringLiteral("Kovra is a newer version than this account. Update it with: kovra-cli account "
                                  "upgrade %1 %2")
                       .arg(m_number, m_link.ModuleVersion);
        if (!text.isEmpty())
            QTextStream(stderr) << m_ctx.commandName() << ": " << text << Qt::endl;
        m_outcome = text;
        if (m_outcome.isEmpty())
            m_outcome = m_ctx.dialogs().lastError();
        if (m_outcome.isEmpty())
            m_outcome = QString::fromLatin1(CommResultMessage(result));
        if (m_outcome.isEmpty())
            m_outcome = QStringLiteral("Failed (result %1).").arg(int(result));
        // Refused before anything was sent, its reason already shown.
        if (result == crNotSent)
            return ExitRefused;
        return 10 + result;
    }

private:
    int refuse(const QString &message)
    {
        m_outcome = message;
        return m_ctx.refuse(message);
    }

    void printRows(int first, int last)
    {
        const KovraOptionList &list = m_prog->rows();
        QList<QStringList> rows;
        for (int r = first; r <= last && r <= list.size(); ++r) {
            const KovraOptionRow &o = list[r - 1];
            const CatalogueEntry *e = FindCatalogueEntry(o.OptionNumber);
            rows << QStringList{DisplayNumber(o.OptionNumber), e ? e->OptionName : QString(), o.KovraOptionValue,
                                o.KovraOptionTempValue,
                                m_prog->inStep(r) ? QStringLiteral("yes") : QStringLiteral("no")};
        }
        m_ctx.printTable({"Option", "Name", "Database", "Module", "Agree"}, rows);
    }

    CliContext &m_ctx;
    QString m_number;
    QString m_outcome;
    TdmdCommunication m_link;
    std::unique_ptr<RemoteProgramming> m_prog;
};

// The steps every module command shares: the account and the opened
// operation; `work` runs the command itself. The commands on the database
// values only (toModule false) keep the values last read and need no address.
int runOn(CliContext &ctx, const QString &number, bool toModule, const std::function<int(ModuleRun &)> &work,
          bool claim = true)
{
    ModuleRun run(ctx);
    if (int rc = run.start(number, toModule, claim))
        return rc;
    return work(run);
}

// The same after the check of the argument count.
int runModule(CliContext &ctx, const QStringList &args, int count, const std::function<int(ModuleRun &)> &work)
{
    if (args.size() != count)
        return ctx.usage();
    return runOn(ctx, args.at(0), true, work);
}

// NUMBER... or --all: the accounts a whole transfer runs on, every one checked
// (form, then existence) before anything is sent. Empty after the refusal or
// usage message; *rc says which.
QStringList accountsFor(CliContext &ctx, const QStringList &args, int *rc)
{
    *rc = ExitOk;
    const bool all = args.contains(QLatin1String("--all"));
    if (args.isEmpty() || (all && args.size() != 1)) {
        *rc = ctx.usage();
        return {};
    }
    QStringList numbers;
    if (!all) {
        for (const QString &number : args) {
            if (!ctx.checkValue(QStringLiteral("NUMBER"), ValueForm::AccountNumber, number)) {
                *rc = ExitRefused;
                return {};
            }
            if (!numbers.contains(number.toUpper()))
                numbers << number.toUpper();
        }
    }
    if ((*rc = ctx.begin()))
        return {};
    if (all) {
        QSqlQuery q = RunSql(ctx.db().accountDatabase(),
                             QStringLiteral("SELECT KovraAccount FROM tblKovra ORDER BY KovraAccount"));
        while (q.next())
            numbers << q.value(0).toString();
        if (numbers.isEmpty())
            *rc = ctx.refuse(QStringLiteral("The database has no accounts."));
        return numbers;
    }
    for (const QString &number : numbers) {
        if (ctx.db().FindAccountId(number).isEmpty()) {
            *rc = ctx.refuse(QStringLiteral("Account %1 does not exist.").arg(number));
            return {};
        }
    }
    return numbers;
}

// A whole transfer on each account in turn, each in a session of its own that
// is ended as the window's close ends it. One account prints its table as
// always; several print a line each and a summary, and one failure does not
// stop the rest. Ctrl-C stops the run: the accounts after it are not tried.
int runAccounts(CliContext &ctx, const QStringList &args,
                const std::function<std::optional<CommResult>(RemoteProgramming &)> &transfer)
{
    int rc = ExitOk;
    const QStringList numbers = accountsFor(ctx, args, &rc);
    if (rc != ExitOk)
        return rc;
    if (numbers.size() == 1) {
        return runOn(ctx, numbers.first(), true, [&](ModuleRun &run) {
            const int code = run.finish(transfer(run.prog()));
            run.close();
            return code;
        });
    }
    int done = 0;
    bool cancelled = false;
    for (const QString &number : numbers) {
        QString line;
        if (cancelled) {
            line = QStringLiteral("not tried: the run was cancelled");
        } else {
            // Which account the progress and notices on stderr belong to.
            QTextStream(stderr) << "Account " << number << Qt::endl;
            ctx.dialogs().clearLastError();
            ModuleRun run(ctx);
            rc = run.start(number);
            std::optional<CommResult> result;
            if (rc == ExitOk) {
                result = transfer(run.prog());
                rc = result ? run.exitFor(*result, true) : int(ExitRefused);
                run.close();
            }
            cancelled = result == crCancelled;
            line = rc == ExitOk ? QStringLiteral("ok") : run.outcome();
            done += rc == ExitOk;
        }
        ctx.out() << number << "  " << line << Qt::endl;
    }
    ctx.out() << QStringLiteral("%1 accounts: %2 done, %3 failed").arg(numbers.size()).arg(done).arg(numbers.size() - done)
              << Qt::endl;
    return done == numbers.size() ? int(ExitOk) : int(ExitSomeFailed);
}

} // namespace

int ModuleGet(CliContext &ctx, const QStringList &args)
{
    return runModule(ctx, args, 2, [&](ModuleRun &run) {
        const int row = run.row(args.at(1));
        return row == 0 ? int(ExitRefused) : run.finish(run.prog().getOption(row), row, row);
    });
}

namespace {
// Options that decide how the module is reached: the database value cannot be
// written, for the session would already lead in with it.
bool reachesModule(const QString &optionNumber)
{
    return optionNumber == QLatin1String("006") || optionNumber == QLatin1String("013");
}

// module set NUMBER OPTION VALUE: VALUE under the rules of account set-option,
// written over the settings in force, stored only once the module holds it;
// an option that needs a reset is offered one in the same session, as the
// window offers it when it closes.
int setValue(CliContext &ctx, ModuleRun &run, int row, const QString &text)
{
    RemoteProgramming &prog = run.prog();
    const KovraOptionRow option = prog.rows().at(row - 1);
    if (IsReadOnlyOption(option.OptionNumber)) {
        AskQuestion(QStringLiteral("Set Kovra Option"), QStringLiteral("This option is read-only."),
                    MessageKind::OneButton);
        return int(ExitRefused);
    }
    OptionEditorInput in;
    in.optionNumber = option.OptionNumber;
    in.optionRowId = option.KovraOption_ID;
    in.currentValue = option.KovraOptionValue;
    in.validationCode = option.KovraOptionTypeValidation.toInt();
    in.accountId = prog.kovraId();
    in.versionText = ctx.db().GetAccountVersion(prog.kovraId());
    OptionEditor editor(ctx.db(), in);
    if (!editor.open())
        return int(ExitRefused);
    QString value;
    const QString problem = editor.typedValueProblem(text, &value);
    if (!problem.isEmpty())
        return ctx.refuse(problem);
    if (!editor.checkValue(value) || !editor.checkAccountNumber(value))
        return int(ExitRefused);
    const SetValueOutcome out = prog.setOptionTo(row, value);
    if (!out.result)
        return int(ExitRefused);
    if (*out.result != crOk)
        return run.exitFor(*out.result, true);
    if (!out.taken)
        return int(ExitRefused);   // the operation said what the module holds
    if (editor.store(value) != OptionSaveResult::Written)
        return int(ExitRefused);
    prog.reloadRows();
    run.finish(crOk, row, row);
    if (prog.resetBeforeClose())
        return run.exitFor(prog.reset(), true);
    return int(ExitOk);
}
} // namespace

int ModuleSet(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 2 && args.size() != 3)
        return ctx.usage();
    return runOn(ctx, args.at(0), true, [&](ModuleRun &run) {
        const int row = run.row(args.at(1));
        if (row == 0)
            return int(ExitRefused);
        if (run.prog().isKeyHalf(row))
            return ctx.refuse(
                QStringLiteral("The encryption key is changed with: kovra-cli module change-key NUMBER KEY"));
        if (args.size() == 3)
            return setValue(ctx, run, row, args.at(2));
        const QString number = run.prog().rows().at(row - 1).OptionNumber;
        if (reachesModule(number)) {
            const CatalogueEntry *e = FindCatalogueEntry(number);
            return ctx.refuse(QStringLiteral("Option %1 (%2) is how the module is reached: give the new value, "
                                             "kovra-cli module set %3 %1 VALUE")
                                  .arg(DisplayNumber(number), e ? e->OptionName : QString(), args.at(0).toUpper()));
        }
        return run.finish(run.prog().setOption(row), row, row);
    });
}

int ModuleGetAll(CliContext &ctx, const QStringList &args)
{
    return runAccounts(ctx, args, [](RemoteProgramming &prog) { return std::optional<CommResult>(prog.getAll()); });
}

int ModuleSetAll(CliContext &ctx, const QStringList &args)
{
    return runAccounts(ctx, args, [](RemoteProgramming &prog) { return prog.setAll(); });
}

int ModuleImport(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 1 && args.size() != 2)
        return ctx.usage();
    return runOn(ctx, args.at(0), false, [&](ModuleRun &run) {
        RemoteProgramming &prog = run.prog();
        // Only the window knows whether an empty string value was read in its
        // use; here an empty one may never have been read, so only a value
        // that is there counts as known: nothing wipes a database value.
        for (const KovraOptionRow &o : prog.rows())
            if (!o.KovraOptionTempValue.isEmpty())
                prog.UpdateStringSyncFlags(o.OptionNumber);
        ctx.dialogs().clearLastError();
        if (args.size() == 2) {
            const int row = run.row(args.at(1));
            if (row == 0)
                return int(ExitRefused);
            prog.importValue(row);
            // The account-number clash was refused with its notice.
            if (!ctx.dialogs().lastError().isEmpty())
                return int(ExitRefused);
            return run.finish(crOk, row, row);
        }
        const ImportOutcome out = prog.importAll();
        if (out.refused)
            return int(ExitRefused);
        run.finish(crOk);
        return out.cancelled ? run.exitFor(crCancelled, true) : int(ExitOk);
    });
}

int ModuleTemplate(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 2)
        return ctx.usage();
    return runOn(ctx, args.at(0), false, [&](ModuleRun &run) {
        // The save dialog's default extension.
        QString file = QFileInfo(args.at(1)).absoluteFilePath();
        if (QFileInfo(file).suffix().isEmpty())
            file += QStringLiteral(".tpl");
        if (!MayWriteChosenFile(QStringLiteral("Save Kovra Template"), file))
            return ctx.refuse(QStringLiteral("Nothing written."));
        if (!run.prog().saveTemplate(file))
            return int(ExitRefused);
        ctx.out() << "Template written to " << QDir::toNativeSeparators(file) << Qt::endl;
        return int(ExitOk);
    });
}

int ModulePrint(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 2)
        return ctx.usage();
    return runOn(ctx, args.at(0), false, [&](ModuleRun &run) {
        const QString pdf = QFileInfo(args.at(1)).absoluteFilePath();
        if (RefuseFileInUse(pdf))
            return ctx.refuse(QStringLiteral("Nothing printed."));
        // The terminal's printer writes the PDF the command names.
        ctx.dialogs().queuePrintFile(pdf);
        if (!run.prog().print())
            return ctx.refuse(QStringLiteral("Nothing printed."));
        ctx.out() << "Options printed to " << QDir::toNativeSeparators(pdf) << Qt::endl;
        return int(ExitOk);
    }, false);
}

int ModuleReset(CliContext &ctx, const QStringList &args)
{
    // The operation shows the outcome, the reset's own texts included.
    return runModule(ctx, args, 1, [](ModuleRun &run) { return run.exitFor(run.prog().reset(), true); });
}

int ModuleChangeKey(CliContext &ctx, const QStringList &args)
{
    if (args.size() == 2 && !ctx.checkValue(QStringLiteral("KEY"), ValueForm::Key, args.at(1)))
        return ExitRefused;
    return runModule(ctx, args, 2, [&](ModuleRun &run) {
        // The key window's operation without a programming window around it.
        KeyProgramming keys(ctx.db(), run.link(), run.prog().kovraId(), run.prog().settings().Key);
        keys.setProposedKey(args.at(1));
        keys.setRetryAdvice(QStringLiteral("Run \"kovra-cli module change-key %1 %2\" again to finish the change.")
                                .arg(args.at(0).toUpper(), args.at(1).toUpper()));
        const KeyWindowAction action = keys.setNewKey();
        if (action == KeyWindowAction::CloseAccepted && keys.acceptClose()) {
            ctx.out() << "Set Option finished successfully." << Qt::endl;
            return int(ExitOk);
        }
        // The operation has shown why; a key change that stopped halfway has
        // already stored the key the module holds, so running it again finishes it.
        return action == KeyWindowAction::CloseAccepted ? int(ExitRefused) : run.exitFor(keys.lastResult(), true);
    });
}

int ModuleLeadOut(CliContext &ctx, const QStringList &args)
{
    return runModule(ctx, args, 1, [](ModuleRun &run) { return run.exitFor(run.prog().leadOut(), false); });
}

} // namespace kovra
