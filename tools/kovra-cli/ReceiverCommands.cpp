// receiver add | edit | delete | list | table get | set | delete | save | load | update
// (rows of CommandTable.cpp): the receiver windows' operations from the terminal.
#include "CliContext.h"

#include "ExchangeFiles.h"
#include "ReceiverCommands.h"
#include "ReceiverEditor.h"
#include "ReceiverKovraTable.h"
#include "ReceiverUpdate.h"
#include "Schema.h"
#include "TdmdMain.h"
#include "UserFiles.h"

#include <QFileInfo>
#include <QSqlQuery>

#include <cstdio>

namespace kovra {
namespace {

struct ReceiverRow {
    int id = 0;
    ReceiverInfo info;
};

// The receiver with that address, or id 0 after the refusal was printed.
ReceiverRow receiverOf(CliContext &ctx, const QString &address)
{
    ReceiverRow r;
    QSqlQuery q = RunSql(ctx.db().accountDatabase(),
                         QStringLiteral("SELECT Receiver_ID, ReceiverIP, ReceiverName, ReceiverType, ReceiverPort, "
                                        "ReceiverPassword FROM tblReceiver WHERE ReceiverIP = ?"),
                         {address});
    if (!q.next()) {
        ctx.refuse(QStringLiteral("Receiver %1 does not exist.").arg(address));
        return r;
    }
    r.id = q.value(0).toInt();
    r.info.address = q.value(1).toString();
    r.info.name = q.value(2).toString();
    r.info.typeName = ReceiverTypeName(q.value(3).toInt());
    r.info.port = quint16(q.value(4).toUInt());
    r.info.password = q.value(5).toString();
    return r;
}

// The editor's fields from --ip, --name, ... over what `in` holds; false after a refusal.
bool readReceiverOptions(CliContext &ctx, QStringList &args, ReceiverInput &in)
{
    bool missing = false;
    QString v;
    if (TakeOption(args, "--ip", &v, &missing)) {
        if (!ctx.checkValue("--ip", ValueForm::IpAddress, v))
            return false;
        const QStringList parts = v.split(QLatin1Char('.'));
        for (int i = 0; i < 4; ++i)
            in.address[i] = parts.value(i).toLongLong();
    }
    if (TakeOption(args, "--name", &v, &missing)) {
        if (v.size() > ReceiverEditor::kNameLength) {
            ctx.refuse(QStringLiteral("--name: at most %1 characters").arg(ReceiverEditor::kNameLength));
            return false;
        }
        in.name = v;
    }
    if (TakeOption(args, "--description", &v, &missing)) {
        if (v.size() > ReceiverEditor::kDescriptionLength) {
            ctx.refuse(QStringLiteral("--description: at most %1 characters").arg(ReceiverEditor::kDescriptionLength));
            return false;
        }
        in.description = v;
    }
    if (TakeOption(args, "--password", &v, &missing)) {
        if (v.isEmpty() || !ReceiverEditor::IsPasswordInput(v)) {
            ctx.refuse(QStringLiteral("--password: 1 to 4 hexadecimal digits"));
            return false;
        }
        in.password = v;
    }
    if (TakeOption(args, "--type", &v, &missing)) {
        if (v != QLatin1String("1") && v != QLatin1String("2")) {
            ctx.refuse(QStringLiteral("--type: 1 (Brenta) or 2 (KV5 Server V1)"));
            return false;
        }
        in.typeIndex = v.toInt() - 1;
    }
    if (TakeOption(args, "--port", &v, &missing)) {
        if (!ctx.checkValue("--port", ValueForm::Port, v))
            return false;
        in.port = v.toLongLong();
    }
    if (missing || !args.isEmpty()) {
        ctx.usage();
        return false;
    }
    return true;
}

void printRows(CliContext &ctx, const QList<ReceiverTableEntry> &rows)
{
    QList<QStringList> lines;
    for (const ReceiverTableEntry &r : rows)
        lines << QStringList{r.KovraAccount, r.KovraIP, ReceiverKovraTable::SoftwareText(r.Software),
                             ReceiverKovraTable::SupervisedText(r.Supervised).trimmed(),
                             r.Present ? QStringLiteral("Yes") : QStringLiteral("No"),
                             r.Local ? QStringLiteral("Yes") : QStringLiteral("No")};
    ctx.printTable({"Account", "IP Address", "Software", "Supervised", "Present", "In database"}, lines);
    ctx.out() << ReceiverKovraTable::EntryLabel(rows.isEmpty() ? -1 : 0, int(rows.size())) << "\n";
}

// Opens the table operation on the receiver and reads and merges its table.
std::unique_ptr<ReceiverKovraTable> readTable(CliContext &ctx, const QString &address, int *rc)
{
    *rc = ExitRefused;
    const ReceiverRow r = receiverOf(ctx, address);
    if (!r.id)
        return nullptr;
    auto table = std::make_unique<ReceiverKovraTable>(ctx.db(), r.info);
    if (const QString refusal = table->claim(); !refusal.isEmpty()) {
        *rc = ctx.refuse(refusal);
        return nullptr;
    }
    table->open();
    if (!table->GetAndMerge())
        return nullptr;
    *rc = ExitOk;
    return table;
}

} // namespace

int ReceiverAdd(CliContext &ctx, const QStringList &argsIn)
{
    QStringList args = argsIn;
    if (!args.contains(QStringLiteral("--ip")))
        return ctx.usage();
    ReceiverInput in;
    if (!readReceiverOptions(ctx, args, in))
        return ExitRefused;
    if (int rc = ctx.begin())
        return rc;
    ReceiverEditor editor(ctx.db(), ReceiverEditor::Add);
    const ReceiverSaveOutcome out = editor.save(in);
    if (!out.saved)
        return ExitRefused;
    ctx.out() << "Receiver " << out.address << " added.\n";
    return ExitOk;
}

int ReceiverEdit(CliContext &ctx, const QStringList &argsIn)
{
    QStringList args = argsIn;
    if (args.isEmpty())
        return ctx.usage();
    const QString address = args.takeFirst();
    if (!ctx.checkValue("IP", ValueForm::IpAddress, address))
        return ExitRefused;
    if (int rc = ctx.begin())
        return rc;
    const ReceiverRow r = receiverOf(ctx, address);
    if (!r.id)
        return ExitRefused;
    ReceiverEditor editor(ctx.db(), ReceiverEditor::Edit, r.id);
    if (const QString refusal = editor.claim(); !refusal.isEmpty())
        return ctx.refuse(refusal);
    ReceiverInput in;
    editor.load(in);
    if (!readReceiverOptions(ctx, args, in))
        return ExitRefused;
    const ReceiverSaveOutcome out = editor.save(in);
    if (!out.saved)
        return ExitRefused;
    ctx.out() << "Receiver " << out.address << " saved.";
    if (out.accountsMoved)
        ctx.out() << " " << out.accountsMoved << " account(s) now report to it under its new address.";
    ctx.out() << "\n";
    return ExitOk;
}

int ReceiverDelete(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 1)
        return ctx.usage();
    if (int rc = ctx.begin())
        return rc;
    const ReceiverRow r = receiverOf(ctx, args.first());
    if (!r.id)
        return ExitRefused;
    if (!DeleteReceiverEntry(ctx.db(), r.id))
        return ctx.refuse(QStringLiteral("Receiver %1 was not deleted.").arg(args.first()));
    ctx.out() << "Receiver " << args.first() << " deleted.\n";
    return ExitOk;
}

