// user add LOGIN --type 1|2|3 --first F --last L [--expires YYYY-MM-DD], user list
#include "CliContext.h"

#include "LoginState.h"
#include "Schema.h"
#include "TdmdMain.h"
#include "TerminalDialogs.h"
#include "UserEditor.h"

#include <QSqlQuery>
#include <unistd.h>

namespace kovra {

// Arguments are LOGIN with --type, --first, --last and an optional --expires. TakeOption removes
// each option from args, so only the login should remain.
int UserAdd(CliContext &ctx, const QStringList &argsIn)
{
    QStringList args = argsIn;
    QString typeText, first, last, expires;
    bool missing = false;
    const bool hasType = TakeOption(args, "--type", &typeText, &missing);
    TakeOption(args, "--first", &first, &missing);
    TakeOption(args, "--last", &last, &missing);
    const bool hasExpires = TakeOption(args, "--expires", &expires, &missing);
    bool typeOk = false;
    const int type = typeText.toInt(&typeOk);
    // Without --expires the date is today. An unparsable date is invalid and leads to the usage
    // message.
    const QDate expireDate = hasExpires ? QDate::fromString(expires, Qt::ISODate) : QDate::currentDate();
    // Anything left that starts with "--" is an option this command does not know, and it is
    // refused here.
    if (missing || !hasType || !typeOk || type < 1 || type > 3 || args.size() != 1
        || args.first().startsWith(QLatin1String("--")) || !expireDate.isValid())
        return ctx.usage();
    if (int rc = ctx.begin())
        return rc;

    // The editor is built with the current login's user type. typeChoices holds only the types
    // that login may add.
    UserEditor editor(ctx.db(), UserEditor::Add, Login().CurrentUserType);
    UserInput in;
    editor.load(in);
    in.typeIndex = -1;
    // typeIndex is a position in typeChoices, not the type number; it stays -1 when the type is
    // not offered.
    for (int i = 0; i < editor.typeChoices().size(); ++i)
        if (editor.typeChoices().at(i).type == type)
            in.typeIndex = i;
    if (in.typeIndex < 0) {
        if (type == ModeSupervisor)
            return ctx.refuse(QStringLiteral("Only the built-in service login may add a Supervisor."));
        return ctx.refuse(QStringLiteral("A %1 may not add a user of type %2.")
                              .arg(UserTypeName(Login().CurrentUserType), UserTypeName(type)));
    }
    in.loginName = args.first();
    in.firstName = first;
    in.lastName = last;
    in.expireDate = expireDate;
    // When KOVRA_NEW_PASSWORD is set, even to an empty value, it fills both fields and nothing is
    // prompted, which suits scripts.
    if (qEnvironmentVariableIsSet("KOVRA_NEW_PASSWORD")) {
        in.password = in.verifyPassword = qEnvironmentVariable("KOVRA_NEW_PASSWORD");
    } else {
        in.password = TerminalDialogs::readSecret(QStringLiteral("Password for %1: ").arg(in.loginName));
        // Off a terminal, the piped line is reused as the verification instead of reading a second
        // one.
        in.verifyPassword = isatty(STDIN_FILENO)
            ? TerminalDialogs::readSecret(QStringLiteral("Re-enter Password: "))
            : in.password;
    }
    // A refusal by the editor ends the command without a message of its own here.
    if (!editor.save(in).saved)
        return ExitRefused;
    ctx.out() << UserTypeName(type) << " " << in.loginName << " added; the password expires on "
              << expireDate.toString(Qt::ISODate) << '\n';
    return ExitOk;
}

// Takes no arguments. It lists the users this login may see, ordered by User_ID.
int UserList(CliContext &ctx, const QStringList &args)
{
    if (!args.isEmpty())
        return ctx.usage();
    if (int rc = ctx.begin())
        return rc;
    // The main window's filter per mode; the service login sees everyone.
    QString filter;
    // The service login has no filter. Supervisor mode hides type 1 and other modes also hide type
    // 2. The filter is a fixed string, never user input.
    if (!Login().ServiceLogin)
        filter = Login().CurrentMode == ModeSupervisor ? QStringLiteral(" WHERE UserType <> 1")
                                                       : QStringLiteral(" WHERE UserType <> 1 AND UserType <> 2");
    QSqlQuery q = RunSql(ctx.db().userDatabase(),
                         QStringLiteral("SELECT User_ID, UserLoginName, UserFirstName, UserLastName, UserType, "
                                        "UserExpireDate FROM tblUser%1 ORDER BY User_ID")
                             .arg(filter));
    QList<QStringList> rows;
    // The type is shown by name and the expiry as an ISO date.
    while (q.next())
        rows << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                            q.value(3).toString(), UserTypeName(q.value(4).toInt()),
                            ReadStoredDate(q.value(5)).toString(Qt::ISODate)};
    ctx.printTable({"User_ID", "UserLoginName", "UserFirstName", "UserLastName", "UserTypeName", "UserExpireDate"},
                   rows);
    return ExitOk;
}

} // namespace kovra