int ReceiverList(CliContext &ctx, const QStringList &args)
{
    if (!args.isEmpty())
        return ctx.usage();
    if (int rc = ctx.begin())
        return rc;
    QSqlQuery q = RunSql(ctx.db().accountDatabase(),
                         QStringLiteral("SELECT ReceiverIP, ReceiverName, ReceiverType, ReceiverPort, "
                                        "ReceiverDescription FROM tblReceiver ORDER BY Receiver_ID"));
    QList<QStringList> rows;
    while (q.next())
        rows << QStringList{q.value(0).toString(), q.value(1).toString(), ReceiverTypeName(q.value(2).toInt()),
                            q.value(3).toString(), q.value(4).toString()};
    ctx.printTable({"Receiver IP", "Receiver Name", "Receiver Type", "Port", "Description"}, rows);
    return ExitOk;
}

int ReceiverTableGet(CliContext &ctx, const QStringList &args)
{
    if (args.isEmpty() || args.size() > 2)
        return ctx.usage();
    if (int rc = ctx.begin())
        return rc;
    int rc = ExitOk;
    auto table = readTable(ctx, args.first(), &rc);
    if (!table)
        return rc;
    printRows(ctx, table->rows());
    if (args.size() == 2) {
        ctx.queueFile(QFileInfo(args.at(1)).absoluteFilePath());
        if (!table->SaveTable())
            return ctx.refuse(QStringLiteral("The table was not saved to %1.").arg(args.at(1)));
        ctx.out() << "Saved to " << args.at(1) << "\n";
    }
    return ExitOk;
}

int ReceiverTableSave(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 2)
        return ctx.usage();
    return ReceiverTableGet(ctx, args);
}

int ReceiverTableSet(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 1)
        return ctx.usage();
    if (int rc = ctx.begin())
        return rc;
    const ReceiverRow r = receiverOf(ctx, args.first());
    if (!r.id)
        return ExitRefused;
    ReceiverKovraTable table(ctx.db(), r.info);
    if (const QString refusal = table.claim(); !refusal.isEmpty())
        return ctx.refuse(refusal);
    table.open();
    if (!table.SetIPTable())
        return ExitRefused;
    return table.notPlaced().isEmpty() ? ExitOk : ExitRefused;
}

int ReceiverTableDelete(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 2)
        return ctx.usage();
    if (!ctx.checkValue("ACCOUNT", ValueForm::AccountNumber, args.at(1)))
        return ExitRefused;
    if (int rc = ctx.begin())
        return rc;
    int rc = ExitOk;
    auto table = readTable(ctx, args.first(), &rc);
    if (!table)
        return rc;
    int row = -1;
    for (int i = 0; i < table->rows().size(); ++i)
        if (table->rows().at(i).KovraAccount.compare(args.at(1), Qt::CaseInsensitive) == 0)
            row = i;
    if (row < 0)
        return ctx.refuse(QStringLiteral("Account %1 is not in the table of receiver %2.").arg(args.at(1), args.first()));
    if (!table->Delete(row))
        return ExitRefused;
    ctx.out() << "Account " << args.at(1).toUpper() << " deleted from receiver " << args.first() << ".\n";
    return ExitOk;
}

int ReceiverTableLoad(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 1)
        return ctx.usage();
    const FileCheck check = CheckReadableFile(args.first(), MaxExchangeFileBytes);
    if (!check.ok())
        return ctx.refuse(check.message);
    QList<ReceiverTableEntry> rows;
    if (!LoadReceiverTableFile(args.first(), rows))
        return ctx.refuse(QStringLiteral("%1 is not a valid Kovra table file.").arg(args.first()));
    printRows(ctx, rows);
    return ExitOk;
}

int ReceiverUpdateRun(CliContext &ctx, const QStringList &args)
{
    if (args.size() != 1)
        return ctx.usage();
    if (!ctx.checkValue("NUMBER", ValueForm::AccountNumber, args.first()))
        return ExitRefused;
    if (int rc = ctx.begin())
        return rc;
    const QString id = ctx.db().FindAccountId(args.first());
    if (id.isEmpty())
        return ctx.refuse(QStringLiteral("Account %1 does not exist.").arg(args.first()));
    ReceiverUpdate update(ctx.db(), id.toInt());
    update.loadTargets(true);
    update.line = [&ctx](const QString &line, bool failure) {
        if (failure) {
            ctx.out().flush();
            std::fprintf(stderr, "%s\n", qPrintable(line));
        } else {
            ctx.out() << line << "\n";
            ctx.out().flush();
        }
    };
    return update.run() ? ExitOk : ExitRefused;
}

} // namespace kovra
